/*
 * Builds signed capability bundles and checks how they are written as JSON, parsed back, verified
 * and refused. The fixture derives two accounts, signs a bundle for the first and can restate it
 * as a list of JSON members, so a test changes one struct field or one member and leaves the rest
 * valid. Changed structs go to sign, verify or write, changed texts to parse. A good text must
 * give back the same bundle byte for byte, and a refused one must leave the output all zero. The
 * member list reads the signature, so it is meaningful only after SetUp has signed.
 */
#include "crypto/capability_bundle.h"

#include "account_seal_fixture.h"
#include "crypto/account/account_format.h"
#include "crypto/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::crypto::test {
namespace {

// The tests lean on this spelling: the escape test replaces its first 'a' and 'b', the refusal
// table puts it in upper case, and changing the leading '5' to '6' still leaves a well-formed id.
constexpr char kUserId[] = "5a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
constexpr char kSecurityAccountId[] = "4201";

using Members = std::vector<std::pair<std::string, std::string>>;  // name, raw JSON value

// Adds quotes and nothing else. Backslashes and control bytes pass through as given, which lets a
// test hand the parser an escape or a raw tab exactly as written.
std::string jsonString(const std::string& text) { return "\"" + text + "\""; }

// Keeps the vector's order, adds no whitespace and does not look for repeated names, so the result
// can be compared directly with the writer's text.
std::string objectText(const Members& members) {
    std::string text = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) text += ",";
        text += jsonString(members[i].first) + ":" + members[i].second;
    }
    return text + "}";
}

// Returns a reference so that the caller can replace the raw value in place. An unknown name
// records a test failure and yields a shared static string, which keeps the reference valid while
// the test runs on.
std::string& valueOf(Members& members, const std::string& name) {
    for (auto& member : members) {
        if (member.first == name) return member.second;
    }
    static std::string none;
    ADD_FAILURE() << "no member " << name;
    return none;
}

// Looks at the raw bytes of the whole struct, so characters after a string's end and unused
// signature bytes count too, not just the lengths and first characters.
bool allZero(const CapabilityBundle& bundle) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&bundle);
    return std::all_of(p, p + sizeof bundle, [](std::uint8_t b) { return b == 0; });
}

class CapabilityBundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here ends SetUp and keeps the test body from running, so no later call
        // sees a null context.
        ASSERT_NE(ctx_, nullptr);
        // Different second arguments give two distinct accounts. The first one signs; the second
        // supplies keys that are valid in themselves but do not belong to the bundle.
        alice_ = deriveAccountKeys(ctx_.get(), 0x11);
        bob_ = deriveAccountKeys(ctx_.get(), 0x22);
        bundle_ = unsigned_(alice_);
        // Below 72 bytes, so a lax form of the signature still fits the field.
        do {
            // A DER signature reaches 72 bytes when both numbers need a leading zero: 2 + 2 * (2 +
            // 33). Signing again replaces the signature, and the loop ends once a shorter one
            // comes out.
            ASSERT_EQ(capabilityBundleSign(ctx_.get(), &bundle_, signingPrivate(alice_)), kCryptoOk);
        } while (bundle_.signatureLength == 72);
    }
    // Runs after a failed test as well, so the derived private keys are wiped in that case too.
    // Both members start zeroed, which gives the wipe defined contents if SetUp stopped early.
    void TearDown() override {
        accountKeysWipe(&alice_);
        accountKeysWipe(&bob_);
    }

    // Fills in everything but the signature, whose length stays 0. Tests of signing start from
    // this bundle and spoil one thing, so the status they get belongs to that one thing.
    static CapabilityBundle unsigned_(const AccountKeyPairs& keys) {
        // Zeroed before the copies, because strcpy leaves the rest of an array untouched and the
        // round-trip tests compare whole structs with memcmp, tails included.
        CapabilityBundle bundle{};
        std::strcpy(bundle.subjectUserId, kUserId);
        std::strcpy(bundle.subjectSecurityAccountId, kSecurityAccountId);
        std::strcpy(bundle.scheme, "vesk-account-v2");
        bundle.cryptoVersion = 2;
        bundle.generation = 5;
        std::memcpy(bundle.encryptionPublicKey, keys.encryption.publicKey, 65);
        std::memcpy(bundle.signingPublicKey, keys.signing.publicKey, 65);
        return bundle;
    }
    static CryptoByteSpan signingPrivate(const AccountKeyPairs& keys) {
        return bytesOf(keys.signing.privateKey, sizeof keys.signing.privateKey);
    }

    // Cuts the text by the reported length and not by a terminator. A failed write is recorded
    // without stopping the test, and the caller then gets whatever length the writer left.
    std::string written(const CapabilityBundle& bundle) {
        char text[kCapabilityBundleTextCapacity];
        std::size_t length = 0;
        EXPECT_EQ(capabilityBundleWrite(&bundle, text, &length), kCryptoOk);
        return std::string(text, length);
    }

    // The signed bundle as members in the writer's order.
    Members members() const {
        // Values are raw JSON, so generation and cryptoVersion stand without quotes. Positions
        // matter as well: the refusal table renames the entry at index 2 and drops the last one,
        // the signature.
        return {{"subjectUserId", jsonString(kUserId)},
                {"subjectSecurityAccountId", jsonString(kSecurityAccountId)},
                {"generation", "5"},
                {"scheme", jsonString("vesk-account-v2")},
                {"cryptoVersion", "2"},
                {"encryptionPublicKey", jsonString(base64Encode(bundle_.encryptionPublicKey, 65))},
                {"signingPublicKey", jsonString(base64Encode(bundle_.signingPublicKey, 65))},
                {"signature", jsonString(base64Encode(bundle_.signature, bundle_.signatureLength))}};
    }

    static CryptoCoreStatus parse(const std::string& text, CapabilityBundle* out) {
        return capabilityBundleParse(textSpan(text), out);
    }

    ContextPtr ctx_ = makeContext();
    AccountKeyPairs alice_{};
    AccountKeyPairs bob_{};
    CapabilityBundle bundle_{};
};

