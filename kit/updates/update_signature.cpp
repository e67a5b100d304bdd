/*
 * Checks one update signature with a crypto core made for this call and destroyed on return, so
 * nothing is shared between calls.
 */
#include "kit/updates/update_signature.h"

#include "crypto/core.h"
#include "crypto/labels.h"

#include <memory>

namespace vesk::kit {
namespace {

struct CoreDeleter {
    void operator()(crypto::CryptoCoreContext* context) const { crypto::cryptoCoreDestroy(context); }
};

// The span borrows the array's memory, so the array has to outlive its use.
crypto::CryptoByteSpan spanOf(const QByteArray& bytes) {
    return crypto::byteSpan(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

bool verifyUpdateSignature(const QByteArray& publicKey, const QByteArray& description, const QByteArray& signature) {
    const std::unique_ptr<crypto::CryptoCoreContext, CoreDeleter> core(crypto::cryptoCoreCreate());
    if (!core || core->providerOps->ed25519Verify == nullptr) return false;
    QByteArray message(crypto::labels::kUpdateSignatureContext.data(),
                       static_cast<qsizetype>(crypto::labels::kUpdateSignatureContext.size()));
    message.append(description);
    // Starts as invalid, so a provider that returns without writing it can't pass for a match.
    // Success needs both the provider's OK and a cleared flag.
    int invalid = 1;
    const int result = core->providerOps->ed25519Verify(core->providerState, spanOf(publicKey), spanOf(message),
                                                        spanOf(signature), &invalid);
    return result == crypto::kProviderOk && invalid == 0;
}

}  // namespace vesk::kit
