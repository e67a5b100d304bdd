// Storage of the trust state of remote identity keys.
#pragma once

namespace vesk::runtime {

class RemoteIdentityTrustStorePort {
public:
    virtual ~RemoteIdentityTrustStorePort() = default;

protected:
    RemoteIdentityTrustStorePort() = default;
    RemoteIdentityTrustStorePort(const RemoteIdentityTrustStorePort&) = default;
    RemoteIdentityTrustStorePort& operator=(const RemoteIdentityTrustStorePort&) = default;
};

}  // namespace vesk::runtime