TEST_F(CapabilityBundleTest, SignWriteParseVerifyRoundTrip) {
    EXPECT_EQ(capabilityBundleVerify(ctx_.get(), &bundle_), kCryptoOk);
    EXPECT_TRUE(ecdsaDerSignatureValid(bytesOf(bundle_.signature, bundle_.signatureLength)));

    const std::string text = written(bundle_);
    EXPECT_EQ(text, objectText(members()));  // fixed member order, no whitespace

    CapabilityBundle parsed;
    ASSERT_EQ(parse(text, &parsed), kCryptoOk);
    // parsed was declared without an initializer, so equality over the whole struct also requires
    // parse to set the bytes behind each string and behind the signature.
    EXPECT_EQ(std::memcmp(&parsed, &bundle_, sizeof parsed), 0);
    EXPECT_EQ(capabilityBundleVerify(ctx_.get(), &parsed), kCryptoOk);
}

TEST_F(CapabilityBundleTest, SigningInputFollowsTheFormat) {
    // Put together by hand in signing order, which is not the writer's order: after the label
    // comes cryptoVersion, written fifth in the JSON, and then the ids, the generation, the scheme
    // and the keys. The signature is not part of its own input.
    Bytes expected;
    appendField(expected, labels::kCapabilityBundle);
    appendU32(expected, 2);
    appendField(expected, kUserId);
    appendField(expected, kSecurityAccountId);
    appendU32(expected, 5);
    appendField(expected, "vesk-account-v2");
    appendBytes(expected, bundle_.encryptionPublicKey, 65);
    appendBytes(expected, bundle_.signingPublicKey, 65);
    // Checks the hand-built text before it is used as the yardstick for the function under test.
    ASSERT_EQ(expected.size(), 231u + 4u);

    std::uint8_t input[kCapabilitySigningInputMax];
    std::size_t length = 0;
    ASSERT_EQ(capabilitySigningInput(&bundle_, input, &length), kCryptoOk);
    EXPECT_EQ(Bytes(input, input + length), expected);
    // The signature is plain ECDSA-SHA256 over that text under the bundle's signing key.
    EXPECT_TRUE(reference::ecdsaVerify(bundle_.signingPublicKey, expected, bundle_.signature, bundle_.signatureLength));
}

