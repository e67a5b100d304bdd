// A snapshot of the security state of one remote device, as its trust row holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::runtime {

enum class RemoteIdentitySecurityStatus : std::uint32_t {
    identityFound = 0,
    identityNotFound = 1,
    securityQueryInvalid = 2,
    securityQueryFailed = 3,
};

struct RemoteIdentitySecurityIdentity {
    std::string remoteUserNumber;
    std::string remoteDeviceId;
    std::string identityPublicKey;
    // A valid trust row has revision 1 or more, so the default 0 matches none.
    std::uint64_t revision = 0;
    // A plain number the compiler does not hold to 0..3; left unset, it reads as unverified.
    std::uint32_t state = 0;  // a RemoteIdentityTrustState
};

struct RemoteIdentitySecurityResult {
    // Starts as a failure, so an answer left unfilled cannot pass for a found or a missing
    // identity.
    RemoteIdentitySecurityStatus status = RemoteIdentitySecurityStatus::securityQueryFailed;
    std::optional<RemoteIdentitySecurityIdentity> identity;  // only for identityFound
    std::string reason;
};

class RemoteIdentitySecurityQueryPort {
public:
    virtual ~RemoteIdentitySecurityQueryPort() = default;

    // Both arguments share one type, so swapping them still compiles.
    virtual RemoteIdentitySecurityResult query(std::string_view remoteUserNumber, std::string_view remoteDeviceId) = 0;

protected:
    RemoteIdentitySecurityQueryPort() = default;
    // Protected, so code holding only a port reference cannot copy or assign just the base part.
    RemoteIdentitySecurityQueryPort(const RemoteIdentitySecurityQueryPort&) = default;
    RemoteIdentitySecurityQueryPort& operator=(const RemoteIdentitySecurityQueryPort&) = default;
};

}  // namespace vesk::runtime
