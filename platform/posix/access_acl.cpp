/*
 * Fetches a file's access ACL, checks it and works out from its entries who besides the owner may
 * write. readAccessAcl grows a buffer until the attribute fits and hands the bytes to
 * parseAccessAcl, which accepts or refuses them as a whole. aclWriters takes the parsed entries
 * and relies on what was checked there, above all on there being at most one mask. No state is
 * kept between calls.
 */
#include "posix/access_acl.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>

namespace vesk::posix {

namespace {

constexpr char kAccessAclAttribute[] = "system.posix_acl_access";
constexpr std::size_t kHeaderBytes = 4;
constexpr std::size_t kEntryBytes = 8;
// Far above any ACL a file system keeps (ext4 stores one within a block).
constexpr std::size_t kMaximumAclBytes = 1 << 20;

// Builds the value lowest byte first, so neither the host's byte order nor alignment matters: 02
// 00 00 00 gives 2. The caller keeps at + width within the span and width at most 4.
std::uint32_t littleEndian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}

bool isTag(std::uint16_t value) {
    switch (static_cast<AclTag>(value)) {
    case AclTag::owner:
    case AclTag::namedUser:
    case AclTag::owningGroup:
    case AclTag::namedGroup:
    case AclTag::mask:
    case AclTag::others:
        return true;
    }
    return false;
}

}  // namespace

std::optional<std::vector<AclEntry>> parseAccessAcl(std::span<const std::uint8_t> bytes) {
    // The length is tested first: it keeps the subtraction from wrapping and the version read in
    // bounds. 28 bytes pass as 4 + 3 * 8, three entries; 30 are refused.
    if (bytes.size() < kHeaderBytes + kEntryBytes || (bytes.size() - kHeaderBytes) % kEntryBytes != 0 ||
        littleEndian(bytes, 0, 4) != kAclVersion) {
        return std::nullopt;
    }
    std::vector<AclEntry> entries;
    entries.reserve((bytes.size() - kHeaderBytes) / kEntryBytes);
    int owners = 0;
    int owningGroups = 0;
    int masks = 0;
    int others = 0;
    bool named = false;
    for (std::size_t at = kHeaderBytes; at < bytes.size(); at += kEntryBytes) {
        const auto tagValue = static_cast<std::uint16_t>(littleEndian(bytes, at, 2));
        const auto permissions = static_cast<std::uint16_t>(littleEndian(bytes, at + 2, 2));
        if (!isTag(tagValue) || (permissions & ~(kAclRead | kAclWrite | kAclExecute)) != 0) {
            return std::nullopt;
        }
        const auto tag = static_cast<AclTag>(tagValue);
        // Equal neighbours pass, since several named users or groups may follow one another; a
        // repeated single tag is caught by the counts after the loop.
        if (!entries.empty() && tagValue < static_cast<std::uint16_t>(entries.back().tag)) {
            return std::nullopt;
        }
        owners += tag == AclTag::owner ? 1 : 0;
        owningGroups += tag == AclTag::owningGroup ? 1 : 0;
        masks += tag == AclTag::mask ? 1 : 0;
        others += tag == AclTag::others ? 1 : 0;
        named = named || tag == AclTag::namedUser || tag == AclTag::namedGroup;
        entries.push_back(AclEntry{tag, permissions, littleEndian(bytes, at + 4, 4)});
    }
    if (owners != 1 || owningGroups != 1 || others != 1 || masks > 1 || (named && masks == 0)) {
        return std::nullopt;
    }
    return entries;
}

AclWriters aclWriters(const std::vector<AclEntry>& entries) {
    // Without a mask entry all three bits stay set, so the masking below changes nothing.
    std::uint16_t mask = kAclRead | kAclWrite | kAclExecute;
    for (const AclEntry& entry : entries) {
        if (entry.tag == AclTag::mask) {
            mask = entry.permissions;
        }
    }
    AclWriters writers;
    for (const AclEntry& entry : entries) {
        const bool writes = (entry.permissions & kAclWrite) != 0;
        // An entry with read and write (6) under a read-only mask (4) gives 6 & 4 & 2 = 0, so it
        // is no writer.
        const bool masked = (entry.permissions & mask & kAclWrite) != 0;
        switch (entry.tag) {
        case AclTag::owner:
        case AclTag::mask:
            break;
        case AclTag::namedUser:
            if (masked) {
                writers.namedUsers.push_back(static_cast<uid_t>(entry.id));
            }
            break;
        case AclTag::owningGroup:
            writers.owningGroup = writers.owningGroup || masked;
            break;
        case AclTag::namedGroup:
            if (masked) {
                writers.namedGroups.push_back(static_cast<gid_t>(entry.id));
            }
            break;
        case AclTag::others:
            writers.others = writers.others || writes;
            break;
        }
    }
    return writers;
}

AccessAcl readAccessAcl(int fd) {
    // fgetxattr answers EBADF on an O_PATH descriptor, and lgetxattr would read the link itself.
    const std::string held = "/proc/self/fd/" + std::to_string(fd);
    std::vector<std::uint8_t> buffer(256);
    ssize_t got = 0;
    while ((got = ::getxattr(held.c_str(), kAccessAclAttribute, buffer.data(), buffer.size())) < 0) {
        const int error = errno;
        if (error == ENODATA || error == ENOTSUP) {
            return {};
        }
        if (error != ERANGE) {
            return AccessAcl{AccessAclRead::unreadable, {}, error};
        }
        // The buffer doubles from 256 and reaches this bound after twelve steps; that size is
        // still tried once before the loop gives up.
        if (buffer.size() >= kMaximumAclBytes) {
            return AccessAcl{AccessAclRead::unreadable, {}, E2BIG};
        }
        buffer.resize(buffer.size() * 2);
    }
    // The parser takes the length as the ACL's own, so the unused tail has to go first.
    buffer.resize(static_cast<std::size_t>(got));
    std::optional<std::vector<AclEntry>> entries = parseAccessAcl(buffer);
    if (!entries) {
        return AccessAcl{AccessAclRead::unreadable, {}, EINVAL};
    }
    return AccessAcl{AccessAclRead::entries, std::move(*entries), 0};
}

}  // namespace vesk::posix