TEST_F(CapabilityBundleTest, ChangedSignedFieldIsRejected) {
    // Each change leaves the bundle well formed: 6 is a valid generation, "4202" a valid account
    // id and the other account's key a real point. Verify therefore gets as far as the signature
    // and rejects that, instead of reporting invalid input.
    const std::vector<std::pair<const char*, std::function<void(CapabilityBundle&)>>> changes = {
        {"generation", [](CapabilityBundle& b) { b.generation += 1; }},
        {"security account id", [](CapabilityBundle& b) { std::strcpy(b.subjectSecurityAccountId, "4202"); }},
        {"user id", [](CapabilityBundle& b) { b.subjectUserId[0] = '6'; }},
        {"encryption key", [this](CapabilityBundle& b) { std::memcpy(b.encryptionPublicKey, bob_.encryption.publicKey, 65); }},
    };
    for (const auto& [name, change] : changes) {
        CapabilityBundle changed = bundle_;
        change(changed);
        EXPECT_EQ(capabilityBundleVerify(ctx_.get(), &changed), kCryptoSignatureRejected) << name;
    }
    // Someone else's signing key with the original signature.
    CapabilityBundle otherKey = bundle_;
    // The replacement is a genuine public key, so the failure lies in the signature not belonging
    // to it.
    std::memcpy(otherKey.signingPublicKey, bob_.signing.publicKey, 65);
    EXPECT_EQ(capabilityBundleVerify(ctx_.get(), &otherKey), kCryptoSignatureRejected);
}

TEST_F(CapabilityBundleTest, SignRefusals) {
    CapabilityBundle bundle = unsigned_(alice_);
    // The encryption private key does not belong to the signing public key.
    EXPECT_EQ(capabilityBundleSign(ctx_.get(), &bundle,
                                   bytesOf(alice_.encryption.privateKey, sizeof alice_.encryption.privateKey)),
              kCryptoMismatch);
    // The key pair is checked before a signature is kept: after a mismatch the bundle still counts
    // as unsigned.
    EXPECT_EQ(bundle.signatureLength, 0u);

    // The encoding is well formed, but a P-256 private scalar has to be at least 1, so zero is
    // refused as input.
    Bytes zeroScalar = accountPrivateKeyFromScalar(Bytes(32, 0));
    EXPECT_EQ(capabilityBundleSign(ctx_.get(), &bundle, span(zeroScalar)), kCryptoInvalidInput);

    CapabilityBundle offCurve = unsigned_(alice_);
    // For a given x, a curve point has just two possible y values, y and p - y. Flipping the
    // lowest bit of the last y byte gives neither, so the key keeps its length and prefix but
    // leaves the curve.
    offCurve.encryptionPublicKey[64] ^= 0x01;
    EXPECT_EQ(capabilityBundleSign(ctx_.get(), &offCurve, signingPrivate(alice_)), kCryptoInvalidInput);

    CapabilityBundle badGeneration = unsigned_(alice_);
    badGeneration.generation = 0;
    EXPECT_EQ(capabilityBundleSign(ctx_.get(), &badGeneration, signingPrivate(alice_)), kCryptoInvalidInput);

    CapabilityBundle badScheme = unsigned_(alice_);
    std::strcpy(badScheme.scheme, "vesk-account-v1");
    EXPECT_EQ(capabilityBundleSign(ctx_.get(), &badScheme, signingPrivate(alice_)), kCryptoInvalidInput);

    // Bundle and key are valid here, so the status names the provider. Verify is given the
    // properly signed bundle for the same reason.
    EmptyProviderContext empty;
    CapabilityBundle noProvider = unsigned_(alice_);
    EXPECT_EQ(capabilityBundleSign(&empty.ctx, &noProvider, signingPrivate(alice_)), kCryptoProviderFailed);
    EXPECT_EQ(capabilityBundleVerify(&empty.ctx, &bundle_), kCryptoProviderFailed);
}

TEST_F(CapabilityBundleTest, VerifyAndWriteRefuseNonStrictSignature) {
    CapabilityBundle bundle = bundle_;
    const Bytes lax = withNeedlessZero(Bytes(bundle.signature, bundle.signature + bundle.signatureLength));
    // Holds because SetUp keeps the original below 72 bytes. It is an ASSERT because the copy that
    // follows must not run past the signature field.
    ASSERT_LE(lax.size(), 72u);
    std::memcpy(bundle.signature, lax.data(), lax.size());
    bundle.signatureLength = lax.size();
    // A signature in the wrong encoding is a matter of form and gives invalid input, unlike a
    // strict signature that does not fit the data, which gives kCryptoSignatureRejected.
    EXPECT_EQ(capabilityBundleVerify(ctx_.get(), &bundle), kCryptoInvalidInput);

    char text[kCapabilityBundleTextCapacity];
    // The 'x' fill and the length of 1 are there to be overwritten: the checks after the call show
    // that a refused write zeroes the full buffer and the length, leaving no partial text.
    std::memset(text, 'x', sizeof text);
    std::size_t length = 1;
    EXPECT_EQ(capabilityBundleWrite(&bundle, text, &length), kCryptoInvalidInput);
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(std::all_of(text, text + sizeof text, [](char c) { return c == 0; }));

    CapabilityBundle badKey = bundle_;
    // 0x02 is the prefix of a compressed point, which the 65-byte field cannot hold. The writer
    // refuses it although the signature itself is strict.
    badKey.signingPublicKey[0] = 0x02;
    EXPECT_EQ(capabilityBundleWrite(&badKey, text, &length), kCryptoInvalidInput);
}

