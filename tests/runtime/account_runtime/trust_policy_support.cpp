/*
 * Builds signed capability bundles and trust commands from small seeds, and runs the commands
 * against a real store. A seed gives the keys, `publish` turns their bundle into a `Published`,
 * and `command` copies that into the request, so bundle text, generation and raw keys agree unless
 * a test alters them. `play` passes each step to `decide`, which runs the policy in one
 * transaction, and compares the stored record before and after. Steps share the database, so their
 * order matters.
 */
#include "trust_policy_support.h"

#include "runtime/support/test_parties.h"

#include "ports/account_bootstrap.h"

#include <algorithm>
#include <cstring>

namespace vesk::runtime::testing::trust_policy {
namespace {

using parties::DerivedKeys;
using parties::signedBundle;

const DerivedKeys& keysOfSeed(std::uint8_t seed) { return parties::keysOf(parties::masterOf(seed)); }

// The separate key fields are copied from the same bundle that is written as text, so the two
// cannot disagree. The target arrays have a fixed size, which the bundle's keys must not exceed.
Published publish(const crypto::CapabilityBundle& bundle) {
    Published out;
    out.generation = static_cast<std::uint32_t>(bundle.generation);
    out.bundle = parties::bundleText(bundle);
    std::ranges::copy(bundle.encryptionPublicKey, out.encryption.begin());
    std::ranges::copy(bundle.signingPublicKey, out.signing.begin());
    return out;
}

SensitiveBytes bytesOf(const PublicKey& key) { return SensitiveBytes(std::vector<std::uint8_t>(key.begin(), key.end())); }

}  // namespace

Published published(std::uint8_t seed, std::uint32_t generation, const std::string& userId,
                    const std::string& securityId) {
    const DerivedKeys& keys = keysOfSeed(seed);
    return publish(signedBundle(keys, userId, securityId, static_cast<std::int32_t>(generation)));
}

Published forged(std::uint8_t seed, std::uint8_t signerSeed, std::uint32_t generation) {
    const DerivedKeys& keys = keysOfSeed(seed);
    const DerivedKeys& signer = keysOfSeed(signerSeed);
    const auto subjectGeneration = static_cast<std::int32_t>(generation);
    // Both bundles name the same subject and generation and differ only in their keys. Moving the
    // signature across leaves a well-formed bundle whose signature was made over other content;
    // with equal seeds nothing would be forged.
    crypto::CapabilityBundle bundle = signedBundle(keys, kPeerUserId, kPeerSecurityId, subjectGeneration);
    const crypto::CapabilityBundle other = signedBundle(signer, kPeerUserId, kPeerSecurityId, subjectGeneration);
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
    // The generation field carries the notice to dismiss; bundle and keys stay unset.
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
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before the store is used.
    if (HasFatalFailure() || !bootstrapMode_) return;
    AccountBootstrap own;
    own.userId = kOwnUserId;
    own.securityId = kOwnSecurityId;
    own.mode = *bootstrapMode_;
    ASSERT_EQ(committed([&](AccountSecurityTransaction& tx) { return tx.saveBootstrap(own); }), Status::ok);
}

AccountSecurityResult TrustPolicyTest::decide(AccountTrustCommand command) {
    // The placeholder is resolved in a transaction of its own before the decision starts. With
    // revision 3 stored the command sends 3; without a record it sends 0.
    if (command.expectedRevision == kCurrent) {
        const std::optional<AccountTrustSnapshot> current = stored(command.subjectSecurityAccountId);
        command.expectedRevision = current ? static_cast<std::uint64_t>(current->revision) : 0;
    }
    AccountSecurityResult result;
    const Status ran = run([&](AccountSecurityTransaction& tx) {
        result = decideAccountTrust(tx, command);
        // Returning false rolls back. Only `unavailable` does so; a refused command still commits,
        // and `play` checks separately that it wrote nothing.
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
        // With revision 3 stored, `next` must give 4 and both `none` and `inPlace` must leave 3. A
        // first record goes from 0 to 1.
        EXPECT_EQ(revisionAfter, revisionBefore + (step.write == Write::next ? 1 : 0));
        if (step.write != Write::none) {
            EXPECT_TRUE(result.trust.has_value());
        }
        // A refusal may return a record too, and then it has to match the stored one just as after
        // a write.
        if (result.trust) {
            ASSERT_TRUE(after.has_value());
            expectSameSnapshot(*result.trust, *after);
        }
    }
}

std::optional<AccountTrustSnapshot> TrustPolicyTest::stored(const std::string& securityId) {
    AccountTrustSnapshot snapshot;
    const Status loaded = committed([&](AccountSecurityTransaction& tx) { return tx.loadTrust(securityId, snapshot); });
    // A failed load and an absent record both come back as nullopt.
    if (loaded != Status::ok) return std::nullopt;
    return snapshot;
}

void TrustPolicyTest::save(const AccountTrustSnapshot& snapshot) {
    EXPECT_EQ(committed([&](AccountSecurityTransaction& tx) { return tx.saveTrust(snapshot); }), Status::ok);
}

}  // namespace vesk::runtime::testing::trust_policy
