// The recovery key as the person types it, turned into the 10-byte recovery secret by the
// runtime's own parser (16 symbols of the RFC 4648 base32 alphabet, case-insensitive, spaces and
// hyphens ignored).
//
// Contract: the text's UTF-8 form must be 1 to 64 bytes, else nothing without a call. The UTF-8
// copy and the parser's output buffer are overwritten with zeros before the function returns; the
// secret it answers belongs to the caller, who wipes it. Neither the text nor the secret is
// logged.
#pragma once

#include <vesk/runtime.h>

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk::kit {

using RecoveryKeyParser = decltype(&vesk_runtime_parse_recovery_key);

// The 10 bytes of `text`, or nothing when it is not a recovery key. `parse` is the runtime's
// parser; a test may give its own only to see whether it is called.
std::optional<QByteArray> parseRecoveryKey(const QString& text, RecoveryKeyParser parse = &vesk_runtime_parse_recovery_key);

}  // namespace vesk::kit
