// One revision of a person's picture. Two references name the same picture only when all three
// fields are equal.
#pragma once

#include <QString>

#include <cstdint>

namespace vesk::kit {

struct AvatarReference {
    QString avatarId;             // lower-case UUID text
    std::int64_t avatarRevision;  // 1 to 2^53 - 1
    QString avatarUpdatedAt;      // RFC 3339 text as received

    friend bool operator==(const AvatarReference&, const AvatarReference&) = default;
};

}  // namespace vesk::kit
