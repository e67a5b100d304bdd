// The session keys direct-message work is busy with. A second caller for a key already marked is
// refused at once (the operation answers sessionBusy); nobody ever waits here.
//
// The set mutex is a leaf lock, held for one insertion or removal. A marking is taken after the
// device lock (session_lock_table.h) and erased before it is released.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vesk::runtime {

class InFlightSessionSet {
public:
    InFlightSessionSet() = default;
    InFlightSessionSet(const InFlightSessionSet&) = delete;
    InFlightSessionSet& operator=(const InFlightSessionSet&) = delete;

    // True when the key was absent and is now marked; false, with the set unchanged, when it was
    // already marked.
    bool tryInsert(std::string_view sessionKey);
    // Removes the key when it is marked.
    void erase(std::string_view sessionKey);
    bool contains(std::string_view sessionKey) const;

private:
    mutable std::mutex setMutex_;
    std::unordered_set<std::string> keys_;
};

// One marking: erases its key on destruction only when its own insertion put it there, so a
// refused caller never erases the key of the caller that holds it.
class InFlightSessionGuard {
public:
    InFlightSessionGuard(InFlightSessionSet& set, std::string_view sessionKey);
    ~InFlightSessionGuard();
    InFlightSessionGuard(const InFlightSessionGuard&) = delete;
    InFlightSessionGuard& operator=(const InFlightSessionGuard&) = delete;

    bool inserted() const noexcept { return inserted_; }

private:
    InFlightSessionSet& set_;
    std::string sessionKey_;
    bool inserted_;
};

}  // namespace vesk::runtime
