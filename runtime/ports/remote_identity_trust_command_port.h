// The person's commands on the trust kept for one remote device: verify its identity key, revoke
// it, or replace it by a new signed key bundle. Each names the trust row the caller saw and acts
// only while the stored row still matches, raising its revision by one; a command that finds its
// own change already in place answers trustAlreadyApplied, so a lost answer may be repeated.
#pragma once

#include "ports/remote_identity_record.h"

#include <cstdint>
#include <string>

namespace vesk::runtime {

// The trust row the caller saw. Valid: canonical user number, device id and key not empty,
// revision not 0.
struct RemoteIdentityExpectation {
    std::string remoteUserNumber;
    std::string remoteDeviceId;
    std::string identityPublicKey;
    std::uint64_t expectedRevision = 0;
};

// The new key bundle of a reset, shaped like the sender bundle of an inbound establish.
struct RemoteIdentityResetBundle {
    std::string remoteUserNumber;
    std::string remoteDeviceId;
    std::string identityPublicKey;  // the new identity key
    std::string signedPrekeyPublic;
    std::string signedPrekeySignature;
    std::uint32_t bundleVersion = 0;
    std::uint32_t optionalKeyFlag = 0;
    std::string optionalKey;  // empty: absent
};

enum class RemoteIdentityTrustStatus : std::uint32_t {
    trustApplied = 0,
    trustAlreadyApplied = 1,
    trustNotFound = 2,
    trustExpectationStale = 3,
    trustTransitionRefused = 4,
    trustRequestInvalid = 5,
    resetBundleRejected = 6,
    resetBundleVerifyFailed = 7,
    trustStoreFailed = 8,
    invalidationPending = 9,  // the row changed, but blocking the device's sessions failed
};

struct RemoteIdentityTrustResult {
    RemoteIdentityTrustStatus status = RemoteIdentityTrustStatus::trustStoreFailed;
    std::string reason;
    // The row as found or as written; empty with revision 1 when there is none to show.
    RemoteIdentityRecord identity{{}, {}, {}, RemoteIdentityTrustState::unverified, 1};
};

class RemoteIdentityTrustCommandPort {
public:
    virtual ~RemoteIdentityTrustCommandPort() = default;

    virtual RemoteIdentityTrustResult verify(const RemoteIdentityExpectation& expectation) = 0;
    // The revocation.
    virtual RemoteIdentityTrustResult transition(const RemoteIdentityExpectation& expectation) = 0;
    virtual RemoteIdentityTrustResult reset(const RemoteIdentityExpectation& expectation,
                                            const RemoteIdentityResetBundle& bundle) = 0;

protected:
    RemoteIdentityTrustCommandPort() = default;
    RemoteIdentityTrustCommandPort(const RemoteIdentityTrustCommandPort&) = default;
    RemoteIdentityTrustCommandPort& operator=(const RemoteIdentityTrustCommandPort&) = default;
};

}  // namespace vesk::runtime
