#include "ceremony_test_support.h"

#include "crypto_engine/crypto_core_handle.h"
#include "runtime/support/test_parties.h"

#include <cstring>
#include <utility>

namespace vesk::runtime::testing::ceremony {

Bytes masterOf(std::uint8_t seed) {
    Bytes master(32);
    for (std::size_t i = 0; i < master.size(); ++i) master[i] = static_cast<std::uint8_t>(seed + 7 * i);
    return master;
}

Bytes recoverySecret() { return {0x52, 0x45, 0x43, 0x4f, 0x56, 0x45, 0x52, 0x59, 0x31, 0x30}; }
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

std::string bundleText(const Bytes& encryptionMaster, const Bytes& signingMaster, const Bytes& signer,
                       const char* securityId, std::int32_t generation) {
    const parties::DerivedKeys& signerKeys = parties::keysOf(signer);
    crypto::CapabilityBundle bundle = parties::bundleOf(kUserId, securityId, generation,
                                                        publicKeysOf(encryptionMaster).encryption,
                                                        signerKeys.signingPublicKey());
    parties::signBundle(bundle, signerKeys);
    const PublicKeys signing = publicKeysOf(signingMaster);
    std::memcpy(bundle.signingPublicKey, signing.signing.data(), crypto::kP256PublicKeyLength);
    return parties::bundleText(bundle);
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
