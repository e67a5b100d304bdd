#include "ceremony_test_support.h"

#include "crypto/account/account_keys.h"
#include "crypto/capability_bundle.h"
#include "crypto_engine/crypto_core_handle.h"

#include <cstring>

namespace vesk::runtime::testing::ceremony {
namespace {

struct KeyPairs {
    crypto::AccountKeyPairs pairs{};
    explicit KeyPairs(const Bytes& master) {
        const CryptoCoreHandle handle;
        pairs = crypto::accountKeysDerive(handle.context(), {master.data(), master.size()});
        EXPECT_EQ(pairs.status, crypto::kCryptoOk);
    }
    ~KeyPairs() { crypto::accountKeysWipe(&pairs); }
};

}  // namespace

Bytes masterOf(std::uint8_t seed) {
    Bytes master(32);
    for (std::size_t i = 0; i < master.size(); ++i) master[i] = static_cast<std::uint8_t>(seed + 7 * i);
    return master;
}

Bytes recoverySecret() { return {0x52, 0x45, 0x43, 0x4f, 0x56, 0x45, 0x52, 0x59, 0x31, 0x30}; }
Bytes otherRecoverySecret() { return {0x52, 0x45, 0x43, 0x4f, 0x56, 0x45, 0x52, 0x59, 0x31, 0x31}; }

PublicKeys publicKeysOf(const Bytes& master) {
    const KeyPairs keys(master);
    const auto* encryption = keys.pairs.encryption.publicKey;
    const auto* signing = keys.pairs.signing.publicKey;
    return {Bytes(encryption, encryption + crypto::kP256PublicKeyLength),
            Bytes(signing, signing + crypto::kP256PublicKeyLength)};
}

AccountBootstrap bootstrapOf(AccountBootstrapMode mode, const char* securityId) {
    AccountBootstrap bootstrap;
    bootstrap.userId = kUserId;
    bootstrap.securityId = securityId;
    bootstrap.mode = mode;
    return bootstrap;
}

std::string bundleText(const Bytes& encryptionMaster, const Bytes& signingMaster, const Bytes& signer,
                       const char* securityId, std::int32_t generation) {
    const KeyPairs signerKeys(signer);
    crypto::CapabilityBundle bundle{};
    std::memcpy(bundle.subjectUserId, kUserId, std::strlen(kUserId));
    std::memcpy(bundle.subjectSecurityAccountId, securityId, std::strlen(securityId));
    std::memcpy(bundle.scheme, "vesk-account-v2", 15);
    bundle.cryptoVersion = 2;
    bundle.generation = generation;
    const PublicKeys named = publicKeysOf(encryptionMaster);
    std::memcpy(bundle.encryptionPublicKey, named.encryption.data(), crypto::kP256PublicKeyLength);
    std::memcpy(bundle.signingPublicKey, signerKeys.pairs.signing.publicKey, crypto::kP256PublicKeyLength);
    const CryptoCoreHandle handle;
    EXPECT_EQ(crypto::capabilityBundleSign(handle.context(), &bundle,
                                           {signerKeys.pairs.signing.privateKey, crypto::kAccountPrivateKeyLength}),
              crypto::kCryptoOk);
    const PublicKeys signing = publicKeysOf(signingMaster);
    std::memcpy(bundle.signingPublicKey, signing.signing.data(), crypto::kP256PublicKeyLength);
    char text[crypto::kCapabilityBundleTextCapacity] = {};
    std::size_t length = 0;
    EXPECT_EQ(crypto::capabilityBundleWrite(&bundle, text, &length), crypto::kCryptoOk);
    return std::string(text, length);
}

std::string enrolmentEscrow(const AccountMasterEscrow& escrow, const std::string& bundle) {
    std::string value = writeEscrowJson(escrow);
    EXPECT_FALSE(value.empty());
    value.pop_back();
    value += ",\"capabilityBundle\":\"";
    for (const char c : bundle) {
        if (c == '"' || c == '\\') value += '\\';
        value += c;
    }
    value += "\"}";
    return value;
}

std::string enrolmentIntent(const std::string& escrowValue) {
    return std::string("{\"deviceId\":\"") + kDeviceId + "\",\"platform\":\"windows\",\"escrow\":" + escrowValue +
           ",\"displayName\":\"Halvo Windows\"}";
}

const Registration& sharedRegistration() {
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

AccountRecoveryInput recoveryInputOf(const Registration& registration) {
    AccountRecoveryInput input;
    input.generation = registration.escrow.generation;
    input.kdfVersion = registration.escrow.kdfVersion;
    input.publicKey = registration.escrow.publicKey;
    input.nonce = registration.escrow.nonce;
    input.blob = registration.escrow.blob;
    input.salt = registration.escrow.salt;
    input.secret = SensitiveBytes(recoverySecret());
    input.accountId = kUserId;
    return input;
}

void CeremonyTest::SetUp() {
    inbox::AccountRuntimeTest::SetUp();
    if (HasFatalFailure()) return;
    // Binds the database to kProfile, so a ceremony of another profile meets a foreign scope.
    ASSERT_EQ(store_->accountTransaction(kProfile, [](AccountSecurityTransaction&) { return true; }),
              AccountSecurityStatus::ok);
}

void CeremonyTest::seedBootstrap(const AccountBootstrap& bootstrap) {
    ASSERT_EQ(committed([&](AccountSecurityTransaction& tx) { return tx.saveBootstrap(bootstrap); }),
              AccountSecurityStatus::ok);
}

std::optional<AccountBootstrap> CeremonyTest::storedBootstrap() {
    AccountBootstrap stored;
    const AccountSecurityStatus status =
        committed([&](AccountSecurityTransaction& tx) { return tx.loadBootstrap(stored); });
    if (status != AccountSecurityStatus::ok) return std::nullopt;
    return stored;
}

}  // namespace vesk::runtime::testing::ceremony
