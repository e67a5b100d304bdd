// Trust decisions on the records of other accounts, run against the real store and real bundles:
// which commands create a record, the refusals before any record is read, the pending candidate,
// acceptance, server bindings with their key-change notice, revocation, stale revisions and the
// limits. Every step checks that the revision rises by one per write and never on a refusal.
#include "trust_policy_support.h"

#include "runtime/account/outbound_test_records.h"
#include "runtime/store/account/account_store_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime::testing::trust_policy {
namespace {

// The seed stands for the key material in these tests. Two published bundles with one seed carry
// the same keys even at different generations, as in the bind of kB at 3 and then 4, while two
// seeds at one generation give a key conflict.
constexpr std::uint8_t kA = 0x10;
constexpr std::uint8_t kB = 0x20;
constexpr std::uint8_t kC = 0x30;
constexpr std::uint8_t kOwn = 0x70;

// Reason expected from a step that writes through the normal transition. A dismissal is the
// exception: it writes too, but reports its own reason.
const char* const kCommitted = "trust transition committed by caller";

// Value initialisation gives 0, which the consistency rules below reject as a key state, so this
// marker cannot be mistaken for the state of a stored key.
constexpr AccountKeyState kNoKey{};  // 0: no key of the generation
constexpr auto kAccepted = AccountKeyState::accepted;
constexpr auto kConfirmed = AccountKeyState::confirmed;
constexpr auto kRevoked = AccountKeyState::revoked;

// Looks only at the accepted list, not at pendingKey, so a generation that is merely a candidate
// also comes back as kNoKey. The first match wins, which is enough because a consistent record has
// one key per generation.
AccountKeyState keyState(const AccountTrustSnapshot& record, std::int32_t generation) {
    for (const AccountSecurityKey& key : record.keys) {
        if (key.generation == generation) return key.state;
    }
    return kNoKey;
}

// Keeps the order of the record, so comparing the result with a literal list checks the sorting as
// well as the contents.
std::vector<std::int32_t> generations(const AccountTrustSnapshot& record) {
    std::vector<std::int32_t> out;
    for (const AccountSecurityKey& key : record.keys) out.push_back(key.generation);
    return out;
}

// Each case runs against an account with no record. An absent record is treated as revision 0:
// accept, bindServer and revokeAccount conflict at any other number tried here, while observe does
// not look at the number. Reaccept, revokeSigner and dismissNotice need an existing record and
// conflict even at 0.
TEST_F(TrustPolicyTest, CreatesRecordsOnlyForTheActionsThatMay) {
    struct Case {
        std::string name;
        Action action;
        std::uint64_t expectedRevision;
        Status status;
        std::string reason;
        AccountKeyState keyState;  // of the created generation 3; kNoKey for none
        // Expected noticeBaseline. Only a bind moves it, here to the bound generation 3;
        // syncServer stores the same key and leaves it at 0.
        std::uint32_t baseline;
        bool revoked;
    };
    const Case cases[] = {
        {"observe under mode 1", Action::observe, 0, Status::ok, kCommitted, kAccepted, 0, false},
        {"observe ignores the revision", Action::observe, 4, Status::ok, kCommitted, kAccepted, 0, false},
        {"accept", Action::accept, 0, Status::ok, kCommitted, kAccepted, 0, false},
        {"confirm", Action::confirm, 0, Status::ok, kCommitted, kConfirmed, 0, false},
        {"bindServer sets the baseline", Action::bindServer, 0, Status::ok, kCommitted, kAccepted, 3, false},
        {"syncServer", Action::syncServer, 0, Status::ok, kCommitted, kAccepted, 0, false},
        {"revokeAccount leaves a revoked shell", Action::revokeAccount, 0, Status::ok, kCommitted, kNoKey, 0, true},
        {"revokeAccount at a revision", Action::revokeAccount, 1, Status::conflict, "absent trust snapshot", kNoKey, 0,
         false},
        {"accept at a revision", Action::accept, 1, Status::conflict, "absent trust snapshot", kNoKey, 0, false},
        {"bindServer at a revision", Action::bindServer, 2, Status::conflict, "absent trust snapshot", kNoKey, 0,
         false},
        {"reaccept", Action::reaccept, 0, Status::conflict, "absent trust snapshot", kNoKey, 0, false},
        {"revokeSigner", Action::revokeSigner, 0, Status::conflict, "absent trust snapshot", kNoKey, 0, false},
        {"dismissNotice", Action::dismissNotice, 0, Status::conflict, "absent trust snapshot", kNoKey, 0, false},
    };
    std::uint64_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts up for refused cases too, so no case meets the record of an earlier one. Case 1
        // uses security id 5001 and case 13 uses 5013.
        ++number;
        const std::string userId = outbound::numberedUuid('b', number);
        const std::string securityId = std::to_string(5000 + number);
        // In this table a write happens exactly when the status is ok. That does not hold for the
        // policy in general: a refused observe can still store a candidate, and an ok observe can
        // leave the record alone.
        const bool writes = c.status == Status::ok;
        play({{c.name, command(c.action, published(kA, 3, userId, securityId), c.expectedRevision, userId, securityId),
               c.status, c.reason, writes ? Write::next : Write::none}});
        const std::optional<AccountTrustSnapshot> record = stored(securityId);
        ASSERT_EQ(record.has_value(), writes);
        // The conflict cases stop here, since there is no record to dereference below.
        if (!writes) continue;
        EXPECT_EQ(record->userId, userId);
        // A new record starts at 1 whatever the command expected, including the observe that
        // passed 4.
        EXPECT_EQ(record->revision, 1);
        EXPECT_EQ(record->revoked, c.revoked);
        EXPECT_EQ(record->noticeBaseline, c.baseline);
        // The revoked shell is the one written record without a key, so its high water stays 0.
        // The others hold generation 3 and nothing else.
        EXPECT_EQ(record->highWater, c.keyState == kNoKey ? 0u : 3u);
        EXPECT_EQ(keyState(*record, 3), c.keyState);
        EXPECT_EQ(record->keys.size(), c.keyState == kNoKey ? 0u : 1u);
    }

