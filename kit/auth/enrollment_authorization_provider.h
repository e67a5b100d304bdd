// What device-authorised requests ask of the sign-in: the bearer token, what to do when the
// service refuses it, and binding the enrolled device id to the session. Implemented by
// Authentication; used on the session thread only.
#pragma once

#include "kit/numbers.h"

#include <QString>

namespace vesk::kit {

struct BearerAuthorization {
    BearerState state = BearerState::SignedOut;
    QString token;  // empty unless state is Available; callers check it with isOpaqueToken
};

class EnrollmentAuthorizationProvider {
public:
    virtual ~EnrollmentAuthorizationProvider() = default;

    // The one token accessor of every REST client of the kit.
    virtual BearerAuthorization bearerAuthorization() = 0;
    // Told that the service refused the device-authorised token; may end the session.
    virtual RefusedAuthorization authorizationState() = 0;
    // Binds `deviceId` to the session whose token is `token`; true when it is (or already was).
    virtual bool bindDevice(const QString& deviceId, const QString& token) = 0;
};

}  // namespace vesk::kit