TEST_F(CapabilityBundleTest, MembersInAnyOrderWithWhitespaceAroundSeparators) {
    Members reversed = members();
    std::reverse(reversed.begin(), reversed.end());
    // Whitespace goes before the opening brace, after the closing one and around commas and
    // colons. Directly inside the braces there is none, since the parser refuses it there, as the
    // refusal table shows.
    std::string text = " \r\n\t{";
    for (std::size_t i = 0; i < reversed.size(); ++i) {
        if (i > 0) text += " ,\n ";
        text += jsonString(reversed[i].first) + " \t: " + reversed[i].second;
    }
    text += "} \n";
    CapabilityBundle parsed;
    ASSERT_EQ(parse(text, &parsed), kCryptoOk);
    EXPECT_EQ(std::memcmp(&parsed, &bundle_, sizeof parsed), 0);
}

TEST_F(CapabilityBundleTest, AcceptedEscapes) {
    Members m = members();
    // "\/" for every slash of the base64 texts and a \u escape for letters of the id.
    std::size_t slashes = 0;
    // Works on the raw values. Those without a slash, such as the numbers and ids, come out
    // unchanged.
    for (auto& [name, value] : m) {
        std::string escaped;
        for (char c : value) {
            if (c == '/') {
                escaped += "\\/";
                ++slashes;
            } else {
                escaped += c;
            }
        }
        value = escaped;
    }
    // Without a slash in any value the test would pass and say nothing about the "\/" escape, so
    // it stops here instead.
    ASSERT_GT(slashes, 0u) << "fixture keys should give base64 with a slash";
    std::string& userId = valueOf(m, "subjectUserId");
    userId.replace(userId.find('a'), 1, "\\u0061");
    userId.replace(userId.find('b'), 1, "\\u0062");
    // 2D is the code of "-", written with an upper-case hex digit, so this covers both the digit
    // case and an escape for something other than a letter.
    valueOf(m, "scheme") = "\"vesk\\u002Daccount-v2\"";
    CapabilityBundle parsed;
    ASSERT_EQ(parse(objectText(m), &parsed), kCryptoOk);
    EXPECT_EQ(std::memcmp(&parsed, &bundle_, sizeof parsed), 0);
}