    // The store keeps one security account per user: the save is refused and its status kept.
    const std::string taken = outbound::numberedUuid('b', 1);
    // User 1 was bound to security account 5001 by the first case above, so this step depends on
    // that loop having run. The new account 6001 has no record of its own, and the conflict comes
    // from the save rather than from the trust rules.
    play({{"user id bound to another account", command(Action::accept, published(kA, 3, taken, "6001"), 0, taken, "6001"),
           Status::conflict, "trust write failed", Write::none}});
}

// Under the ordinary fixture the first observe accepts an unknown account by itself. Here it must
// write nothing, not even a candidate, until an explicit accept has created the record. After
// that, observe of the same generation behaves as usual.
TEST_F(RecoveringTrustPolicyTest, ObserveOfAnUnknownAccountNeedsExplicitAcceptance) {
    play({
        {"observe", command(Action::observe, published(kA, 3)), Status::refused,
         "recovery requires explicit acceptance", Write::none},
        {"accept", command(Action::accept, published(kA, 3)), Status::ok, kCommitted, Write::next},
        {"observe after acceptance", command(Action::observe, published(kA, 3)), Status::ok,
         "accepted snapshot observed", Write::none},
    });
}

// Uses accept because that action would otherwise create the record, so the refusal can only come
// from the bootstrap check.
TEST_F(UnbootstrappedTrustPolicyTest, EveryCommandNeedsTheOwnBootstrap) {
    play({{"accept", command(Action::accept, published(kA, 3)), Status::refused, "bootstrap unavailable", Write::none}});
}

