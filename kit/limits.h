// Limits of the client layer's values, named as the documents name them; one home per limit.
#pragma once

#include <QtGlobal>

#include <cstdint>

namespace vesk::kit {

// Short texts (names, e-mail addresses) stay below this many UTF-8 bytes.
inline constexpr qsizetype kShortTextBytes = 256;
// A canonical decimal (a user number) has at most this many digits.
inline constexpr qsizetype kMaxDecimalDigits = 19;
// An opaque token (bearer, attempt token) has 1 to this many UTF-16 code units.
inline constexpr qsizetype kMaxOpaqueTokenUnits = 8192;
// The largest avatar revision: 2^53 - 1, exact in every JSON reader.
inline constexpr std::int64_t kMaxAvatarRevision = 9007199254740991;
// The default bound of an answer body.
inline constexpr std::int64_t kDefaultResponseBound = 65536;
// The bound of a list answer (chats, contacts, contact requests, blocked people).
inline constexpr std::int64_t kListResponseBound = 1048576;

// Update feed: the feed document and the stored manifest are read up to this many bytes.
inline constexpr std::int64_t kMaxUpdateManifestBytes = 16384;
// The feed key and signature sizes (raw Ed25519).
inline constexpr qsizetype kUpdatePublicKeyBytes = 32;
inline constexpr qsizetype kUpdateSignatureBytes = 64;
// The described build and installer size: 1 to these.
inline constexpr std::int64_t kMaxUpdateBuild = 2147483647;
inline constexpr std::int64_t kMaxInstallerBytes = 536870912;
// The largest whole number a manifest number may hold (2^53 - 1).
inline constexpr std::int64_t kMaxManifestInteger = 9007199254740991;
// The installer is hashed in pieces of at most this many bytes.
inline constexpr std::int64_t kInstallerHashPieceBytes = 1048576;
// Attempts to append one received installer chunk.
inline constexpr int kInstallerAppendAttempts = 5;

// Sign-in: the trimmed login holds 1 to this many UTF-8 bytes.
inline constexpr qsizetype kMaxLoginBytes = 255;
// A password (sign-in, a new password) holds 1 to this many UTF-8 bytes.
inline constexpr qsizetype kMaxPasswordBytes = 4096;
// A registration password holds this many UTF-8 bytes, inclusive.
inline constexpr qsizetype kMinRegistrationPasswordBytes = 8;
inline constexpr qsizetype kMaxRegistrationPasswordBytes = 72;
// A recovery proof signature kept in a sign-in entry: this many bytes, inclusive.
inline constexpr qsizetype kMinProofSignatureBytes = 8;
inline constexpr qsizetype kMaxProofSignatureBytes = 72;

// Runtime facade: the owner-lock wait an open may ask for, in milliseconds (0 tries once).
inline constexpr std::uint32_t kMaxOwnerLockWaitMs = 60000;
// The client label of bindProfile holds 1 to this many UTF-8 bytes.
inline constexpr qsizetype kMaxClientLabelBytes = 256;

// Password change: the new password holds this many UTF-8 bytes, inclusive; the mailed code is
// this many decimal digits.
inline constexpr qsizetype kMinNewPasswordBytes = 8;
inline constexpr qsizetype kMaxNewPasswordBytes = 72;
inline constexpr qsizetype kPasswordCodeDigits = 6;

}  // namespace vesk::kit
