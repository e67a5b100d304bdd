// An owned file descriptor: closed when its owner goes away or is reset; -1 means none. Closing a
// descriptor of a file drops the process's classic POSIX locks on it, so a descriptor of a live
// SQLite file is never made here (see walk.h and the platform README).
#pragma once

#include <utility>

namespace vesk::posix {

class Descriptor {
public:
    Descriptor() noexcept = default;
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // Closes the held descriptor (its close result cannot be acted on) and holds `fd`.
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

}  // namespace vesk::posix