// Most cases take a command that would create a record and spoil one part of it, so the reason
// shows which check answered. None of the refusals may write. The last step is the counterpart: an
// explicit accept is the way in for the own account, where observe, bind and sync are turned away.
TEST_F(TrustPolicyTest, RefusesBadIdentityActionBundleAndOwnAccountBeforeReadingTrust) {
    // Takes the command by value, so the shared accept command stays intact for the following
    // cases.
    const auto with = [](AccountTrustCommand c, const std::function<void(AccountTrustCommand&)>& change) {
        change(c);
        return c;
    };
    const AccountTrustCommand accept = command(Action::accept, published(kA, 3), 0);
    const Published own = published(kOwn, 2, kOwnUserId, kOwnSecurityId);
    // A bundle issued for security id 1002. Put into a command for the usual peer, it makes the
    // two subjects disagree, which is reported as a conflict before the keys matter.
    const Published otherSubject = published(kA, 3, kPeerUserId, "1002");
    // The identity cases sit on the edges of the accepted text form. For example
    // 9223372036854775808 is one more than the largest signed 64-bit number, and 01001 has the
    // right value but not the canonical spelling.
    play({
        {"upper-case user id", with(accept, [](auto& c) { c.subjectUserId = "B0000000-0000-4000-8000-00000000000B"; }),
         Status::invalid, "invalid account identity", Write::none},
        {"nil user id", with(accept, [](auto& c) { c.subjectUserId = "00000000-0000-0000-0000-000000000000"; }),
         Status::invalid, "invalid account identity", Write::none},
        {"leading zero", with(accept, [](auto& c) { c.subjectSecurityAccountId = "01001"; }), Status::invalid,
         "invalid account identity", Write::none},
        {"above the 64-bit range", with(accept, [](auto& c) { c.subjectSecurityAccountId = "9223372036854775808"; }),
         Status::invalid, "invalid account identity", Write::none},
        {"action 9", with(accept, [](auto& c) { c.action = static_cast<Action>(9); }), Status::invalid,
         "invalid trust action", Write::none},
        {"not a bundle", with(accept, [](auto& c) { c.capabilityBundle = "{}"; }), Status::invalid,
         "invalid capability bundle", Write::none},
        {"bundle of another account", with(accept, [&](auto& c) { c.capabilityBundle = otherSubject.bundle; }),
         Status::conflict, "capability subject mismatch", Write::none},
        {"bundle signed by another key", command(Action::accept, forged(kA, kB, 3), 0), Status::rejected,
         "capability proof rejected", Write::none},
        {"observe of a forged bundle", command(Action::observe, forged(kA, kB, 3), 0), Status::rejected,
         "capability proof rejected", Write::none},
        {"bind of another generation", with(command(Action::bindServer, published(kA, 3), 0), [](auto& c) {
             // The bundle still says 3, so the command and its bundle disagree. A bind reports
             // this as a server mismatch, while accept reports the same difference as an explicit
             // snapshot mismatch.
             c.generation = 4;
         }),
         Status::conflict, "server generation mismatch", Write::none},
        {"accept of another generation", with(accept, [](auto& c) { c.generation = 4; }), Status::conflict,
         "explicit snapshot mismatch", Write::none},
        {"accept of other keys", with(accept, [](auto& c) { c.signingPublicKey[9] ^= 1; }), Status::conflict,
         "explicit snapshot mismatch", Write::none},
        {"own user id, other security id", command(Action::accept, published(kOwn, 2, kOwnUserId, "1003"), 0,
                                                   kOwnUserId, "1003"),
         Status::conflict, "own account identity mismatch", Write::none},
        {"own security id, other user id", command(Action::accept, published(kOwn, 2, kPeerUserId, kOwnSecurityId), 0,
                                                   kPeerUserId, kOwnSecurityId),
         Status::conflict, "own account identity mismatch", Write::none},
        {"observe own", command(Action::observe, own, 0, kOwnUserId, kOwnSecurityId), Status::refused,
         "own capability requires local explicit authority", Write::none},
        {"bind own", command(Action::bindServer, own, 0, kOwnUserId, kOwnSecurityId), Status::refused,
         "own capability requires local master", Write::none},
        {"sync own", command(Action::syncServer, own, 0, kOwnUserId, kOwnSecurityId), Status::refused,
         "own capability requires local master", Write::none},
        {"accept own", command(Action::accept, own, 0, kOwnUserId, kOwnSecurityId), Status::ok, kCommitted,
         Write::next},
    });
}

// Only two of these steps write: the first observe, which accepts generation 2, and the first
// sight of generation 4, which fills the single pending slot. Storing the candidate still returns
// refused, so a caller must not read refused as meaning that nothing changed.
TEST_F(TrustPolicyTest, ObserveKeepsANewGenerationPendingUntilAccepted) {
    play({
        {"first observe accepts", command(Action::observe, published(kA, 2)), Status::ok, kCommitted, Write::next},
        {"same generation", command(Action::observe, published(kA, 2)), Status::ok, "accepted snapshot observed",
         Write::none},
        {"accepted generation, other keys", command(Action::observe, published(kB, 2)), Status::conflict,
         "accepted generation key conflict", Write::none},
        {"older generation", command(Action::observe, published(kA, 1)), Status::conflict,
         "unaccepted historical generation", Write::none},
        {"newer generation", command(Action::observe, published(kB, 4)), Status::refused,
         "candidate persisted pending acceptance", Write::next},
        {"newer generation again", command(Action::observe, published(kB, 4)), Status::refused,
         "candidate awaits acceptance", Write::none},
        {"pending generation, other keys", command(Action::observe, published(kC, 4)), Status::conflict,
         "pending generation key conflict", Write::none},
        {"another newer generation", command(Action::observe, published(kC, 5)), Status::refused,
         "pending slot occupied", Write::none},
    });
    const std::optional<AccountTrustSnapshot> record = stored();
    ASSERT_TRUE(record.has_value());
    // The candidate stays out of the accepted list and does not raise the high water, so 4 gains
    // no trust from being seen.
    EXPECT_EQ(generations(*record), std::vector<std::int32_t>{2});
    EXPECT_EQ(record->highWater, 2u);
    ASSERT_TRUE(record->pendingKey.has_value());
    // Generation 5 arrived while the slot was taken and did not replace 4, although it is newer.
    EXPECT_EQ(record->pendingKey->generation, 4);
}

