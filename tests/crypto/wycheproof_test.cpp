// The provider slots against the public Wycheproof vectors: every "valid" case must pass and
// every "invalid" case must be refused. "acceptable" cases are skipped: they mark behaviour
// the format leaves open (e.g. compressed points, which our slots do not take).
#include "crypto/core.h"
#include "halvo_test_paths.h"
#include "crypto_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

namespace vesk::crypto {
namespace {

using test::Bytes;
using test::fromHex;
using test::span;

// A missing file is recorded as a failure but still yields an object with an empty group list, so
// the calling loops simply do not run instead of tripping over a missing member. Malformed JSON
// throws from the parser.
nlohmann::json loadVectors(const std::string& name) {
    const std::string path = std::string(HALVO_VECTORS_DIR) + "/wycheproof/" + name;
    std::ifstream in(path);
    if (!in) {
        ADD_FAILURE() << "missing vector file " << path;
        return nlohmann::json::object({{"testGroups", nlohmann::json::array()}});
    }
    return nlohmann::json::parse(in);
}

// Counts the cases that really ran. Without the checks at the end of each test, filters that skip
// everything, or an empty file, would pass unnoticed.
struct Tally {
    int valid = 0;
    int invalid = 0;
};

class WycheproofTest : public ::testing::Test {
protected:
    test::ContextPtr ctx = test::makeContext();
    // The tests call the provider's function table directly, so a result is the slot's own answer
    // and not that of a layer above it.
    const CryptoProviderOps& ops() const { return *ctx->providerOps; }
    CryptoProviderState* state() const { return ctx->providerState; }
};

TEST_F(WycheproofTest, AesGcm256) {
    Tally tally;
    const nlohmann::json vectors = loadVectors("aes_gcm_test.json");
    for (const auto& group : vectors["testGroups"]) {
        // Our slots take 256-bit keys and 128-bit tags only, and OpenSSL 3.0 caps GCM IVs at
        // 128 bytes (the system's nonces are 12 bytes).
        if (group["keySize"] != 256 || group["tagSize"] != 128 || group["ivSize"] > 1024) continue;
        for (const auto& t : group["tests"]) {
            const std::string result = t["result"];
            if (result == "acceptable") continue;
            // Adds the vector's own number to a failure message, which is the way to find the
            // failing case in the JSON file.
            SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
            const Bytes key = fromHex(t["key"].get<std::string>()), iv = fromHex(t["iv"].get<std::string>());
            const Bytes aad = fromHex(t["aad"].get<std::string>()), msg = fromHex(t["msg"].get<std::string>());
            Bytes sealed = fromHex(t["ct"].get<std::string>());
            const Bytes tag = fromHex(t["tag"].get<std::string>());
            // The vectors keep ciphertext and tag apart, while the slots take them as one buffer
            // with the tag last.
            sealed.insert(sealed.end(), tag.begin(), tag.end());
            // The plaintext is as long as the ciphertext without its tag. The subtraction cannot
            // wrap, since the group filter lets only 16-byte tags through and one was just
            // appended.
            Bytes opened(sealed.size() - 16);
            const int open = ops().aesGcmDecryptAuth(state(), span(key), span(iv), span(aad), span(sealed),
                                                     test::out(opened));
            if (result == "valid") {
                ++tally.valid;
                EXPECT_EQ(open, kProviderOk);
                EXPECT_EQ(opened, msg);
                // With key, IV, additional data and message all given, GCM is deterministic, so
                // encrypting again must reproduce ciphertext and tag byte for byte.
                Bytes resealed(msg.size() + 16);
                EXPECT_EQ(ops().aesGcmEncrypt(state(), span(key), span(iv), span(aad), span(msg), test::out(resealed)),
                          kProviderOk);
                EXPECT_EQ(resealed, sealed);
            } else {
                ++tally.invalid;
                EXPECT_NE(open, kProviderOk);
                // Forged input has to be refused by both decrypting slots. The valid branch opens
                // only through `aesGcmDecryptAuth`.
                EXPECT_NE(ops().aesGcmDecrypt(state(), span(key), span(iv), span(aad), span(sealed), test::out(opened)),
                          kProviderOk);
            }
        }
    }
    EXPECT_GT(tally.valid, 0);
    EXPECT_GT(tally.invalid, 0);
}

TEST_F(WycheproofTest, HkdfSha256) {
    Tally tally;
    const nlohmann::json vectors = loadVectors("hkdf_sha256_test.json");
    for (const auto& group : vectors["testGroups"]) {
        for (const auto& t : group["tests"]) {
            const std::string result = t["result"];
            if (result == "acceptable") continue;
            SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
            const Bytes ikm = fromHex(t["ikm"].get<std::string>()), salt = fromHex(t["salt"].get<std::string>());
            const Bytes info = fromHex(t["info"].get<std::string>());
            // The size of the buffer is the requested output length, and this is how the slot
            // learns it. HKDF with SHA-256 can give at most 255 × 32 = 8160 bytes, so a longer
            // request has to fail.
            Bytes okm(t["size"].get<std::size_t>());
            const int rc = ops().hkdfSha256(state(), span(ikm), span(salt), span(info), test::out(okm));
            if (result == "valid") {
                ++tally.valid;
                EXPECT_EQ(rc, kProviderOk);
                EXPECT_EQ(okm, fromHex(t["okm"].get<std::string>()));
            } else {
                ++tally.invalid;
                EXPECT_NE(rc, kProviderOk);
            }
        }
    }
    EXPECT_GT(tally.valid, 0);
    EXPECT_GT(tally.invalid, 0);
}

TEST_F(WycheproofTest, EcdhP256UncompressedPoints) {
    Tally tally;
    const nlohmann::json vectors = loadVectors("ecdh_secp256r1_ecpoint_test.json");
    for (const auto& group : vectors["testGroups"]) {
        for (const auto& t : group["tests"]) {
            const std::string result = t["result"];
            if (result == "acceptable") continue;
            SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
            // Scalars come minimal, sometimes with a sign byte: bring them to 32 bytes.
            Bytes scalar = fromHex(t["private"].get<std::string>());
            while (scalar.size() > 32 && scalar.front() == 0) scalar.erase(scalar.begin());
            // A 33-byte scalar with a leading zero has been cut to 32 and gets nothing here; a
            // 30-byte one gets two zero bytes in front, which leaves its big-endian value
            // unchanged.
            scalar.insert(scalar.begin(), 32 - scalar.size(), 0);
            // The slot takes the private key in the account key encoding and not as a bare scalar,
            // so the number is wrapped first.
            const Bytes priv = test::accountPrivateKeyFromScalar(scalar);
            const Bytes peer = fromHex(t["public"].get<std::string>());
            Bytes shared(32);
            const int rc = ops().p256Ecdh(state(), test::key(priv), test::key(peer), test::out(shared));
            if (result == "valid") {
                ++tally.valid;
                EXPECT_EQ(rc, kProviderOk);
                EXPECT_EQ(shared, fromHex(t["shared"].get<std::string>()));
                // The separate curve check must agree with the key agreement in both directions:
                // it accepts the peer point here and refuses it in the invalid branch.
                EXPECT_EQ(ops().p256OnCurve(state(), test::key(peer)), kProviderOk);
            } else {
                ++tally.invalid;
                EXPECT_NE(rc, kProviderOk);
                EXPECT_NE(ops().p256OnCurve(state(), test::key(peer)), kProviderOk);
            }
        }
    }
    EXPECT_GT(tally.valid, 0);
    EXPECT_GT(tally.invalid, 0);
}

TEST_F(WycheproofTest, EcdsaP256Sha256DerSignatures) {
    Tally tally;
    const nlohmann::json vectors = loadVectors("ecdsa_secp256r1_sha256_test.json");
    for (const auto& group : vectors["testGroups"]) {
        // The key belongs to the group, so it is decoded once for all of that group's signatures.
        const Bytes publicKey = fromHex(group["publicKey"]["uncompressed"].get<std::string>());
        for (const auto& t : group["tests"]) {
            const std::string result = t["result"];
            if (result == "acceptable") continue;
            SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
            const Bytes msg = fromHex(t["msg"].get<std::string>()), sig = fromHex(t["sig"].get<std::string>());
            // Neither 0 nor 1, so a slot that returns without giving a verdict fails both
            // branches.
            int invalid = -1;
            const int rc = ops().ecdsaVerify(state(), test::key(publicKey), span(msg), test::key(sig), &invalid);
            if (result == "valid") {
                ++tally.valid;
                EXPECT_EQ(rc, kProviderOk);
                EXPECT_EQ(invalid, 0);
            } else {
                ++tally.invalid;
                // Only the verdict is required for a refused signature; the return code is not
                // checked in this branch, unlike in the Ed25519 test below.
                EXPECT_EQ(invalid, 1);
            }
        }
    }
    EXPECT_GT(tally.valid, 0);
    EXPECT_GT(tally.invalid, 0);
}

TEST_F(WycheproofTest, Ed25519PureSignatures) {
    Tally tally;
    const nlohmann::json vectors = loadVectors("ed25519_test.json");
    for (const auto& group : vectors["testGroups"]) {
        const Bytes publicKey = fromHex(group["publicKey"]["pk"].get<std::string>());
        for (const auto& t : group["tests"]) {
            const std::string result = t["result"];
            if (result == "acceptable") continue;
            SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
            const Bytes msg = fromHex(t["msg"].get<std::string>()), sig = fromHex(t["sig"].get<std::string>());
            int invalid = -1;
            const int rc = ops().ed25519Verify(state(), span(publicKey), span(msg), span(sig), &invalid);
            // Checked before the branch, so it holds for bad signatures too: the call itself
            // succeeds, and the refusal shows only in `invalid`.
            EXPECT_EQ(rc, kProviderOk);
            if (result == "valid") {
                ++tally.valid;
                EXPECT_EQ(invalid, 0);
            } else {
                ++tally.invalid;
                EXPECT_EQ(invalid, 1);
            }
        }
    }
    EXPECT_GT(tally.valid, 0);
    EXPECT_GT(tally.invalid, 0);
}

}  // namespace
}  // namespace vesk::crypto
