/*
 * Bounds the typed key's length, has the runtime parser decode it into a local buffer and copies
 * the secret out before that buffer is wiped.
 */
#include "kit/auth/recovery_key.h"

#include "kit/limits.h"
#include "kit/runtime/runtime_text.h"
#include "kit/wipe_bytes.h"

#include <array>
#include <cstdint>

namespace vesk::kit {
namespace {

constexpr std::uint32_t kParsed = 1;

}  // namespace

std::optional<QByteArray> parseRecoveryKey(const QString& text, RecoveryKeyParser parse) {
    QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty() || utf8.size() > kMaxRecoveryKeyBytes) {
        wipeBytes(utf8);
        return std::nullopt;
    }
    std::array<std::uint8_t, kRecoveryKeyOutputBytes> output{};
    std::uint32_t status = 0;
    const VeskRuntimeText view = runtimeTextView(utf8);
    const std::uint32_t returned = parse(&view, output.data(), &status);
    std::optional<QByteArray> secret;
    // Both the call's return and its status must agree; otherwise the buffer's contents are not
    // taken as a secret.
    if (returned == VESK_RUNTIME_RETURN_RAN && status == kParsed) {
        // A deep copy, so wiping `output` below leaves it intact.
        secret = QByteArray(reinterpret_cast<const char*>(output.data()), kRecoverySecretBytes);
    }
    wipeBytes(utf8);
    wipeBytes(output.data(), output.size());
    return secret;
}

}  // namespace vesk::kit
