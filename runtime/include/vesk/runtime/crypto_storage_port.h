// Storage of the direct-message crypto sessions, keyed by session key.
#pragma once

namespace vesk::runtime {

class CryptoStoragePort {
public:
    virtual ~CryptoStoragePort() = default;

protected:
    CryptoStoragePort() = default;
    CryptoStoragePort(const CryptoStoragePort&) = default;
    CryptoStoragePort& operator=(const CryptoStoragePort&) = default;
};

}  // namespace vesk::runtime