// The high water moves from 2 to 5 to 7. A generation that is not in the list must lie above it: 1
// is refused while it stands at 2, and 4 is refused once 5 is accepted, even though 4 was never
// seen before.
TEST_F(TrustPolicyTest, AcceptAppendsOnlyAboveTheHighWaterAndClearsThePendingCandidate) {
    play({
        {"accept creates", command(Action::accept, published(kA, 2)), Status::ok, kCommitted, Write::next},
        {"observe a candidate", command(Action::observe, published(kB, 5)), Status::refused,
         "candidate persisted pending acceptance", Write::next},
        {"accept again still writes", command(Action::accept, published(kA, 2)), Status::ok, kCommitted, Write::next},
        {"confirm", command(Action::confirm, published(kA, 2)), Status::ok, kCommitted, Write::next},
        {"below the high water", command(Action::accept, published(kB, 1)), Status::conflict, "generation rollback",
         Write::none},
        {"accept the candidate", command(Action::accept, published(kB, 5)), Status::ok, kCommitted, Write::next},
        {"between accepted generations", command(Action::accept, published(kC, 4)), Status::conflict,
         "generation rollback", Write::none},
        {"confirm a newer one", command(Action::confirm, published(kC, 7)), Status::ok, kCommitted, Write::next},
    });
    const std::optional<AccountTrustSnapshot> record = stored();
    ASSERT_TRUE(record.has_value());
    // Gaps are allowed, so 3, 4 and 6 are simply absent.
    EXPECT_EQ(generations(*record), (std::vector<std::int32_t>{2, 5, 7}));
    // Generation 2 was accepted first and raised to confirmed by a later command. Generation 7
    // shows that confirm can also append a new key directly.
    EXPECT_EQ(keyState(*record, 2), kConfirmed);
    EXPECT_EQ(keyState(*record, 5), kAccepted);
    EXPECT_EQ(keyState(*record, 7), kConfirmed);
    EXPECT_EQ(record->highWater, 7u);
    // Accepting generation 5 moved it from the pending slot into the list.
    EXPECT_FALSE(record->pendingKey.has_value());
    // Six of the eight steps wrote, including the repeated accept of generation 2, which changes
    // the revision even though that key was already accepted. The two rollbacks added nothing.
    EXPECT_EQ(record->revision, 6);
}

