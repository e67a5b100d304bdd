// What device-authorised requests ask of the sign-in: the bearer token, what to do when the
// service refuses it, and binding the enrolled device id to the session. Implemented by
// Authentication; used on the session thread only.
#pragma once

#include <QString>

#include <cstdint>

namespace vesk::kit {

// The state of a bearer token request (EnrollmentAuthorizationProvider::bearerAuthorization).
enum class BearerState : std::uint32_t {
    Available = 0,  // the token is given
    SignedOut = 1,  // no signed-in session
    Closing = 2,    // the authentication is shutting down
};

// What the provider answers when told the service refused the device-authorised token
// (EnrollmentAuthorizationProvider::authorizationState).
enum class RefusedAuthorization : std::uint32_t {
    RetryOnce = 0,               // try the enrolment once more (never answered by Authentication)
    RegistrationIncomplete = 1,  // the held profile is a registration session
    Final = 2,                   // the sign-in is refused for good
};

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
