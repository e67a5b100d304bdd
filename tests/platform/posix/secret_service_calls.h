// What the program asks the Secret Service, seen from the bus: a monitor connection (the bus's
// own BecomeMonitor) on the private desktop session counts the method calls of the
// org.freedesktop.Secret interfaces by member name, from any process on the bus.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace vesk::posix::testing {

class SecretServiceCalls {
public:
    explicit SecretServiceCalls(const std::string& address);
    ~SecretServiceCalls();
    SecretServiceCalls(const SecretServiceCalls&) = delete;
    SecretServiceCalls& operator=(const SecretServiceCalls&) = delete;

    bool watching() const { return monitor_ != nullptr; }
    // The calls of `member` seen so far, once every call this process sent before has been seen
    // (a ping sent after them on the process's own bus connection marks the point).
    std::size_t count(const std::string& member);

    // What the bus's filter thread counts; it may outlive this object (the filter's last run).
    struct Seen {
        std::mutex mutex;
        std::condition_variable changed;
        std::map<std::string, std::size_t> calls;
        std::size_t marks = 0;
    };

private:
    GDBusConnection* monitor_ = nullptr;
    std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
};

}  // namespace vesk::posix::testing
