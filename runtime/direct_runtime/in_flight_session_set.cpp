/*
 * Keeps the marked session keys behind one mutex and ties a marking to a scope guard: the
 * constructor tries to insert, the destructor erases, so early returns and exceptions release the
 * key too.
 */
#include "direct_runtime/in_flight_session_set.h"

namespace vesk::runtime {

bool InFlightSessionSet::tryInsert(std::string_view sessionKey) {
    std::lock_guard lock(setMutex_);
    return keys_.emplace(sessionKey).second;
}

void InFlightSessionSet::erase(std::string_view sessionKey) {
    std::lock_guard lock(setMutex_);
    const auto found = keys_.find(std::string(sessionKey));
    if (found != keys_.end()) keys_.erase(found);
}

bool InFlightSessionSet::contains(std::string_view sessionKey) const {
    std::lock_guard lock(setMutex_);
    return keys_.count(std::string(sessionKey)) != 0;
}

// Members initialise in declaration order, so a throwing key copy leaves nothing marked.
InFlightSessionGuard::InFlightSessionGuard(InFlightSessionSet& set, std::string_view sessionKey)
    : set_(set), sessionKey_(sessionKey), inserted_(set.tryInsert(sessionKey)) {}

InFlightSessionGuard::~InFlightSessionGuard() {
    if (inserted_) set_.erase(sessionKey_);
}

}  // namespace vesk::runtime
