// Owning holders of the crypto core's direct-message results: each releases (and wipes) its
// result exactly once, on every way out. The runtime never frees these results by hand.
#pragma once

#include "crypto/direct/direct_operations.h"
#include "crypto_engine/core_result.h"

namespace vesk::runtime {

using DirectDecryptResult = CoreResult<crypto::DirectDecryptResult, crypto::directDecryptResultFree>;
using DirectMessageContext = CoreResult<crypto::DirectMessageContext, crypto::directMessageContextFree>;
using DirectOutboundPrepared = CoreResult<crypto::DirectOutboundPrepared, crypto::directOutboundPrepareFree>;
using DirectRatchetKeypair = CoreResult<crypto::DirectRatchetKeypair, crypto::directRatchetKeypairFree>;

}  // namespace vesk::runtime
