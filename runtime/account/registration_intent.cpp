/*
 * Reads the capability bundle and the escrow object back out of a stored enrolment text by
 * matching literal key texts instead of parsing JSON. The bundle is found by a search and copied
 * out with its escapes undone. The escrow is found by its prefix, and from there one cursor walks
 * the members, each key having to stand where the previous value ended. The values walked over are
 * views into the intent; decoding them to bytes comes last, once shape and version have passed.
 */
#include "account/registration_intent.h"

#include "crypto/base64.h"
#include "crypto/capability_bundle.h"
#include "crypto/limits.h"
#include "crypto/recovery_escrow.h"
#include "ports/account_recovery_input.h"

#include <algorithm>

namespace vesk::runtime {
namespace {

constexpr std::string_view kBundleKey = "\"capabilityBundle\":\"";
// The generation is part of the prefix, so an escrow object with another generation counts as
// missing.
constexpr std::string_view kEscrowPrefix = "\"escrow\":{\"generation\":1,";
constexpr std::string_view kPublicKeyKey = "\"publicKey\":\"";
constexpr std::string_view kNonceKey = ",\"nonce\":\"";
constexpr std::string_view kBlobKey = ",\"blob\":\"";
constexpr std::string_view kKdfVersionKey = ",\"kdfVersion\":";
constexpr std::string_view kSaltKey = ",\"salt\":\"";
constexpr std::size_t kRecoveryBlobTextLength = 64;  // Base64 of the 48-byte blob

// The bound on `cursor` comes first: without it the unsigned subtraction would wrap and compare
// would throw for a position past the end.
bool standsAt(std::string_view text, std::size_t cursor, std::string_view key) {
    return cursor <= text.size() && text.size() - cursor >= key.size() && text.compare(cursor, key.size(), key) == 0;
}

// The value of the bundle string starting at `at`, just past its opening quote.
bool readBundleValue(std::string_view intent, std::size_t at, std::string& out) {
    out.clear();
    while (at < intent.size()) {
        char c = intent[at++];
        if (c == '"') return true;
        if (c == '\\') {
            if (at >= intent.size()) return false;
            c = intent[at++];
            if (c != '"' && c != '\\') return false;
        }
        // Tested before the append, so a value of exactly the maximum length still passes when its
        // closing quote comes next.
        if (out.size() == crypto::kCapabilityBundleTextMax) return false;
        out.push_back(c);
    }
    return false;
}

}  // namespace

// `out` is a view into `text`, not a copy. With `,"nonce":"AB",` at cursor 0 the key takes 10
// characters, the value is AB and the cursor ends at 13.
bool readJsonStringField(std::string_view text, std::size_t& cursor, std::string_view key, std::string_view& out) {
    if (!standsAt(text, cursor, key)) return false;
    const std::size_t start = cursor + key.size();
    const std::size_t end = text.find('"', start);
    if (end == std::string_view::npos) return false;
    out = text.substr(start, end - start);
    cursor = end + 1;
    return true;
}

bool readRegistrationIntentBundle(std::string_view intent, std::string& bundleText) {
    const std::size_t bundleKey = intent.find(kBundleKey);
    if (bundleKey == std::string_view::npos) {
        bundleText.clear();
        return false;
    }
    return readBundleValue(intent, bundleKey + kBundleKey.size(), bundleText);
}

AccountSecurityStatus readRegistrationIntentEscrow(std::string_view intent, std::uint32_t kdfVersion,
                                                   std::span<const std::uint8_t> encryptionPublicKey,
                                                   RegistrationIntentEscrow& out) {
    const std::size_t first = intent.find(kEscrowPrefix);
    // The second search starts one character on, so a repeated escrow is found and refused rather
    // than the first one being picked.
    if (first == std::string_view::npos || intent.find(kEscrowPrefix, first + 1) != std::string_view::npos) {
        return AccountSecurityStatus::invalid;
    }
    std::size_t cursor = first + kEscrowPrefix.size();
    std::string_view publicKey;
    std::string_view nonce;
    std::string_view blob;
    std::string_view salt;
    if (!readJsonStringField(intent, cursor, kPublicKeyKey, publicKey) ||
        !readJsonStringField(intent, cursor, kNonceKey, nonce) || !readJsonStringField(intent, cursor, kBlobKey, blob) ||
        !standsAt(intent, cursor, kKdfVersionKey)) {
        return AccountSecurityStatus::invalid;
    }
    cursor += kKdfVersionKey.size();
    // One digit is read. A version written as 12 gives 1, and the leftover 2 stands where the salt
    // key must be, so the answer is conflict.
    if (cursor >= intent.size() || (intent[cursor] != '1' && intent[cursor] != '2')) return AccountSecurityStatus::invalid;
    const auto escrowVersion = static_cast<std::uint32_t>(intent[cursor] - '0');
    ++cursor;
    if (escrowVersion != kdfVersion) return AccountSecurityStatus::conflict;
    if (!readJsonStringField(intent, cursor, kSaltKey, salt)) return AccountSecurityStatus::conflict;
    // A failure here may leave `out` partly filled, so its members count only with ok. The key
    // comparison covers the length as well as the bytes.
    if (!crypto::base64DecodeExact(publicKey, crypto::kP256PublicKeyLength, out.publicKey) ||
        !crypto::base64DecodeExact(nonce, crypto::kEscrowNonceLength, out.nonce) ||
        !crypto::base64DecodeExact(salt, crypto::kEscrowSaltLength, out.salt) ||
        !crypto::base64DecodeExact(blob, crypto::kEscrowBlobLength, out.blob) ||
        (kdfVersion == kEscrowKdfRecoveryKey && blob.size() != kRecoveryBlobTextLength) ||
        !std::ranges::equal(out.publicKey, encryptionPublicKey)) {
        return AccountSecurityStatus::invalid;
    }
    return AccountSecurityStatus::ok;
}

}  // namespace vesk::runtime
