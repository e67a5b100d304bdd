// The account's escrowed master-key material fetched for a recovery, as the recovery flow hands
// it to the runtime. Kept in the Authentication's recovery cache with the attempt token it was
// fetched under.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace vesk::kit {

struct RecoveryMaterial {
    std::int32_t generation = 0;
    QByteArray publicKey;  // 65 bytes
    QString capabilityBundle;
    QByteArray nonce;      // 12 bytes
    QByteArray blob;       // 48 bytes
    std::int32_t kdfVersion = 0;  // 2
    QByteArray salt;       // 16 bytes
};

struct RecoveryCache {
    QString attemptToken;
    RecoveryMaterial material;
};

}  // namespace vesk::kit