// A bind moves the baseline forward and raises a notice when the keys differ from those at the old
// baseline. A sync stores a key without touching either number, which is why it may fill in a
// generation below the high water where a bind is a rollback.
TEST_F(TrustPolicyTest, ServerBindingsTrackKeyChangesForANotice) {
    play({
        {"first bind", command(Action::bindServer, published(kA, 2)), Status::ok, kCommitted, Write::next},
        {"same bind", command(Action::bindServer, published(kA, 2)), Status::ok, "server binding unchanged",
         Write::none},
        {"new generation, new keys", command(Action::bindServer, published(kB, 3)), Status::ok, kCommitted,
         Write::next},
        {"new generation, same keys", command(Action::bindServer, published(kB, 4)), Status::ok, kCommitted,
         Write::next},
        {"bind below the high water", command(Action::bindServer, published(kC, 1)), Status::conflict,
         "server binding rollback", Write::none},
        {"bind an older accepted one", command(Action::bindServer, published(kB, 3)), Status::conflict,
         "server binding rollback", Write::none},
        {"sync below the high water", command(Action::syncServer, published(kC, 1)), Status::ok, kCommitted,
         Write::next},
        {"same sync", command(Action::syncServer, published(kC, 1)), Status::ok, "server binding unchanged",
         Write::none},
    });
    std::optional<AccountTrustSnapshot> record = stored();
    ASSERT_TRUE(record.has_value());
    // Generation 1 was synced last but comes first, so the record is ordered by generation and not
    // by time of arrival.
    EXPECT_EQ(generations(*record), (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(record->highWater, 4u);
    // The bind of 4 moved the baseline although its keys match those of 3. The sync of 1
    // afterwards did not pull it back.
    EXPECT_EQ(record->noticeBaseline, 4u);
    // Stays at 3, the last generation whose keys changed: kA at 2 became kB at 3, and 4 kept kB.
    EXPECT_EQ(record->notice, 3u);

    // The record is at revision 4 here, after three binds and one sync, so a dismissal at 3 is
    // stale. A dismissal must name the current notice exactly and is written in place, so the
    // revision stays at 4 and the next transition makes it 5.
    play({
        {"notice 0", dismissal(0), Status::conflict, "stale notice", Write::none},
        {"not the notice", dismissal(2), Status::conflict, "stale notice", Write::none},
        {"stale revision", dismissal(3, 3), Status::conflict, "stale trust revision", Write::none},
        {"dismiss", dismissal(3), Status::ok, "notice dismissal", Write::inPlace},
        {"dismiss again", dismissal(3), Status::ok, "notice already dismissed", Write::none},
        // A pending candidate turns an otherwise unchanged bind into a write that drops it.
        {"observe a candidate", command(Action::observe, published(kA, 6)), Status::refused,
         "candidate persisted pending acceptance", Write::next},
        {"bind drops the candidate", command(Action::bindServer, published(kB, 4)), Status::ok, kCommitted,
         Write::next},
        {"observe it again", command(Action::observe, published(kA, 6)), Status::refused,
         "candidate persisted pending acceptance", Write::next},
        {"sync below the candidate keeps it", command(Action::syncServer, published(kC, 5)), Status::ok, kCommitted,
         Write::next},
    });
    record = stored();
    ASSERT_TRUE(record.has_value());
    // The dismissal survives the four later transitions, each of which writes the whole record
    // anew or at least raises its revision.
    EXPECT_EQ(record->dismissed, 3u);
    // Four writes before the dismissal and four after it: observe, bind, observe and sync. The
    // in-place dismissal does not count.
    EXPECT_EQ(record->revision, 8);
    // The candidate is generation 6 and the sync stored 5, so the candidate is still above the
    // high water and may stay.
    ASSERT_TRUE(record->pendingKey.has_value());

    // The baseline is still 4 with the keys of kB, since the syncs of 5 and 6 did not move it.
    // Binding 6 with kA is therefore a key change, even though 6 is already stored and confirmed.
    play({
        {"sync reaching the candidate drops it", command(Action::syncServer, published(kA, 6)), Status::ok, kCommitted,
         Write::next},
        {"confirm", command(Action::confirm, published(kA, 6)), Status::ok, kCommitted, Write::next},
        {"bind a confirmed generation with other keys than the baseline", command(Action::bindServer, published(kA, 6)),
         Status::ok, kCommitted, Write::next},
    });
    record = stored();
    ASSERT_TRUE(record.has_value());
    EXPECT_FALSE(record->pendingKey.has_value());
    EXPECT_EQ(record->highWater, 6u);
    EXPECT_EQ(record->noticeBaseline, 6u);
    // A new notice for generation 6. As dismissed is still 3, the earlier dismissal does not cover
    // it.
    EXPECT_EQ(record->notice, 6u);
    EXPECT_EQ(record->dismissed, 3u);
    // The bind took the confirmation back: a key confirmed before the change was noticed returns
    // to accepted and has to be confirmed again.
    EXPECT_EQ(keyState(*record, 6), kAccepted);
}

// Revocation works on two levels, a flag on the account and a state on each key. Reaccept names
// one generation, clears the account flag and restores that key alone, so the other keys need a
// reaccept of their own.
TEST_F(TrustPolicyTest, RevokeAccountRevokesEveryKeyAndReacceptRestoresOnlyTheNamedOne) {
    // Revocation is tried without a bundle: the command's own generation and public keys identify
    // the signer. This lets an account be revoked when no bundle is at hand.
    const auto shown = [](Action action, std::uint8_t seed, std::uint32_t generation) {
        AccountTrustCommand c = command(action, published(seed, generation));
        c.capabilityBundle.clear();
        return c;
    };
    // Observing the revoked generation 2 gives the same reason text as a successful observe, so
    // only the status tells the two apart. Once the whole account is revoked, even a new
    // generation such as 4 cannot come in by accept, and reaccept works only on a key that is
    // stored and revoked.
    play({
        {"accept 1", command(Action::accept, published(kA, 1)), Status::ok, kCommitted, Write::next},
        {"accept 2", command(Action::accept, published(kB, 2)), Status::ok, kCommitted, Write::next},
        {"confirm 3", command(Action::confirm, published(kC, 3)), Status::ok, kCommitted, Write::next},
        {"revoke a generation never accepted", shown(Action::revokeSigner, kA, 9), Status::conflict,
         "signer is not accepted", Write::none},
        {"revoke with other keys", shown(Action::revokeSigner, kA, 2), Status::conflict,
         "accepted generation key conflict", Write::none},
        {"revoke 2", shown(Action::revokeSigner, kB, 2), Status::ok, kCommitted, Write::next},
        {"observe a revoked generation", command(Action::observe, published(kB, 2)), Status::refused,
         "accepted snapshot observed", Write::none},
        {"accept a revoked generation", command(Action::accept, published(kB, 2)), Status::refused,
         "explicit reaccept required", Write::none},
        {"revoke the account", shown(Action::revokeAccount, kA, 1), Status::ok, kCommitted, Write::next},
        {"observe", command(Action::observe, published(kC, 3)), Status::refused, "account revoked", Write::none},
        {"accept a new generation", command(Action::accept, published(kA, 4)), Status::refused,
         "explicit reaccept required", Write::none},
        {"reaccept a generation never accepted", command(Action::reaccept, published(kA, 4)), Status::conflict,
         "no revoked accepted snapshot", Write::none},
        {"reaccept 1", command(Action::reaccept, published(kA, 1)), Status::ok, kCommitted, Write::next},
        {"reaccept 1 again", command(Action::reaccept, published(kA, 1)), Status::conflict,
         "no revoked accepted snapshot", Write::none},
    });
    std::optional<AccountTrustSnapshot> record = stored();
    ASSERT_TRUE(record.has_value());
    // One reaccept of generation 1 is enough to lift the account flag, although two keys are still
    // revoked.
    EXPECT_FALSE(record->revoked);
    EXPECT_EQ(keyState(*record, 1), kAccepted);
    EXPECT_EQ(keyState(*record, 2), kRevoked);
    // Was confirmed until the account was revoked, so account revocation overrides confirmation
    // too.
    EXPECT_EQ(keyState(*record, 3), kRevoked);

    // The account is no longer revoked at this point. Reaccept also works on a single revoked key
    // of an account in good standing.
    play({{"reaccept a revoked signer", command(Action::reaccept, published(kB, 2)), Status::ok, kCommitted,
           Write::next}});
    record = stored();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(keyState(*record, 2), kAccepted);
    EXPECT_EQ(keyState(*record, 3), kRevoked);
    // Seven writes: three keys added, one signer revoked, the account revoked and two keys
    // restored.
    EXPECT_EQ(record->revision, 7);
}

// Revoking an unknown account leaves a record without keys that blocks later trust by observe or
// accept. Without the shell, the next observe would create and accept the account.
TEST_F(TrustPolicyTest, RevokedShellIsRestoredOnlyByReaccept) {
    // Borrowed as a command for the usual peer at expected revision 0, which is what an absent
    // record needs. The action is then replaced.
    AccountTrustCommand revoke = dismissal(0, 0);
    revoke.action = Action::revokeAccount;
    play({
        {"revoke an unknown account", revoke, Status::ok, kCommitted, Write::next},
        {"observe", command(Action::observe, published(kA, 2)), Status::refused, "account revoked", Write::none},
        {"accept", command(Action::accept, published(kA, 2)), Status::refused, "explicit reaccept required",
         Write::none},
        {"reaccept", command(Action::reaccept, published(kA, 2)), Status::ok, kCommitted, Write::next},
    });
    // Reaccept appended generation 2 although it was never accepted before. With keys in the
    // record the same request is a conflict, as generation 4 was in the previous test; only the
    // empty shell takes a first key this way.
    const std::optional<AccountTrustSnapshot> record = stored();
    ASSERT_TRUE(record.has_value());
    EXPECT_FALSE(record->revoked);
    EXPECT_EQ(record->highWater, 2u);
    EXPECT_EQ(keyState(*record, 2), kAccepted);
}

// The two binds leave the record at revision 2 with notice 3. Every other action is then tried one
// below and one above, so the check must be for equality and not just for an old number.
TEST_F(TrustPolicyTest, EveryActionButObserveNeedsTheStoredRevision) {
    play({
        {"bind 2", command(Action::bindServer, published(kA, 2)), Status::ok, kCommitted, Write::next},
        {"bind 3", command(Action::bindServer, published(kB, 3)), Status::ok, kCommitted, Write::next},
    });
    std::vector<Step> steps;
    // The key that is bound and accepted now. Reaccept of it would fail for another reason at the
    // right revision, so the stale answer shows that the revision is checked before the key
    // states.
    const Published accepted = published(kB, 3);
    for (const std::uint64_t revision : {std::uint64_t{1}, std::uint64_t{3}}) {
        for (const Action action : {Action::accept, Action::confirm, Action::reaccept, Action::revokeSigner,
                                    Action::revokeAccount, Action::bindServer, Action::syncServer}) {
            steps.push_back({"action " + std::to_string(static_cast<unsigned>(action)) + " at revision " +
                                 std::to_string(revision),
                             command(action, accepted, revision), Status::conflict, "stale trust revision",
                             Write::none});
        }
        // Names the current notice 3, so the revision is the only thing wrong with the dismissal.
        steps.push_back({"dismissNotice at revision " + std::to_string(revision), dismissal(3, revision),
                         Status::conflict, "stale trust revision", Write::none});
    }
    // The same wrong revision 1 does not matter to observe, which has no expected state to
    // protect.
    steps.push_back({"observe at revision 1", command(Action::observe, accepted, 1), Status::ok,
                     "accepted snapshot observed", Write::none});
    play(steps);
}

// Starts from a record that is already full, saved directly. The four actions that would add a
// 65th key are exhausted, while observe can still write because the pending slot is not counted in
// the limit of 64.
TEST_F(TrustPolicyTest, The65thAcceptedGenerationIsRefused) {
    // Every generation reuses this one key pair; the limit counts generations, so the keys need
    // not differ.
    const Published key = published(kA, 64);
    AccountTrustSnapshot full;
    full.userId = kPeerUserId;
    full.securityId = kPeerSecurityId;
    full.revision = 1;
    // Has to equal the largest generation in the list, or the record would break the consistency
    // rules tested at the end.
    full.highWater = 64;
    for (std::int32_t generation = 1; generation <= 64; ++generation) {
        // The helper gives the key its published generation 64, which the next line overwrites
        // with the loop's number.
        AccountSecurityKey stored = storedKey(key, kAccepted);
        stored.generation = generation;
        full.keys.push_back(std::move(stored));
    }
    save(full);
    const Published next = published(kA, 65);
    play({
        {"accept", command(Action::accept, next), Status::exhausted, "accepted generation limit", Write::none},
        {"confirm", command(Action::confirm, next), Status::exhausted, "accepted generation limit", Write::none},
        {"bindServer", command(Action::bindServer, next), Status::exhausted, "accepted generation limit", Write::none},
        {"syncServer", command(Action::syncServer, next), Status::exhausted, "accepted generation limit", Write::none},
        {"observe still keeps a candidate", command(Action::observe, next), Status::refused,
         "candidate persisted pending acceptance", Write::next},
    });
}

// A repeated accept is used because it writes even when nothing else changes, so it needs the next
// revision and runs into the end of the range.
TEST_F(TrustPolicyTest, TheLastRevisionIsNeverPassed) {
    play({{"accept", command(Action::accept, published(kA, 2)), Status::ok, kCommitted, Write::next}});
    // Jumps to the largest signed 64-bit value, since it cannot be reached by steps. One more
    // would overflow, so the policy must refuse and not wrap round.
    exec("UPDATE account_security_trust SET revision=9223372036854775807");
    play({{"accept at the last revision", command(Action::accept, published(kA, 2)), Status::exhausted,
           "trust revision exhausted", Write::none}});
}

// Calls the check directly on records in memory, without a store. Each case changes a record known
// to be consistent, so a false result can be traced to that change.
TEST(AccountTrustConsistency, Rules) {
    // Builds bytes with the length and the 0x04 lead of an uncompressed point. The rest is filler
    // and not computed as a point on the curve.
    const auto point = [](std::uint8_t fill) {
        std::vector<std::uint8_t> bytes(kAccountPublicKeyBytes, fill);
        bytes[0] = 0x04;
        return SensitiveBytes(std::move(bytes));
    };
    // The two points get different fills, for example 2 and 102 for generation 2. Up to generation
    // 65 the second fill is at most 165, so it fits in a byte and does not meet a fill of the
    // first kind.
    const auto key = [&](std::int32_t generation, AccountKeyState state) {
        return AccountSecurityKey{generation, point(static_cast<std::uint8_t>(generation)),
                                  point(static_cast<std::uint8_t>(generation + 100)), state};
    };
    struct Case {
        std::string name;
        std::function<void(AccountTrustSnapshot&)> change;
        bool consistent;
    };
    // The counters must satisfy dismissed <= notice <= noticeBaseline <= highWater, with equality
    // allowed. The high water must be the largest accepted generation, and a pending key must lie
    // strictly above it in state accepted.
    const Case cases[] = {
        {"keys 1 and 2, high water 2", [](AccountTrustSnapshot&) {}, true},
        {"revoked while a key is accepted", [](AccountTrustSnapshot& s) { s.revoked = true; }, true},
        {"notice counters at the high water",
         [](AccountTrustSnapshot& s) { s.noticeBaseline = s.notice = s.dismissed = 2; }, true},
        {"baseline above the high water", [](AccountTrustSnapshot& s) { s.noticeBaseline = 3; }, false},
        {"notice above the baseline", [](AccountTrustSnapshot& s) { s.notice = 1; }, false},
        {"dismissed above the notice",
         [](AccountTrustSnapshot& s) {
             // Baseline 2 and notice 1 are fine by themselves, so only dismissed 2 above notice 1
             // breaks the order.
             s.noticeBaseline = 2;
             s.notice = 1;
             s.dismissed = 2;
         },
         false},
        {"nil user id", [](AccountTrustSnapshot& s) { s.userId = "00000000-0000-0000-0000-000000000000"; }, false},
        {"security id with a sign", [](AccountTrustSnapshot& s) { s.securityId = "+1001"; }, false},
        {"revision 0", [](AccountTrustSnapshot& s) { s.revision = 0; }, false},
        {"high water above the largest key", [](AccountTrustSnapshot& s) { s.highWater = 3; }, false},
        {"two keys of one generation", [&](AccountTrustSnapshot& s) { s.keys[0] = key(2, kAccepted); }, false},
        {"key generation 0", [&](AccountTrustSnapshot& s) { s.keys[0] = key(0, kAccepted); }, false},
        // Numbers outside the key states.
        {"key state 0", [](AccountTrustSnapshot& s) { s.keys[0].state = static_cast<AccountKeyState>(0); }, false},
        {"key state 4", [](AccountTrustSnapshot& s) { s.keys[0].state = static_cast<AccountKeyState>(4); }, false},
        {"compressed signing key",
         [](AccountTrustSnapshot& s) {
             // Copies the key out and changes its first byte only, so the length stays right and
             // the compressed form is the single fault.
             std::vector<std::uint8_t> bytes(s.keys[1].signingKey.bytes().begin(), s.keys[1].signingKey.bytes().end());
             bytes[0] = 0x02;
             s.keys[1].signingKey = SensitiveBytes(std::move(bytes));
         },
         false},
        {"short encryption key", [](AccountTrustSnapshot& s) { s.keys[1].encryptionKey = SensitiveBytes(std::vector<std::uint8_t>{0x04}); },
         false},
        {"pending above the high water", [&](AccountTrustSnapshot& s) { s.pendingKey = key(3, kAccepted); }, true},
        {"pending at the high water", [&](AccountTrustSnapshot& s) { s.pendingKey = key(2, kAccepted); }, false},
        {"pending in state 2", [&](AccountTrustSnapshot& s) { s.pendingKey = key(3, kConfirmed); }, false},
        {"64 keys",
         [&](AccountTrustSnapshot& s) {
             // The record already has generations 1 and 2, so adding 3 to 64 makes exactly 64
             // keys.
             for (std::int32_t g = 3; g <= 64; ++g) s.keys.push_back(key(g, kAccepted));
             s.highWater = 64;
         },
         true},
        {"65 keys",
         [&](AccountTrustSnapshot& s) {
             for (std::int32_t g = 3; g <= 65; ++g) s.keys.push_back(key(g, kAccepted));
             // Raised along with the keys, so that the count is the only rule broken.
             s.highWater = 65;
         },
         false},
        {"revoked shell",
         [](AccountTrustSnapshot& s) {
             // All three changes belong together: an empty list is consistent only with high water
             // 0 and the revoked flag. The next case leaves the flag out and fails.
             s.keys.clear();
             s.highWater = 0;
             s.revoked = true;
         },
         true},
        {"no keys, not revoked",
         [](AccountTrustSnapshot& s) {
             s.keys.clear();
             s.highWater = 0;
         },
         false},
        {"revoked shell with a candidate",
         [&](AccountTrustSnapshot& s) {
             s.keys.clear();
             s.highWater = 0;
             s.revoked = true;
             // Generation 1 is above the high water of 0, so the number itself is fine. What is
             // rejected is a candidate on a record without accepted keys.
             s.pendingKey = key(1, kAccepted);
         },
         false},
    };
    for (const Case& c : cases) {
        // Built afresh for each case, so no change carries over to the next.
        AccountTrustSnapshot record;
        record.userId = kPeerUserId;
        record.securityId = kPeerSecurityId;
        record.revision = 1;
        record.highWater = 2;
        // The key of generation 2 is revoked and still sets the high water, so revoking a key does
        // not free its generation for reuse.
        record.keys = {key(1, kAccepted), key(2, kRevoked)};
        c.change(record);
        EXPECT_EQ(isConsistentTrustSnapshot(record), c.consistent) << c.name;
    }
}

}  // namespace
}  // namespace vesk::runtime::testing::trust_policy
