// Reads the security state of one remote device from its trust row. Takes no lock: the answer is
// a snapshot.
#pragma once

#include "ports/remote_identity_security_query_port.h"
#include "ports/remote_identity_trust_store_port.h"

namespace vesk::runtime {

class RemoteIdentitySecurityQuery final : public RemoteIdentitySecurityQueryPort {
public:
    explicit RemoteIdentitySecurityQuery(RemoteIdentityTrustStorePort& store);

    RemoteIdentitySecurityResult query(std::string_view remoteUserNumber, std::string_view remoteDeviceId) override;

private:
    RemoteIdentityTrustStorePort& store_;
};

}  // namespace vesk::runtime
