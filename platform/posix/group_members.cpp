#include "posix/group_members.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vesk::posix {

namespace {

// Far above any entry a database keeps; a bigger one is not examined.
constexpr std::size_t kMaximumEntryBytes = 1 << 20;

enum class Lookup : std::uint8_t {
    found = 0,
    missing = 1,
    failed = 2,
};

// Calls `read(buffer, size, &result)`, the tail of a reentrant *_r function, growing the buffer
// while the entry does not fit.
template <typename Entry, typename Read>
Lookup lookUp(std::vector<char>& buffer, Read read) {
    if (buffer.empty()) {
        buffer.resize(4096);
    }
    while (true) {
        Entry* result = nullptr;
        const int error = read(buffer.data(), buffer.size(), &result);
        if (error == 0) {
            return result != nullptr ? Lookup::found : Lookup::missing;
        }
        if (error == ENOENT) {
            return Lookup::missing;
        }
        if (error != ERANGE || buffer.size() >= kMaximumEntryBytes) {
            return Lookup::failed;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool memberIsUs(const char* name, uid_t us) {
    passwd account{};
    std::vector<char> buffer;
    const Lookup found = lookUp<passwd>(buffer, [&](char* data, std::size_t size, passwd** result) {
        return ::getpwnam_r(name, &account, data, size, result);
    });
    return found == Lookup::found && account.pw_uid == us;
}

// found: an account other than `us` has `group` as its primary group.
Lookup otherAccountWithPrimaryGroup(gid_t group, uid_t us) {
    static std::mutex walk;
    const std::lock_guard guard(walk);
    ::setpwent();
    std::vector<char> buffer;
    Lookup answer = Lookup::missing;
    while (true) {
        passwd account{};
        answer = lookUp<passwd>(buffer, [&](char* data, std::size_t size, passwd** result) {
            return ::getpwent_r(&account, data, size, result);
        });
        if (answer != Lookup::found) {
            break;  // the end (missing) or a failed read
        }
        if (account.pw_gid == group && account.pw_uid != us) {
            break;
        }
    }
    ::endpwent();
    return answer;
}

}  // namespace

bool groupIsOursAlone(gid_t group) {
    if (group != ::getegid()) {
        return false;
    }
    const uid_t us = ::geteuid();
    struct group entry {};
    std::vector<char> buffer;
    const Lookup found = lookUp<struct group>(buffer, [&](char* data, std::size_t size, struct group** result) {
        return ::getgrgid_r(group, &entry, data, size, result);
    });
    if (found == Lookup::failed) {
        return false;
    }
    if (found == Lookup::found) {
        for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
            if (!memberIsUs(*member, us)) {
                return false;
            }
        }
    }
    return otherAccountWithPrimaryGroup(group, us) == Lookup::missing;
}

}  // namespace vesk::posix
