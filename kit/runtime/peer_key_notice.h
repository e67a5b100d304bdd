// The key notice of a peer, as the facade reads and dismisses it (Runtime::readPeerTrust and
// Runtime::commandPeerTrust, peer_key_notice.cpp): a peer's account shows a key generation newer
// than the one the person has acknowledged. Dismissing it is the trust command 9 naming that
// generation under the trust record's revision.
#pragma once

#include "kit/runtime/runtime_result.h"

#include <vesk/runtime.h>

#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

struct PeerKeyNotice {
    QString accountId;               // the peer account's lower-case UUID
    std::uint32_t keyGeneration = 0;  // 1..2147483647: the newest, newer than the acknowledged one
    std::uint64_t trustRevision = 0;  // not 0

    bool operator==(const PeerKeyNotice&) const = default;
};

// The trust result after the entry returned `returnCode` for a read under `generation`: a status
// other than 1 is the absent value; so is a snapshot whose newest generation is not beyond the
// acknowledged one.
RuntimeResult<std::optional<PeerKeyNotice>> readPeerKeyNotice(std::uint32_t returnCode,
                                                              const VeskRuntimeAccountTrustResultV2& result,
                                                              std::uint64_t generation);

}  // namespace vesk::kit
