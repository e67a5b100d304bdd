/*
 * Supplies repeatable inputs for the ceremony tests: key material from fixed masters, bundles,
 * escrow and enrolment JSON, and recovery inputs. One registration is built on first use and
 * shared, and recovery inputs are copied from its escrow. The fixture binds the database to one
 * profile before a test seeds or reads a bootstrap. Signatures are checked with OpenSSL directly,
 * over a statement that is assembled here byte by byte, so a result is compared with an
 * independent calculation.
 */
#include "ceremony_test_support.h"

#include "crypto_engine/crypto_core_handle.h"
#include "runtime/support/test_parties.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <memory>
#include <utility>

namespace vesk::runtime::testing::ceremony {
namespace {

// Lets unique_ptr release the OpenSSL key on each return path.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

}  // namespace


// Byte i is seed + 7 * i modulo 256. Seed 0x11 gives 0x11, 0x18, 0x1f and so on up to 0xea, and
// two different seeds differ in every byte.
Bytes masterOf(std::uint8_t seed) {
    Bytes master(32);
    for (std::size_t i = 0; i < master.size(); ++i) master[i] = static_cast<std::uint8_t>(seed + 7 * i);
    return master;
}

Bytes recoverySecret() { return {0x52, 0x45, 0x43, 0x4f, 0x56, 0x45, 0x52, 0x59, 0x31, 0x30}; }
// Same length as the other secret and different only in the last byte, so a test with it fails on
// the value and not on the format.
Bytes otherRecoverySecret() { return {0x52, 0x45, 0x43, 0x4f, 0x56, 0x45, 0x52, 0x59, 0x31, 0x31}; }

PublicKeys publicKeysOf(const Bytes& master) {
    const parties::DerivedKeys& keys = parties::keysOf(master);
    return {keys.encryptionPublicKey(), keys.signingPublicKey()};
}

AccountBootstrap bootstrapOf(AccountBootstrapMode mode, const char* securityId) {
    AccountBootstrap bootstrap;
    bootstrap.userId = kUserId;
    bootstrap.securityId = securityId;
    bootstrap.mode = mode;
    return bootstrap;
}

// The bundle is signed with the signer's key in it, and the key of signingMaster is copied in
// afterwards. With the same master for both, the copy changes nothing; with different ones, the
// text names a key that did not make the signature.
std::string bundleText(const Bytes& encryptionMaster, const Bytes& signingMaster, const Bytes& signer,
                       const char* securityId, std::int32_t generation) {
    const parties::DerivedKeys& signerKeys = parties::keysOf(signer);
    crypto::CapabilityBundle bundle = parties::bundleOf(kUserId, securityId, generation,
                                                        publicKeysOf(encryptionMaster).encryption,
                                                        signerKeys.signingPublicKey());
    parties::signBundle(bundle, signerKeys);
    const PublicKeys signing = publicKeysOf(signingMaster);
    // Must stay after signBundle, or the mismatched case would be signed with the replaced key
    // already in place.
    std::memcpy(bundle.signingPublicKey, signing.signing.data(), crypto::kP256PublicKeyLength);
    return parties::bundleText(bundle);
}

// Adds the bundle to the escrow object as a string member. An escrow {"a":1} with bundle {"b":2}
// becomes {"a":1,"capabilityBundle":"{\"b\":2}"}.
std::string enrolmentEscrow(const AccountMasterEscrow& escrow, const std::string& bundle) {
    std::string value = writeEscrowJson(escrow);
    EXPECT_FALSE(value.empty());
    // Drops the closing brace so that the new member can follow; it is put back at the end.
    value.pop_back();
    value += ",\"capabilityBundle\":\"";
    for (const char c : bundle) {
        if (c == '"' || c == '\\') value += '\\';
        value += c;
    }
    value += "\"}";
    return value;
}

// The escrow goes in unquoted as a nested object, so the argument must be complete JSON by itself.
std::string enrolmentIntent(const std::string& escrowValue) {
    return std::string("{\"deviceId\":\"") + kDeviceId + "\",\"platform\":\"windows\",\"escrow\":" + escrowValue +
           ",\"displayName\":\"Halvo Windows\"}";
}

const Registration& sharedRegistration() {
    // The static is initialised once per process, so the key derivation is not repeated for each
    // test. Callers share the object and must copy what they want to change.
    static const Registration registration = [] {
        Registration made;
        made.master = masterOf(0x11);
        const CryptoCoreHandle handle;
        const Bytes secret = recoverySecret();
        AccountKeyCeremonyResult built =
            buildRegistrationMaterial(handle, bootstrapOf(kRegistering), made.master, secret, 1, 2);
        EXPECT_EQ(built.status, AccountSecurityStatus::ok) << built.reason;
        made.escrow = std::move(built.escrow);
        made.bundle = std::move(built.capabilityBundle);
        return made;
    }();
    return registration;
}

// The secret is separate from the escrow, so a test can pair a real escrow with a wrong secret.
AccountRecoveryInput recoveryInputOf(const AccountMasterEscrow& escrow, Bytes secret) {
    AccountRecoveryInput input;
    input.generation = escrow.generation;
    input.kdfVersion = escrow.kdfVersion;
    input.publicKey = escrow.publicKey;
    input.nonce = escrow.nonce;
    input.blob = escrow.blob;
    input.salt = escrow.salt;
    input.secret = SensitiveBytes(std::move(secret));
    input.accountId = kUserId;
    return input;
}

AccountRecoveryInput recoveryInputOf(const Registration& registration) {
    return recoveryInputOf(registration.escrow, recoverySecret());
}

void CeremonyTest::SetUp() {
    inbox::AccountRuntimeTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so the failure has to
    // be tested before the store is used.
    if (HasFatalFailure()) return;
    // Binds the database to kProfile, so a ceremony of another profile meets a foreign scope.
    ASSERT_EQ(store_->accountTransaction(kProfile, [](AccountSecurityTransaction&) { return true; }),
              AccountSecurityStatus::ok);
}

void CeremonyTest::seedBootstrap(const AccountBootstrap& bootstrap) {
    ASSERT_EQ(committed([&](AccountSecurityTransaction& tx) { return tx.saveBootstrap(bootstrap); }),
              AccountSecurityStatus::ok);
}

// Gives nullopt for any status but ok, so an absent bootstrap and a failed load look the same to
// the caller.
std::optional<AccountBootstrap> CeremonyTest::storedBootstrap() {
    AccountBootstrap stored;
    const AccountSecurityStatus status =
        committed([&](AccountSecurityTransaction& tx) { return tx.loadBootstrap(stored); });
    if (status != AccountSecurityStatus::ok) return std::nullopt;
    return stored;
}

bool verifiesP256(const Bytes& point, const Bytes& message, const Bytes& signature) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* raw = nullptr;
    // A writable array, because the OSSL_PARAM constructor takes a non-const char pointer. Length
    // 0 makes it use the string's own length.
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t*>(point.data()),
                                          point.size()),
        OSSL_PARAM_construct_end()};
    const bool made = ctx != nullptr && EVP_PKEY_fromdata_init(ctx) == 1 &&
                      EVP_PKEY_fromdata(ctx, &raw, EVP_PKEY_PUBLIC_KEY, params) == 1;
    // Freed before the result is checked, which covers both outcomes; the free call accepts null.
    EVP_PKEY_CTX_free(ctx);
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(raw);
    if (!made) return false;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // Compared with 1 because OpenSSL can return a negative value for an error, which would
    // otherwise count as true.
    const bool verified = md != nullptr && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                          EVP_DigestVerify(md, signature.data(), signature.size(), message.data(), message.size()) == 1;
    EVP_MD_CTX_free(md);
    return verified;
}

// Variable parts carry a 32-bit big-endian length, so bytes cannot shift between the user id and
// the device id unnoticed. The 31-byte label starts with 00 00 00 1f; the generation is written as
// a bare number.
Bytes statement(const std::string& userId, const std::string& deviceId, std::uint32_t generation,
                const Bytes& challenge) {
    Bytes out;
    const auto number = [&out](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    const auto part = [&](const auto& bytes) {
        number(static_cast<std::uint32_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    part(std::string("vesk-account-recovery-enroll-v1"));
    part(userId);
    part(deviceId);
    number(generation);
    part(challenge);
    return out;
}

// Fixed bytes 0xc0 to 0xdf, so each call returns the same challenge.
Bytes challenge() {
    Bytes bytes(32);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xc0 + i);
    return bytes;
}

}  // namespace vesk::runtime::testing::ceremony
