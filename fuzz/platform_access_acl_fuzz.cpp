// A folder's access ACL bytes ("system.posix_acl_access"), the input whole: the parser, the
// writers it yields, and the kernel as a second reader on a real folder.
// Properties: no crash, sanitizer report or hang; accepted bytes are the kernel's form (4 + 8n
// bytes, the owner first, others last, tags in order) and the entries give back the same bytes;
// every writer named has a write grant that the mask lets through; bytes the kernel takes as an
// ACL of entries are accepted here too, and what it then keeps reads back as entries or none,
// never as unreadable.
#include "posix/access_acl.h"

#include "fuzz_check.h"
#include "fuzz_temp_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

using vesk::posix::AccessAcl;
using vesk::posix::AccessAclRead;
using vesk::posix::AclEntry;
using vesk::posix::AclTag;
using vesk::posix::AclWriters;

namespace {

// A folder of this process, held open, on which the kernel judges each input.
int heldFolder() {
    static FuzzTempFolder folder;
    static const int fd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FUZZ_SET_UP(fd >= 0, "the folder for the kernel's ACLs");
    return fd;
}

std::vector<std::uint8_t> encode(const std::vector<AclEntry>& entries) {
    std::vector<std::uint8_t> bytes;
    const auto put = [&bytes](std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    put(vesk::posix::kAclVersion, 4);
    for (const AclEntry& entry : entries) {
        put(static_cast<std::uint16_t>(entry.tag), 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return bytes;
}

bool grantsWrite(const std::vector<AclEntry>& entries, AclTag tag, std::uint32_t id, bool matchId) {
    std::uint16_t mask = 07;
    for (const AclEntry& entry : entries) {
        if (entry.tag == AclTag::mask) mask = entry.permissions;
    }
    return std::any_of(entries.begin(), entries.end(), [&](const AclEntry& entry) {
        return entry.tag == tag && (!matchId || entry.id == id) &&
               (entry.permissions & mask & vesk::posix::kAclWrite) != 0;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::optional<std::vector<AclEntry>> parsed = vesk::posix::parseAccessAcl(bytes);
    if (parsed) {
        FUZZ_CHECK(size >= 12 && (size - 4) % 8 == 0 && parsed->size() == (size - 4) / 8);
        FUZZ_CHECK(parsed->front().tag == AclTag::owner && parsed->back().tag == AclTag::others);
        FUZZ_CHECK(std::is_sorted(parsed->begin(), parsed->end(), [](const AclEntry& a, const AclEntry& b) {
            return static_cast<std::uint16_t>(a.tag) < static_cast<std::uint16_t>(b.tag);
        }));
        FUZZ_CHECK(encode(*parsed) == std::vector<std::uint8_t>(data, data + size));
        const AclWriters writers = vesk::posix::aclWriters(*parsed);
        for (const uid_t user : writers.namedUsers) {
            FUZZ_CHECK(grantsWrite(*parsed, AclTag::namedUser, user, true));
        }
        for (const gid_t group : writers.namedGroups) {
            FUZZ_CHECK(grantsWrite(*parsed, AclTag::namedGroup, group, true));
        }
        FUZZ_CHECK(writers.owningGroup == grantsWrite(*parsed, AclTag::owningGroup, 0, false));
    }
    // The kernel validates what it is given; a header alone removes the ACL.
    const int folder = heldFolder();
    if (::fsetxattr(folder, "system.posix_acl_access", data, size, 0) == 0) {
        if (size > 4) FUZZ_CHECK(parsed.has_value());
        const AccessAcl kept = vesk::posix::readAccessAcl(folder);
        FUZZ_CHECK(kept.read != AccessAclRead::unreadable);
        // Back to the mode bits alone for the next input.
        ::fremovexattr(folder, "system.posix_acl_access");
        ::fchmod(folder, 0700);
    }
    return 0;
}
