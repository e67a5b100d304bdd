// The person's trust commands and the security query over a real store, as one table: each case
// stores the device's row and one binding, runs its commands in order, and checks every answer,
// the row afterwards and the binding's block.
#include "core/enum_number.h"
#include "direct_services_fixture.h"

#include <gtest/gtest.h>
#include "runtime/support/test_parties.h"

#include <functional>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using Trust = RemoteIdentityTrustState;
using TrustStatus = RemoteIdentityTrustStatus;
using parties::kSenderDeviceId;
using parties::kSenderSecurityId;

// Gives each test a trust row at revision 3 with "key-a" and one active binding with the same key
// and revision. seen(3) therefore matches the row until a command changes it.
struct Commands : DirectServices {
    explicit Commands(Trust state) {
        storeTrust(kSenderDeviceId, "key-a", state, 3);
        // The binding starts active and without a block reason, which the table reads as "0/0". A
        // block after a command is then the work of that command.
        EXPECT_EQ(store().insertSessionIdentityBinding({"session-1", kSenderSecurityId, kSenderDeviceId, "key-a", 3,
                                                        SessionBindingState::active, BindingBlockReason::none}),
                  BindingInsert::inserted);
        // A party with a different identity key, from which the reset bundles are made. A reset to
        // the key already stored is refused, so "key-a" could not serve here.
        next = crypto::test::makeParty(context(), "next", 0);
    }
    // The keys and the signature come from the same party and belong together. The bad signature
    // case exchanges the signed prekey alone, and the bundle is then rejected. The device has to
    // be the one named in the expectation.
    RemoteIdentityResetBundle bundle() const {
        return {kSenderSecurityId, kSenderDeviceId, next.identity.publicKey, next.signedPrekey.publicKey,
                next.signature, 1, 0, {}};
    }
    crypto::test::Party next;
};

// What the caller believes the row to be. A command is refused as stale when either the key or the
// revision differs from the row, except for the repeats shown in the table.
RemoteIdentityExpectation seen(std::uint64_t revision, std::string key = "key-a") {
    return {kSenderSecurityId, kSenderDeviceId, std::move(key), revision};
}

// Puts status, reason and revision into one text: a command that was applied and lifted the row to
// 4 reads "0 @4", as an empty reason is left out. The answers with status 5 or 6 end in "@1"
// although the row is at 3, so their number is not the row's revision.
std::string saidTrust(const RemoteIdentityTrustResult& result) {
    std::string text = std::to_string(numberOf(result.status));
    if (!result.reason.empty()) text += " " + result.reason;
    return text + " @" + std::to_string(result.identity.revision);
}

