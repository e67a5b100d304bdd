// A folder's access ACL, the extended attribute "system.posix_acl_access", in the kernel's form:
// a 4-byte version (2), then one 8-byte entry per grant: tag (16 bits), permissions (16 bits) and
// id (32 bits), every field little-endian. The entries stand in tag order: the owner, named
// users, the owning group, named groups, the mask, others. The mask bounds what named users, the
// owning group and named groups may do; the owner and others are not masked. A file with no
// such attribute has only its mode bits. The bytes come from the file system, so they are read
// as outside bytes: anything not of this form is refused whole.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vesk::posix {

enum class AclTag : std::uint16_t {
    owner = 0x01,
    namedUser = 0x02,
    owningGroup = 0x04,
    namedGroup = 0x08,
    mask = 0x10,
    others = 0x20,
};

inline constexpr std::uint32_t kAclVersion = 2;
inline constexpr std::uint16_t kAclRead = 0x04;
inline constexpr std::uint16_t kAclWrite = 0x02;
inline constexpr std::uint16_t kAclExecute = 0x01;

struct AclEntry {
    AclTag tag;
    std::uint16_t permissions;
    std::uint32_t id;  // the user or group of a named entry; not meaningful for the others
};

// The entries of `bytes`; none unless the version is 2, the length is 4 plus a multiple of 8
// (at least one entry), every tag is one of AclTag, no permission bit lies outside read, write
// and execute, the tags stand in order, and the owner, the owning group and others appear exactly
// once, the mask at most once and always when a named entry does: the checks the kernel makes
// when an ACL is set (it does not order or deduplicate named ids, so neither is asked here).
std::optional<std::vector<AclEntry>> parseAccessAcl(std::span<const std::uint8_t> bytes);

// Who besides the owner may write under an ACL, its mask applied.
struct AclWriters {
    std::vector<uid_t> namedUsers;
    std::vector<gid_t> namedGroups;
    bool owningGroup = false;
    bool others = false;
};

// `entries` as parseAccessAcl gives them.
AclWriters aclWriters(const std::vector<AclEntry>& entries);

enum class AccessAclRead : std::uint8_t {
    none = 0,        // no ACL beyond the mode bits (or a file system without ACLs)
    entries = 1,
    unreadable = 2,  // the attribute could not be read or is not of the kernel's form
};

struct AccessAcl {
    AccessAclRead read = AccessAclRead::none;
    std::vector<AclEntry> entries;
    int error = 0;  // with unreadable: the errno of the read (EINVAL for bytes not of the kernel's form)
};

// The access ACL of the file `fd` names, read through "/proc/self/fd/<fd>", so an O_PATH
// descriptor of a folder one may pass but not read serves too; unreadable (ENOENT) where /proc
// is not mounted.
AccessAcl readAccessAcl(int fd);

}  // namespace vesk::posix
