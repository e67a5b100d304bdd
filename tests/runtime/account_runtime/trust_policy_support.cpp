#include "trust_policy_support.h"

#include "crypto/account/account_keys.h"
#include "crypto/capability_bundle.h"
#include "crypto_engine/crypto_core_handle.h"
#include "ports/account_bootstrap.h"

#include <algorithm>
#include <cstring>

namespace vesk::runtime::testing::trust_policy {
namespace {

// The account key pairs of a master whose bytes are seed, seed + 1, ...; wiped on release.
struct DerivedKeys {
    crypto::AccountKeyPairs pairs{};
    explicit DerivedKeys(std::uint8_t seed) {
        std::array<std::uint8_t, crypto::kAccountMasterLength> master{};
        for (std::size_t i = 0; i < master.size(); ++i) master[i] = static_cast<std::uint8_t>(seed + i);
        const CryptoCoreHandle handle;
        pairs = crypto::accountKeysDerive(handle.context(), {master.data(), master.size()});
        EXPECT_EQ(pairs.status, crypto::kCryptoOk);
    }
    DerivedKeys(const DerivedKeys&) = delete;
    DerivedKeys& operator=(const DerivedKeys&) = delete;
    ~DerivedKeys() { crypto::accountKeysWipe(&pairs); }
};

crypto::CapabilityBundle signedBundle(const DerivedKeys& keys, std::uint32_t generation, const std::string& userId,
                                      const std::string& securityId) {
    crypto::CapabilityBundle bundle{};
    std::strncpy(bundle.subjectUserId, userId.c_str(), sizeof bundle.subjectUserId - 1);
    std::strncpy(bundle.subjectSecurityAccountId, securityId.c_str(), sizeof bundle.subjectSecurityAccountId - 1);
    std::memcpy(bundle.scheme, "vesk-account-v2", 15);
    bundle.cryptoVersion = 2;
    bundle.generation = static_cast<std::int32_t>(generation);
    std::memcpy(bundle.encryptionPublicKey, keys.pairs.encryption.publicKey, sizeof bundle.encryptionPublicKey);
    std::memcpy(bundle.signingPublicKey, keys.pairs.signing.publicKey, sizeof bundle.signingPublicKey);
    const CryptoCoreHandle handle;
    EXPECT_EQ(crypto::capabilityBundleSign(handle.context(), &bundle,
                                           {keys.pairs.signing.privateKey, crypto::kAccountPrivateKeyLength}),
              crypto::kCryptoOk);
    return bundle;
}

Published publish(const crypto::CapabilityBundle& bundle) {
    Published out;
    out.generation = static_cast<std::uint32_t>(bundle.generation);
    char text[crypto::kCapabilityBundleTextCapacity] = {};
    std::size_t length = 0;
    EXPECT_EQ(crypto::capabilityBundleWrite(&bundle, text, &length), crypto::kCryptoOk);
    out.bundle.assign(text, length);
    std::ranges::copy(bundle.encryptionPublicKey, out.encryption.begin());
    std::ranges::copy(bundle.signingPublicKey, out.signing.begin());
    return out;
}

SensitiveBytes bytesOf(const PublicKey& key) { return SensitiveBytes(std::vector<std::uint8_t>(key.begin(), key.end())); }

}  // namespace

Published published(std::uint8_t seed, std::uint32_t generation, const std::string& userId,
                    const std::string& securityId) {
    const DerivedKeys keys(seed);
    return publish(signedBundle(keys, generation, userId, securityId));
}

Published forged(std::uint8_t seed, std::uint8_t signerSeed, std::uint32_t generation) {
    const DerivedKeys keys(seed);
    const DerivedKeys signer(signerSeed);
    crypto::CapabilityBundle bundle = signedBundle(keys, generation, kPeerUserId, kPeerSecurityId);
    const crypto::CapabilityBundle other = signedBundle(signer, generation, kPeerUserId, kPeerSecurityId);
    std::memcpy(bundle.signature, other.signature, sizeof bundle.signature);
    bundle.signatureLength = other.signatureLength;
    return publish(bundle);
}

AccountTrustCommand command(Action action, const Published& key, std::uint64_t expectedRevision,
                            const std::string& userId, const std::string& securityId) {
    AccountTrustCommand c;
    c.action = action;
    c.subjectUserId = userId;
    c.subjectSecurityAccountId = securityId;
    c.capabilityBundle = key.bundle;
    c.generation = key.generation;
    c.expectedRevision = expectedRevision;
    c.encryptionPublicKey = key.encryption;
    c.signingPublicKey = key.signing;
    return c;
}

AccountTrustCommand dismissal(std::uint32_t notice, std::uint64_t expectedRevision) {
    AccountTrustCommand c;
    c.action = Action::dismissNotice;
    c.subjectUserId = kPeerUserId;
    c.subjectSecurityAccountId = kPeerSecurityId;
    c.generation = notice;
    c.expectedRevision = expectedRevision;
    return c;
}

AccountSecurityKey storedKey(const Published& key, AccountKeyState state) {
    return AccountSecurityKey{static_cast<std::int32_t>(key.generation), bytesOf(key.encryption), bytesOf(key.signing),
                              state};
}

void TrustPolicyTest::SetUp() {
    inbox::InboxDatabaseTest::SetUp();
    if (HasFatalFailure() || !bootstrapMode_) return;
    AccountBootstrap own;
    own.userId = kOwnUserId;
    own.securityId = kOwnSecurityId;
    own.mode = *bootstrapMode_;
    ASSERT_EQ(committed([&](AccountSecurityTransaction& tx) { return tx.saveBootstrap(own); }), Status::ok);
}

AccountSecurityResult TrustPolicyTest::decide(AccountTrustCommand command) {
    if (command.expectedRevision == kCurrent) {
        const std::optional<AccountTrustSnapshot> current = stored(command.subjectSecurityAccountId);
        command.expectedRevision = current ? static_cast<std::uint64_t>(current->revision) : 0;
    }
    AccountSecurityResult result;
    const Status ran = run([&](AccountSecurityTransaction& tx) {
        result = decideAccountTrust(tx, command);
        return result.status != Status::unavailable;
    });
    EXPECT_EQ(ran, result.status == Status::unavailable ? Status::rolledBack : Status::ok);
    return result;
}

void TrustPolicyTest::play(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::string& securityId = step.command.subjectSecurityAccountId;
        const std::optional<AccountTrustSnapshot> before = stored(securityId);
        const std::int64_t changesBefore = totalChanges();
        const AccountSecurityResult result = decide(step.command);
        const std::optional<AccountTrustSnapshot> after = stored(securityId);

        EXPECT_EQ(result.status, step.status);
        EXPECT_EQ(result.reason, step.reason);
        EXPECT_EQ(totalChanges() != changesBefore, step.write != Write::none);
        const std::int64_t revisionBefore = before ? before->revision : 0;
        const std::int64_t revisionAfter = after ? after->revision : 0;
        EXPECT_EQ(revisionAfter, revisionBefore + (step.write == Write::next ? 1 : 0));
        if (step.write != Write::none) {
            EXPECT_TRUE(result.trust.has_value());
        }
        if (result.trust) {
            ASSERT_TRUE(after.has_value());
            expectSameSnapshot(*result.trust, *after);
        }
    }
}

std::optional<AccountTrustSnapshot> TrustPolicyTest::stored(const std::string& securityId) {
    AccountTrustSnapshot snapshot;
    const Status loaded = committed([&](AccountSecurityTransaction& tx) { return tx.loadTrust(securityId, snapshot); });
    if (loaded != Status::ok) return std::nullopt;
    return snapshot;
}

void TrustPolicyTest::save(const AccountTrustSnapshot& snapshot) {
    EXPECT_EQ(committed([&](AccountSecurityTransaction& tx) { return tx.saveTrust(snapshot); }), Status::ok);
}

}  // namespace vesk::runtime::testing::trust_policy