// Besides the answers, the test checks that a refused command leaves both row and binding alone,
// and that revoking or resetting blocks the binding while verifying does not.
TEST(RemoteIdentityTrustCommands, CommandsActOnlyOnTheRowTheCallerSaw) {
    using Run = std::function<RemoteIdentityTrustResult(Commands&)>;
    // Each lambda has a type of its own, so it is wrapped in Run to fit into the vectors of the
    // table.
    const auto verify = [](std::uint64_t revision) { return Run([=](Commands& t) { return t.commands.verify(seen(revision)); }); };
    // A revocation goes through transition and takes just the expectation: the row ends in state
    // 2.
    const auto revoke = [](std::uint64_t revision, std::string key = "key-a") {
        return Run([=](Commands& t) { return t.commands.transition(seen(revision, key)); });
    };
    // The bundle is built when the run executes, because its keys belong to the fixture of that
    // case. change then spoils one field of it.
    const auto reset = [](std::uint64_t revision, std::function<void(RemoteIdentityResetBundle&, Commands&)> change = {}) {
        return Run([=](Commands& t) {
            RemoteIdentityResetBundle bundle = t.bundle();
            // Calling an empty std::function throws, and most cases that reset a row normally pass
            // none.
            if (change) change(bundle, t);
            return t.commands.reset(seen(revision), bundle);
        });
    };
    struct Case {
        const char* name;
        Trust state;
        std::vector<Run> runs;
        // Must hold one answer for each run, because the loop indexes both with the same number.
        std::vector<std::string> answers;
        std::string row;      // state/revision afterwards
        std::string binding;  // state/reason afterwards
    };
    // In "verify twice" the first verify(3) lifts the row from 3 to 4, the second is stale against
    // 4, and verify(4) answers 1 because nothing is left to do. Repeating a revoke or reset with
    // revision 3 is not stale but also answers 1, so a caller who lost the answer can send the
    // same command again. The binding ends with reason 3 after a revocation and reason 2 after a
    // reset.
    const std::vector<Case> cases = {
        {"verify a pending device", Trust::pendingVerification, {verify(3)}, {"0 @4"}, "1/4", "0/0"},
        {"verify twice", Trust::unverified, {verify(3), verify(3), verify(4)},
         {"0 @4", "3 remote_identity_expectation_stale @4", "1 @4"}, "1/4", "0/0"},
        {"verify a revoked row", Trust::revoked, {verify(3)}, {"4 remote_identity_verify_transition_invalid @3"},
         "2/3", "0/0"},
        {"revoke with a stale key", Trust::verified, {revoke(3, "key-b")},
         {"3 remote_identity_expectation_stale @3"}, "1/3", "0/0"},
        {"revoke, then repeat after a lost answer", Trust::verified, {revoke(3), revoke(3)}, {"0 @4", "1 @4"}, "2/4",
         "1/3"},
        {"reset with the same key", Trust::unverified,
         {reset(3, [](RemoteIdentityResetBundle& b, Commands&) { b.identityPublicKey = "key-a"; })},
         {"5 remote_identity_reset_invalid @1"}, "0/3", "0/0"},
        {"reset naming another device", Trust::unverified,
         {reset(3, [](RemoteIdentityResetBundle& b, Commands&) { b.remoteDeviceId = "other"; })},
         {"5 remote_identity_reset_invalid @1"}, "0/3", "0/0"},
        {"reset with a bad signature", Trust::unverified,
         {reset(3, [](RemoteIdentityResetBundle& b, Commands& t) {
             // The one-time prekey is a real public key, but the signature was not made for it.
             // The bundle is therefore rejected for its signature and not for a malformed key.
             b.signedPrekeyPublic = t.next.oneTimePrekey.publicKey;
         })},
         {"6 remote_identity_reset_bundle_rejected @1"}, "0/3", "0/0"},
        {"reset a revoked row, then repeat", Trust::revoked, {reset(3), reset(3)}, {"0 @4", "1 @4"}, "0/4", "1/2"},
        {"an expectation of another revision", Trust::unverified, {verify(9)}, {"3 remote_identity_expectation_stale @3"}, "0/3", "0/0"},
        {"invalid expectation", Trust::unverified, {verify(0)}, {"5 remote_identity_expectation_invalid @1"}, "0/3",
         "0/0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Commands test(c.state);
        // The runs share one fixture and go in order, since each answer depends on the revision
        // the run before it left behind.
        for (std::size_t i = 0; i < c.runs.size(); ++i)
            EXPECT_EQ(saidTrust(c.runs[i](test)), c.answers[i]) << "run " << i;
        const RemoteIdentityRecord row = test.trustOf(kSenderDeviceId);
        EXPECT_EQ(std::to_string(numberOf(row.state)) + "/" + std::to_string(row.revision), c.row);
        const SessionIdentityBindingLoadResult binding = test.store().loadSessionIdentityBinding("session-1");
        // A blocked binding stays in the store. ASSERT protects the reads through the optional
        // below.
        ASSERT_TRUE(binding.binding);
        EXPECT_EQ(std::to_string(numberOf(binding.binding->state)) + "/" +
                      std::to_string(numberOf(binding.binding->blockReason)),
                  c.binding);
        // Each command has to let go of its device lock on refusal as well as on success. An entry
        // left here would mean that a lock is still held or awaited.
        EXPECT_EQ(test.locks.size(), 0u);
    }
}

// Covers what the table does not read: the key stored by a reset, and a command for a device that
// has no row.
TEST(RemoteIdentityTrustCommands, ResetStoresTheNewKeyAndAMissingRowIsNotFound) {
    Commands test(Trust::verified);
    ASSERT_EQ(test.commands.reset(seen(3), test.bundle()).status, TrustStatus::trustApplied);
    EXPECT_EQ(test.trustOf(kSenderDeviceId).identityPublicKey, test.next.identity.publicKey);
    // The expectation is well formed, with a key and revision 1, so the answer is not found.
    // Revision 0 would be refused as invalid, as in the table.
    const RemoteIdentityTrustResult missing = test.commands.verify({kSenderSecurityId, "other", "key", 1});
    EXPECT_EQ(missing.status, TrustStatus::trustNotFound);
    EXPECT_EQ(missing.reason, "remote_identity_not_found");
}

// Separates three answers: a row that is found, a valid question without a row, and a question
// that is malformed.
TEST(RemoteIdentitySecurityQuery, AnswersASnapshotOfTheRow) {
    Commands test(Trust::verified);
    const RemoteIdentitySecurityResult found = test.query.query(kSenderSecurityId, kSenderDeviceId);
    ASSERT_EQ(found.status, RemoteIdentitySecurityStatus::identityFound);
    ASSERT_TRUE(found.identity);
    EXPECT_EQ(found.identity->identityPublicKey, "key-a");
    // The revision is the one the fixture stored, so asking does not change it.
    EXPECT_EQ(found.identity->revision, 3u);
    EXPECT_EQ(found.identity->state, numberOf(Trust::verified));
    const RemoteIdentitySecurityResult none = test.query.query(kSenderSecurityId, "other");
    EXPECT_EQ(none.status, RemoteIdentitySecurityStatus::identityNotFound);
    EXPECT_EQ(none.reason, "remote_identity_not_found");
    // The device is known, but a user number with a leading zero is refused as invalid and not
    // reported as not found.
    const RemoteIdentitySecurityResult invalid = test.query.query("0123", kSenderDeviceId);
    EXPECT_EQ(invalid.status, RemoteIdentitySecurityStatus::securityQueryInvalid);
    EXPECT_EQ(invalid.reason, "remote_identity_security_query_invalid");
    EXPECT_FALSE(invalid.identity);
}

}  // namespace
}  // namespace vesk::runtime::testing