TEST_F(CapabilityBundleTest, RefusedTexts) {
    const std::string valid = objectText(members());
    const std::string encryptionB64 = base64Encode(bundle_.encryptionPublicKey, 65);
    // Takes a fresh member list on every call and replaces one raw value, so changes do not add up
    // from row to row.
    const auto withValue = [this](const std::string& name, const std::string& raw) {
        Members m = members();
        valueOf(m, name) = raw;
        return objectText(m);
    };
    const auto keyText = [](Bytes key) { return jsonString(base64Encode(key)); };
    Bytes shortKey(bundle_.encryptionPublicKey, bundle_.encryptionPublicKey + 64);
    Bytes compressedPrefix(bundle_.encryptionPublicKey, bundle_.encryptionPublicKey + 65);
    compressedPrefix[0] = 0x02;
    // Same bytes, but the last symbol before "=" carries non-zero unused bits.
    std::string unusedBits = encryptionB64;
    // 65 bytes make 22 groups, or 88 characters, ending in one "=". The last symbol is therefore
    // at index 86.
    const std::size_t last = unusedBits.size() - 2;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t symbol = alphabet.find(unusedBits[last]);
    // The last two bytes are 16 bits spread over three symbols of 6, which leaves 2 unused bits,
    // hence the mask 3. An encoder writes them as zero; setting the lowest turns "QUI=" into
    // "QUJ=", for instance.
    ASSERT_EQ(symbol & 3u, 0u);
    unusedBits[last] = alphabet[symbol | 1u];
    Bytes sameKey;
    ASSERT_TRUE(base64DecodeToBytes(unusedBits, sameKey));  // a lax decoder reads the same key
    ASSERT_EQ(sameKey, Bytes(bundle_.encryptionPublicKey, bundle_.encryptionPublicKey + 65));

    // Rows that cut the last character of valid remove the closing brace so that something can be
    // put before a new one. The repeated generation carries the same value 5, so repetition itself
    // is refused. 4294967296 is 2^32 and would wrap to 0 in 32 bits; 2147483648 is 2^31, one above
    // the largest int32.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"ninth member", valid.substr(0, valid.size() - 1) + ",\"note\":\"x\"}"},
        {"repeated member", valid.substr(0, valid.size() - 1) + ",\"generation\":5}"},
        {"missing member", [this] { Members m = members(); m.pop_back(); return objectText(m); }()},
        {"generation 01", withValue("generation", "01")},
        {"generation -1", withValue("generation", "-1")},
        {"generation 4294967296", withValue("generation", "4294967296")},
        {"generation 2147483648 (not an int32)", withValue("generation", "2147483648")},
        {"generation 0", withValue("generation", "0")},
        {"generation 5.0", withValue("generation", "5.0")},
        {"generation 5e0", withValue("generation", "5e0")},
        {"generation as string", withValue("generation", "\"5\"")},
        {"generation null", withValue("generation", "null")},
        {"cryptoVersion 3", withValue("cryptoVersion", "3")},
        {"scheme v1", withValue("scheme", jsonString("vesk-account-v1"))},
        {"user id upper case", withValue("subjectUserId", jsonString("5A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"))},
        {"user id too long", withValue("subjectUserId", jsonString(std::string(kUserId) + "0"))},
        {"nil user id", withValue("subjectUserId", jsonString("00000000-0000-0000-0000-000000000000"))},
        {"security account id leading zero", withValue("subjectSecurityAccountId", jsonString("04201"))},
        {"security account id as number", withValue("subjectSecurityAccountId", "4201")},
        {"tab escape", withValue("subjectSecurityAccountId", jsonString("42\\t01"))},
        {"newline escape", withValue("scheme", jsonString("vesk-account-v2\\n"))},
        {"raw tab in string", withValue("subjectSecurityAccountId", jsonString("42\t01"))},
        {"non-ASCII byte", withValue("subjectSecurityAccountId", jsonString("42\xc3\xa9"))},
        {"u escape of a control character", withValue("subjectSecurityAccountId", jsonString("4201\\u0001"))},
        {"u escape above 0x7F", withValue("subjectSecurityAccountId", jsonString("4201\\u00e9"))},
        {"short u escape", withValue("subjectSecurityAccountId", jsonString("4201\\u41"))},
        {"key with non-zero unused bits", withValue("encryptionPublicKey", jsonString(unusedBits))},
        {"key of 64 bytes", withValue("encryptionPublicKey", keyText(shortKey))},
        {"key beginning 0x02", withValue("encryptionPublicKey", keyText(compressedPrefix))},
        {"key without padding", withValue("encryptionPublicKey", jsonString(encryptionB64.substr(0, 86)))},
        {"signature with needless zero",
         withValue("signature", keyText(withNeedlessZero(Bytes(bundle_.signature, bundle_.signature + bundle_.signatureLength))))},
        {"unknown name", [this] { Members m = members(); m[2].first = "Generation"; return objectText(m); }()},
        {"name over 39 characters", [this] { Members m = members(); m[2].first = std::string(40, 'g'); return objectText(m); }()},
        {"whitespace after opening brace", "{ " + valid.substr(1)},
        {"whitespace before closing brace", valid.substr(0, valid.size() - 1) + " }"},
        {"trailing comma", valid.substr(0, valid.size() - 1) + ",}"},
        {"text after the object", valid + "x"},
        {"second object", valid + "{}"},
        {"array", "[" + valid + "]"},
        {"unterminated", valid.substr(0, valid.size() - 1)},
        {"2049 bytes", valid + std::string(2049 - valid.size(), ' ')},
    };
    for (const auto& [name, text] : cases) {
        CapabilityBundle parsed;
        // Filled with a non-zero pattern so that the all-zero check proves parse cleared the
        // output and did not just leave it alone.
        std::memset(&parsed, 0xA5, sizeof parsed);
        EXPECT_EQ(parse(text, &parsed), kCryptoInvalidInput) << name;
        EXPECT_TRUE(allZero(parsed)) << name;
    }
    // The boundary itself: 2048 bytes with trailing whitespace still parse.
    CapabilityBundle parsed;
    // Padded in the same way as the 2049-byte row, so the single extra byte decides. The
    // subtraction is unsigned and needs valid to be shorter than 2048 bytes.
    EXPECT_EQ(parse(valid + std::string(2048 - valid.size(), ' '), &parsed), kCryptoOk);
}

}  // namespace
}  // namespace vesk::crypto::test
