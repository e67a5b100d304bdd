// The signed-in person as the rest of the client sees it: the four texts of the account and the
// person's own avatar. Copied out of the stored profile (or, without an avatar, out of a pending
// sign-in entry); never written anywhere.
#pragma once

#include "kit/json/avatar_reference.h"

#include <QString>

#include <optional>

namespace vesk::kit {

struct AuthenticatedProfile {
    QString userId;
    QString userNumber;
    QString email;
    QString displayName;
    std::optional<AvatarReference> avatar;

    friend bool operator==(const AuthenticatedProfile&, const AuthenticatedProfile&) = default;
};

}  // namespace vesk::kit
