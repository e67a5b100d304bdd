// The account inbox on a real database at the current schema: admission with its duplicate
// rules and pending limit, every state transition, the pending lists, the history frontier, the
// closed envelopes, and corrupt rows.
#include "inbox_test_support.h"

#include "account/account_inbound_envelope.h"
#include "store/account/account_inbox.h"
#include "store/account/account_sql.h"

#include "ports/account_inbound_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime::testing::inbox {
namespace {

using Status = AccountSecurityStatus;
using State = AccountInboxState;

// Runs inbox operations through `committed`, so that each helper call is a transaction of its own
// and the next call reads what was stored. Tests admit numbered copies, move them on with
// transition calls or raw SQL, and check the returned status, the record read back and the table
// itself. The stored states are 1 admitted, 2 blocked, 3 applied, 4 acknowledged, 5 rejected and 6
// rejection confirmed. States 1, 2, 3 and 5 are open and use up the pending limit, while 4 and 6
// are finished. For refused calls, a change count or row count shows that nothing was stored.
class AccountInboxTest : public InboxDatabaseTest {
protected:
    // Takes the limit as a parameter, so that a test can reach `exhausted` with two rows. The
    // default 1000 is also the largest limit the store accepts: 1001 is refused as invalid.
    Status admit(const AccountInboundEnvelopeV2& envelope, AccountInboundRecord& out, std::uint64_t limit = 1000) {
        return committed([&](auto& tx) { return tx.admitInboxWithLimit(envelope, out, limit); });
    }

    // For callers that need just the status; the admitted record is dropped.
    Status admit(const AccountInboundEnvelopeV2& envelope) {
        AccountInboundRecord out;
        return admit(envelope, out);
    }

    // The status is checked with EXPECT, so a failed load is reported while the caller goes on
    // with whatever `out` then holds. Comparisons after it may fail as a consequence.
    AccountInboundRecord load(const AccountInboundEnvelopeV2& envelope) {
        AccountInboundRecord out;
        EXPECT_EQ(committed([&](auto& tx) { return tx.loadInboxEntry(envelope, out); }), Status::ok);
        return out;
    }

    // Puts a stored entry into `state` with `reason`, as earlier transitions would have left it.
    void force(const AccountInboundEnvelopeV2& envelope, int state, const std::string& reason) {
        // Raw SQL goes around the transition rules and reaches a state in one step. The reason is
        // pasted between quotes, so it must contain no apostrophe, and it has to fit the state:
        // the row reader refuses, for example, state 1 with a reason or state 2 without one.
        exec("UPDATE account_security_inbox SET state=" + std::to_string(state) + ",reason='" + reason +
             "' WHERE envelope_id='" + envelope.accountEnvelopeId + "'");
    }

    // `settled` picks the list: false gives entries in state 1 or 2, true those in state 3 or 5.
    // `afterSeq` is exclusive, so passing the last seq of one page starts the next.
    std::vector<std::int64_t> pendingSeqs(bool settled, std::uint64_t limit, std::int64_t afterSeq) {
        std::vector<AccountInboundRecord> out;
        EXPECT_EQ(committed([&](auto& tx) { return tx.pendingInboxEntries(settled, limit, out, afterSeq); }),
                  Status::ok);
        // The order of the result is kept, so comparing the vectors also checks that the store
        // sorts by seq.
        std::vector<std::int64_t> seqs;
        for (const AccountInboundRecord& record : out) seqs.push_back(record.envelope.seq);
        return seqs;
    }
};

TEST_F(AccountInboxTest, AdmitsOnceAndRecognisesTheSameCopy) {
    const AccountInboundEnvelopeV2 copy = textCopy(1);
    AccountInboundRecord out;
    // A value from earlier use must not survive: admission has to overwrite the record, including
    // a reason the new entry does not have.
    out.reason = "left over";
    ASSERT_EQ(admit(copy, out), Status::ok);
    EXPECT_EQ(out.state, State::admitted);
    EXPECT_EQ(out.reason, "");
    // Comparing encodings covers the encoded fields in one check, with no list of fields to keep
    // up to date here.
    EXPECT_EQ(encodeAccountInboundEnvelope(out.envelope), encodeAccountInboundEnvelope(copy));
    // The columns beside the blob repeat values from it, and the row reader later demands that
    // they agree. One matching row shows that they were filled from this copy.
    EXPECT_EQ(database_.queryInt("SELECT count(*) FROM account_security_inbox WHERE profile='profile-a' AND state=1 "
                                 "AND reason='' AND seq=1 AND envelope_id='" + copy.accountEnvelopeId +
                                 "' AND message_id='" + copy.messageId + "' AND sender_id='" + copy.senderUserId +
                                 "' AND client_id='" + copy.clientMessageId + "'"),
              1);
    // The stored blob is the copy's encoding, byte for byte.
    EXPECT_EQ(database_.queryInt("SELECT length(immutable) FROM account_security_inbox"),
              static_cast<std::int64_t>(encodeAccountInboundEnvelope(copy).size()));

    // The same copy again: 0, the stored entry with its current state, and nothing written.
    ASSERT_EQ(committed([&](auto& tx) { return tx.markInboxApplied(copy); }), Status::ok);
    // Counted after the transition to applied, so the difference covers the second admission
    // alone.
    const std::int64_t changes = totalChanges();
    ASSERT_EQ(committed([&](auto& tx) { return tx.admitInbox(copy, out); }), Status::ok);
    EXPECT_EQ(totalChanges(), changes);
    // The record comes from the stored row: a fresh admission would show `admitted` here.
    EXPECT_EQ(out.state, State::applied);
    EXPECT_EQ(out.envelope.accountEnvelopeId, copy.accountEnvelopeId);
    EXPECT_EQ(count("account_security_inbox"), 1);
}

// Three things identify a stored copy: its envelope id, its seq, and the pair of sender and client
// id. A new copy that meets a stored one on any of them must be that same copy, or the answer is
// `conflict`.
TEST_F(AccountInboxTest, TheSameKeyWithOtherContentConflicts) {
    const AccountInboundEnvelopeV2 stored = textCopy(1);
    ASSERT_EQ(admit(stored), Status::ok);
    // The last case needs this second row: it keeps the envelope id of copy 1 and takes seq 2 from
    // here, so its keys point at two different entries.
    ASSERT_EQ(admit(textCopy(2)), Status::ok);

    // The changes start from copy 1 and leave at least one key in common with it.
    const struct {
        const char* name;
        std::function<void(AccountInboundEnvelopeV2&)> change;
    } cases[] = {
        {"same envelope id, other creation time", [](auto& e) { e.createdAt = "2024-05-01T10:00:01Z"; }},
        {"same envelope id, other ciphertext", [](auto& e) { e.ciphertext = "KCkqKywtLi8wMTIzNDU2Nzg5Ojo="; }},
        {"same envelope id, other seq", [](auto& e) { e.seq = 50; }},
        {"same seq, other envelope id", [](auto& e) { e.accountEnvelopeId = textCopy(60).accountEnvelopeId; }},
        {"same sender and client id, other envelope id and seq", [](auto& e) {
             // Envelope id and seq move to unused values while the message id stays, which leaves
             // the sender and client id as the matching key.
             e.accountEnvelopeId = textCopy(70).accountEnvelopeId;
             e.seq = 70;
         }},
        {"same sender and client id, other message", [](auto& e) {
             // Now the message id differs too, so among the ids and the seq just the sender and
             // client pair still ties this copy to copy 1.
             e.accountEnvelopeId = textCopy(80).accountEnvelopeId;
             e.messageId = textCopy(80).messageId;
             e.seq = 80;
         }},
        {"one key of each stored copy", [](auto& e) { e.seq = 2; }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one change from leaking into the next.
        AccountInboundEnvelopeV2 envelope = stored;
        c.change(envelope);
        // An invalid envelope would be refused for that reason, and the case would prove nothing
        // about conflicts.
        ASSERT_TRUE(envelope.isValid()) << c.name;
        const std::int64_t changes = totalChanges();
        AccountInboundRecord out;
        // Set to a state that a new admission does not give, so the check below sees whether the
        // call cleared the record.
        out.state = State::rejectConfirmed;
        EXPECT_EQ(admit(envelope, out), Status::conflict) << c.name;
        EXPECT_EQ(totalChanges(), changes) << c.name;
        EXPECT_EQ(out.state, State::admitted) << c.name << ": out is reset";
        EXPECT_TRUE(out.envelope.accountEnvelopeId.empty()) << c.name;
    }
    EXPECT_EQ(count("account_security_inbox"), 2);

    // The sender user id alone, or the client id alone, is no key.
    AccountInboundEnvelopeV2 sameClientOtherSender = textCopy(3);
    // Copy 3 borrows the client id of copy 1 but gets another sender, so the pair as a whole is
    // new and the copy is admitted.
    sameClientOtherSender.clientMessageId = stored.clientMessageId;
    sameClientOtherSender.senderUserId = "31000000-0000-4000-8000-000000000003";
    EXPECT_EQ(admit(sameClientOtherSender), Status::ok);
}

// Three kinds of refusal share one empty table: a seq below 1, a creation time in the wrong form,
// and a limit outside 1 to 1000. The row count is checked once after all of them.
TEST_F(AccountInboxTest, RefusesInvalidCopiesAndLimits) {
    AccountInboundEnvelopeV2 invalid = textCopy(1);
    invalid.seq = 0;
    AccountInboundRecord out;
    EXPECT_EQ(admit(invalid, out), Status::invalid);
    // Printable, but not a time the timeline can hold.
    for (const char* createdAt : {"yesterday", "2024-01-02 03:04:05Z", "2024-01-02T03:04:05+01:00"}) {
        // The loop values fail in different ways: the first is no time at all, the second has a
        // space where the T belongs, and the third gives an offset instead of Z.
        AccountInboundEnvelopeV2 untimed = textCopy(1);
        untimed.createdAt = createdAt;
        EXPECT_EQ(admit(untimed, out), Status::invalid) << createdAt;
    }
    // The limit is checked as an argument: 0 is `invalid`, not `exhausted`, though no entry could
    // fit under it.
    EXPECT_EQ(admit(textCopy(1), out, 0), Status::invalid);
    EXPECT_EQ(admit(textCopy(1), out, 1001), Status::invalid);
    EXPECT_EQ(count("account_security_inbox"), 0);
    // The refusals above left nothing behind, so copy 1 is still new; with no open entry, a limit
    // of 1 leaves room for it.
    EXPECT_EQ(admit(textCopy(1), out, 1), Status::ok);
}

// Admission is refused once the number of open entries has reached the limit. With copies 1 and 2
// open and a limit of 2, copy 3 does not fit.
TEST_F(AccountInboxTest, PendingLimitCountsOpenEntries) {
    ASSERT_EQ(admit(textCopy(1)), Status::ok);
    ASSERT_EQ(admit(textCopy(2)), Status::ok);
    AccountInboundRecord out;
    EXPECT_EQ(admit(textCopy(3), out, 2), Status::exhausted);
    EXPECT_EQ(count("account_security_inbox"), 2);
    // A copy already stored is recognised whatever the count.
    EXPECT_EQ(admit(textCopy(2), out, 1), Status::ok);

    // Applied still counts until its acknowledgement is confirmed; blocked and rejected count.
    ASSERT_EQ(committed([](auto& tx) { return tx.markInboxApplied(textCopy(1)); }), Status::ok);
    // Copy 1 is now in state 3 and copy 2 in state 1, which still makes two.
    EXPECT_EQ(admit(textCopy(3), out, 2), Status::exhausted);
    // The confirmation moves copy 1 to state 4 and frees its place: one open entry against a limit
    // of 2 lets copy 3 in.
    ASSERT_EQ(committed([](auto& tx) {
                  return tx.markInboxAckConfirmed(textCopy(1), textCopy(1).messageId, 1);
              }),
              Status::ok);
    EXPECT_EQ(admit(textCopy(3), out, 2), Status::ok);

    // Copies 2 and 3 make two open entries, since state 5 still waits for its confirmation. State
    // 6 below ends that wait, and copy 4 gets the place.
    force(textCopy(3), 5, "content_rejected");
    EXPECT_EQ(admit(textCopy(4), out, 2), Status::exhausted);
    force(textCopy(3), 6, "content_rejected");
    EXPECT_EQ(admit(textCopy(4), out, 2), Status::ok);
}

// Pins the limit built into `admitInbox`, which takes none as an argument. With 999 entries open
// the next copy is number 1000 and fits; the one after it meets 1000 open entries and is refused.
TEST_F(AccountInboxTest, AdmitInboxAllowsAThousandOpenEntries) {
    // The whole fill runs in one transaction, and a failed admission ends it with a status other
    // than ok, so the assertion after it covers all 999 calls.
    const Status filled = committed([](auto& tx) {
        for (std::uint64_t n = 1; n <= 999; ++n) {
            AccountInboundRecord out;
            if (tx.admitInbox(textCopy(n), out) != Status::ok) return Status::invalid;
        }
        return Status::ok;
    });
    ASSERT_EQ(filled, Status::ok);
    AccountInboundRecord out;
    EXPECT_EQ(committed([&](auto& tx) { return tx.admitInbox(textCopy(1000), out); }), Status::ok);
    EXPECT_EQ(committed([&](auto& tx) { return tx.admitInbox(textCopy(1001), out); }), Status::exhausted);
    EXPECT_EQ(count("account_security_inbox"), 1000);
}

// Every operation from every state: the status, and the state and reason left behind.
TEST_F(AccountInboxTest, StateTransitions) {
    using Operation = std::function<Status(AccountSecurityTransaction&, const AccountInboundEnvelopeV2&)>;
    // The reason differs from the "waiting" that a blocked entry starts with, so blocking again
    // shows that the new reason replaces the old one.
    const Operation block = [](auto& tx, const auto& e) { return tx.markInboxBlocked(e, "keys_missing"); };
    const Operation apply = [](auto& tx, const auto& e) { return tx.markInboxApplied(e); };
    // Same text as the reason that states 5 and 6 start with: repeating a rejection is accepted
    // when the reason matches. The next operation gives another reason, which is a conflict in
    // those states and keeps the stored one.
    const Operation rejectContent = [](auto& tx, const auto& e) { return tx.markInboxRejected(e, "content_rejected"); };
    const Operation rejectSignature = [](auto& tx, const auto& e) {
        return tx.markInboxRejected(e, "signature_rejected");
    };
    // Message id and seq are the entry's own, so the outcome depends on the state alone; wrong
    // values are tried in the next test.
    const Operation confirmAck = [](auto& tx, const auto& e) {
        return tx.markInboxAckConfirmed(e, e.messageId, e.seq);
    };
    const Operation confirmReject = [](auto& tx, const auto& e) {
        return tx.markInboxRejectConfirmed(e, e.messageId, e.seq);
    };
    // The reason each starting state holds.
    const std::string reasonOf[] = {"", "", "waiting", "", "", "content_rejected", "content_rejected"};

    // As an example of reading a row, applying from state 2 clears "waiting" and gives state 3.
    // Applying from state 4 answers ok but stays acknowledged, as a repeat must not take an entry
    // backwards. Applying from state 5 is a conflict that leaves the entry as it was.
    const struct {
        const char* name;
        const Operation* operation;
        // Per starting state 1..6 (the stored numbers `force` writes): status, then the state and
        // reason afterwards.
        struct Outcome {
            Status status;
            State state;
            const char* reason;
        } outcomes[6];
    } cases[] = {
        {"blocked", &block,
         {{Status::ok, State::blocked, "keys_missing"},
          {Status::ok, State::blocked, "keys_missing"},
          {Status::conflict, State::applied, ""},
          {Status::conflict, State::acknowledged, ""},
          {Status::conflict, State::rejected, "content_rejected"},
          {Status::conflict, State::rejectConfirmed, "content_rejected"}}},
        {"applied", &apply,
         {{Status::ok, State::applied, ""},
          {Status::ok, State::applied, ""},
          {Status::ok, State::applied, ""},
          {Status::ok, State::acknowledged, ""},
          {Status::conflict, State::rejected, "content_rejected"},
          {Status::conflict, State::rejectConfirmed, "content_rejected"}}},
        {"rejected with the stored reason", &rejectContent,
         {{Status::ok, State::rejected, "content_rejected"},
          {Status::ok, State::rejected, "content_rejected"},
          {Status::conflict, State::applied, ""},
          {Status::conflict, State::acknowledged, ""},
          {Status::ok, State::rejected, "content_rejected"},
          {Status::ok, State::rejectConfirmed, "content_rejected"}}},
        {"rejected with another reason", &rejectSignature,
         {{Status::ok, State::rejected, "signature_rejected"},
          {Status::ok, State::rejected, "signature_rejected"},
          {Status::conflict, State::applied, ""},
          {Status::conflict, State::acknowledged, ""},
          {Status::conflict, State::rejected, "content_rejected"},
          {Status::conflict, State::rejectConfirmed, "content_rejected"}}},
        {"acknowledgement confirmed", &confirmAck,
         {{Status::conflict, State::admitted, ""},
          {Status::conflict, State::blocked, "waiting"},
          {Status::ok, State::acknowledged, ""},
          {Status::ok, State::acknowledged, ""},
          {Status::conflict, State::rejected, "content_rejected"},
          {Status::conflict, State::rejectConfirmed, "content_rejected"}}},
        {"rejection confirmed", &confirmReject,
         {{Status::conflict, State::admitted, ""},
          {Status::conflict, State::blocked, "waiting"},
          {Status::conflict, State::applied, ""},
          {Status::conflict, State::acknowledged, ""},
          {Status::ok, State::rejectConfirmed, "content_rejected"},
          {Status::ok, State::rejectConfirmed, "content_rejected"}}},
    };

    // Six operations from six states make 36 entries. Each gets a copy number of its own, because
    // a number used before would be recognised as stored and not admitted afresh.
    std::uint64_t number = 0;
    for (const auto& c : cases) {
        for (int from = 1; from <= 6; ++from) {
            const AccountInboundEnvelopeV2 copy = textCopy(++number);
            ASSERT_EQ(admit(copy), Status::ok);
            force(copy, from, reasonOf[from]);
            // The outcomes start at index 0 for state 1, hence the subtraction. `reasonOf` has a
            // filler at index 0 instead and is indexed by the state number itself.
            const auto& expected = c.outcomes[from - 1];
            EXPECT_EQ(committed([&](auto& tx) { return (*c.operation)(tx, copy); }), expected.status)
                << c.name << " from " << from;
            // Read back after conflicts too: a refused operation has to leave state and reason
            // alone.
            const AccountInboundRecord after = load(copy);
            EXPECT_EQ(after.state, expected.state) << c.name << " from " << from;
            EXPECT_EQ(after.reason, expected.reason) << c.name << " from " << from;
        }
    }
}

// The cases run in order on one stored entry: copy 1 is blocked with the longest reason, then
// applied, then acknowledged. The mismatched acknowledgements must stay between the last two
// steps. The entry is in state 3 there, so the conflict comes from the wrong seq or message id and
// not from the state.
TEST_F(AccountInboxTest, TransitionArguments) {
    const AccountInboundEnvelopeV2 copy = textCopy(1);
    ASSERT_EQ(admit(copy), Status::ok);
    const AccountInboundEnvelopeV2 absent = textCopy(2);
    AccountInboundEnvelopeV2 badId = textCopy(3);
    // An upper-case hex digit is enough to make an id malformed for the store, which answers
    // `invalid` and not `notFound`.
    badId.accountEnvelopeId = "E0000000-0000-4000-8000-000000000003";

    // Bad reasons are tried on the absent entry: `invalid` instead of `notFound` shows that the
    // reason is judged first. The reason with a NUL is built with a length of 3, since a plain C
    // string would end after its first byte.
    const struct {
        const char* name;
        std::function<Status(AccountSecurityTransaction&)> operation;
        Status expected;
    } cases[] = {
        {"block reason empty", [&](auto& tx) { return tx.markInboxBlocked(absent, ""); }, Status::invalid},
        {"block reason of 129 bytes", [&](auto& tx) { return tx.markInboxBlocked(absent, std::string(129, 'r')); },
         Status::invalid},
        {"block reason with a NUL", [&](auto& tx) { return tx.markInboxBlocked(absent, std::string("a\0b", 3)); },
         Status::invalid},
        {"block of an absent entry", [&](auto& tx) { return tx.markInboxBlocked(absent, "r"); }, Status::notFound},
        {"block of a malformed id", [&](auto& tx) { return tx.markInboxBlocked(badId, "r"); }, Status::invalid},
        {"block reason of 128 bytes", [&](auto& tx) { return tx.markInboxBlocked(copy, std::string(128, 'r')); },
         Status::ok},
        {"rejection reason not one of the four", [&](auto& tx) { return tx.markInboxRejected(absent, "other"); },
         Status::invalid},
        {"rejection of an absent entry",
         [&](auto& tx) { return tx.markInboxRejected(absent, "mutation_rejected"); }, Status::notFound},
        {"apply of an absent entry", [&](auto& tx) { return tx.markInboxApplied(absent); }, Status::notFound},
        {"apply of a malformed id", [&](auto& tx) { return tx.markInboxApplied(badId); }, Status::invalid},
        {"apply", [&](auto& tx) { return tx.markInboxApplied(copy); }, Status::ok},
        {"ack with another seq", [&](auto& tx) { return tx.markInboxAckConfirmed(copy, copy.messageId, 2); },
         Status::conflict},
        {"ack with another message id",
         [&](auto& tx) { return tx.markInboxAckConfirmed(copy, absent.messageId, copy.seq); }, Status::conflict},
        {"ack of an absent entry",
         [&](auto& tx) { return tx.markInboxAckConfirmed(absent, absent.messageId, absent.seq); }, Status::notFound},
        {"ack", [&](auto& tx) { return tx.markInboxAckConfirmed(copy, copy.messageId, copy.seq); }, Status::ok},
        {"reject confirmation of a malformed id",
         [&](auto& tx) { return tx.markInboxRejectConfirmed(badId, badId.messageId, badId.seq); }, Status::invalid},
        {"load of a malformed id", [&](auto& tx) {
             AccountInboundRecord out;
             return tx.loadInboxEntry(badId, out);
         }, Status::invalid},
        {"load of an absent entry", [&](auto& tx) {
             AccountInboundRecord out;
             return tx.loadInboxEntry(absent, out);
         }, Status::notFound},
    };
    for (const auto& c : cases) {
        // One transaction per case, so a transition that succeeds is stored before the next case
        // looks at the entry.
        EXPECT_EQ(committed(c.operation), c.expected) << c.name;
    }
    // No operation on the absent copy has created a row for it.
    EXPECT_EQ(count("account_security_inbox"), 1);
    EXPECT_EQ(load(copy).state, State::acknowledged);
}

// Checks which states each list holds, the order by seq, and paging. The rows are stored in a
// mixed order, so a list in insertion order would not pass.
TEST_F(AccountInboxTest, PendingListsPage) {
    // Seqs 10, 20, ... 120 in states 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6; admitted out of order.
    for (std::uint64_t n : {12, 3, 7, 1, 10, 5, 2, 9, 4, 11, 6, 8}) {
        AccountInboundEnvelopeV2 copy = textCopy(n);
        // Spacing the seqs by ten leaves gaps, so that a page can start after a seq that no entry
        // has, such as 85.
        copy.seq = static_cast<std::int64_t>(n * 10);
        ASSERT_EQ(admit(copy), Status::ok);
        // Copy 8, for example, gives 7 % 6 + 1 = 2, so seq 80 is blocked. Copies 1 to 6 and 7 to
        // 12 run through the six states once each.
        const int state = static_cast<int>((n - 1) % 6 + 1);
        // The reason has to suit the state, or the row reader would refuse the row and the listing
        // would fail.
        const char* reason = state == 2 ? "waiting" : state >= 5 ? "content_rejected" : "";
        force(copy, state, reason);
    }
    // Another profile's row is never listed.
    exec("INSERT INTO account_security_inbox SELECT 'profile-b',envelope_id||'x',message_id,seq+1,immutable,1,'',"
         "sender_id,client_id FROM account_security_inbox WHERE seq=10");

    // States 1 and 2 make up the unsettled list, states 3 and 5 the settled one. The finished
    // entries at 40, 60, 100 and 120 are in neither.
    EXPECT_EQ(pendingSeqs(false, 100, 0), (std::vector<std::int64_t>{10, 20, 70, 80}));
    EXPECT_EQ(pendingSeqs(true, 100, 0), (std::vector<std::int64_t>{30, 50, 90, 110}));
    // Pages of two, each continuing after the last seq returned.
    EXPECT_EQ(pendingSeqs(false, 2, 0), (std::vector<std::int64_t>{10, 20}));
    EXPECT_EQ(pendingSeqs(false, 2, 20), (std::vector<std::int64_t>{70, 80}));
    // Past the last entry the list is empty, and the status is still ok.
    EXPECT_EQ(pendingSeqs(false, 2, 80), (std::vector<std::int64_t>{}));
    EXPECT_EQ(pendingSeqs(true, 3, 30), (std::vector<std::int64_t>{50, 90, 110}));
    // 85 lies between the blocked entry 80 and the applied entry 90, so the page starts at the
    // next settled seq above it.
    EXPECT_EQ(pendingSeqs(true, 1, 85), (std::vector<std::int64_t>{90}));

    std::vector<AccountInboundRecord> out;
    ASSERT_EQ(committed([&](auto& tx) { return tx.pendingInboxEntries(false, 1, out, 0); }), Status::ok);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].envelope.accountEnvelopeId, textCopy(1).accountEnvelopeId);
    EXPECT_EQ(out[0].state, State::admitted);
    // After 40 the next settled entry is seq 50 in state 5, which carries a reason. `out` still
    // holds the earlier record, so a size of 1 also shows that the list is replaced and not
    // appended to.
    ASSERT_EQ(committed([&](auto& tx) { return tx.pendingInboxEntries(true, 1, out, 40); }), Status::ok);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].reason, "content_rejected");

    // The limit must be 1 to 100, and `afterSeq` must not be negative.
    for (const auto& [limit, afterSeq] : std::vector<std::pair<std::uint64_t, std::int64_t>>{
             {0, 0}, {101, 0}, {10, -1}}) {
        // One leftover record makes it visible that a refused call empties the list.
        out.assign(1, AccountInboundRecord{});
        EXPECT_EQ(committed([&](auto& tx) { return tx.pendingInboxEntries(false, limit, out, afterSeq); }),
                  Status::invalid)
            << limit << " after " << afterSeq;
        EXPECT_TRUE(out.empty());
    }
}

// The frontier is one stored number that can grow but not shrink. Advancing to a smaller or equal
// value is no error: the call answers ok and reports the value already stored.
TEST_F(AccountInboxTest, HistoryFrontierOnlyMovesForward) {
    // Starts at -1, so the 0 checked below must have been written by the call. It is the answer
    // for a frontier that has not been advanced yet.
    std::int64_t afterSeq = -1;
    EXPECT_EQ(committed([&](auto& tx) { return tx.historyFrontier(afterSeq); }), Status::ok);
    EXPECT_EQ(afterSeq, 0);

    // `stored` is what the call hands back. After 9, a step to 5 still gives 9; a seq below 1 is
    // `invalid` and gives 0; 12 moves the frontier on. INT64_MAX shows that the largest value
    // fits, after which a step to 1 changes nothing.
    const struct {
        std::int64_t seq;
        Status status;
        std::int64_t stored;
    } steps[] = {
        {9, Status::ok, 9}, {5, Status::ok, 9}, {9, Status::ok, 9}, {0, Status::invalid, 0},
        {-3, Status::invalid, 0}, {12, Status::ok, 12}, {INT64_MAX, Status::ok, INT64_MAX}, {1, Status::ok, INT64_MAX},
    };
    for (const auto& step : steps) {
        // Reset so that a value from the previous step cannot pass for this one's result.
        afterSeq = -1;
        EXPECT_EQ(committed([&](auto& tx) { return tx.advanceHistoryFrontier(step.seq, afterSeq); }), step.status)
            << step.seq;
        EXPECT_EQ(afterSeq, step.stored) << step.seq;
    }
    EXPECT_EQ(committed([&](auto& tx) { return tx.historyFrontier(afterSeq); }), Status::ok);
    EXPECT_EQ(afterSeq, INT64_MAX);
    // The steps share a single row and do not add one each.
    EXPECT_EQ(count("account_security_history"), 1);
}

TEST_F(AccountInboxTest, ClosedEnvelopes) {
    const std::string id = textCopy(1).accountEnvelopeId;
    // Starts as true, so the false below has to come from the call. An id that was not closed is
    // an ordinary answer and not `notFound`.
    bool closed = true;
    EXPECT_EQ(committed([&](auto& tx) { return tx.isEnvelopeClosed(id, closed); }), Status::ok);
    EXPECT_FALSE(closed);

    // Closed before, and independently of, any inbox entry; repeats are silent.
    EXPECT_EQ(committed([&](auto& tx) { return tx.markEnvelopeClosed(id); }), Status::ok);
    EXPECT_EQ(committed([&](auto& tx) { return tx.markEnvelopeClosed(id); }), Status::ok);
    EXPECT_EQ(count("account_security_closed"), 1);
    EXPECT_EQ(count("account_security_inbox"), 0);
    EXPECT_EQ(committed([&](auto& tx) { return tx.isEnvelopeClosed(id, closed); }), Status::ok);
    EXPECT_TRUE(closed);
    // Closing one id does not affect another, and the flag, true from the query before, has to be
    // set back.
    EXPECT_EQ(committed([&](auto& tx) { return tx.isEnvelopeClosed(textCopy(2).accountEnvelopeId, closed); }),
              Status::ok);
    EXPECT_FALSE(closed);

    // Ids in a form the store refuses, the last one for its upper-case letter.
    for (const std::string bad : {"", "00000000-0000-0000-0000-000000000000", "E0000000-0000-4000-8000-000000000001"}) {
        // A refused query must clear the flag as well, so a caller that overlooks the status does
        // not take the envelope for closed.
        closed = true;
        EXPECT_EQ(committed([&](auto& tx) { return tx.markEnvelopeClosed(bad); }), Status::invalid) << bad;
        EXPECT_EQ(committed([&](auto& tx) { return tx.isEnvelopeClosed(bad, closed); }), Status::invalid) << bad;
        EXPECT_FALSE(closed) << bad;
    }
    EXPECT_EQ(count("account_security_closed"), 1);
}

// The row reader on rows selected directly, so that values the table's checks keep out can be
// shown too.
TEST_F(AccountInboxTest, RowReaderRefusesCorruptRows) {
    const AccountInboundEnvelopeV2 copy = textCopy(1);
    const Bytes blob = encodeAccountInboundEnvelope(copy);
    // SQL literals for the selected columns. The cases join them in the order the reader expects:
    // envelope id, message id, seq, blob, state, reason, sender id, client id.
    const std::string e = "'" + copy.accountEnvelopeId + "'";
    const std::string m = "'" + copy.messageId + "'";
    const std::string s = "'" + copy.senderUserId + "'";
    const std::string c = "'" + copy.clientMessageId + "'";
    // Bounds are tried one step outside: 37 bytes for an id of 36, 32769 for the blob, 7 for the
    // state, 129 for the reason. When the blob decodes, its envelope id, message id and seq must
    // match the columns; a sender or client column that differs is reported with a text of its
    // own.
    const struct {
        const char* name;
        std::string columns;  // ?1 is the copy's blob
        // The failure text the reader must raise, or null for the row that has to be read.
        const char* text;
    } cases[] = {
        {"a good row", e + "," + m + ",1,?1,2,'waiting'," + s + "," + c, nullptr},
        {"envelope id of 37 bytes", e + "||'0'," + m + ",1,?1,1,''," + s + "," + c, "sqlite text size"},
        {"seq 0", e + "," + m + ",0,?1,1,''," + s + "," + c, "sqlite integer range"},
        {"blob stored as text", e + "," + m + ",1,'blob',1,''," + s + "," + c, "inbox blob"},
        {"empty blob", e + "," + m + ",1,zeroblob(0),1,''," + s + "," + c, "inbox bound"},
        {"blob of 32769 bytes", e + "," + m + ",1,zeroblob(32769),1,''," + s + "," + c, "inbox bound"},
        {"blob that does not decode", e + "," + m + ",1,x'00',1,''," + s + "," + c, "inbox corrupt"},
        {"blob of another message id", e + ",'" + textCopy(2).messageId + "',1,?1,1,''," + s + "," + c,
         "inbox corrupt"},
        {"blob of another envelope id", "'" + textCopy(2).accountEnvelopeId + "'," + m + ",1,?1,1,''," + s + "," + c,
         "inbox corrupt"},
        {"blob of another seq", e + "," + m + ",2,?1,1,''," + s + "," + c, "inbox corrupt"},
        {"state 7", e + "," + m + ",1,?1,7,''," + s + "," + c, "sqlite integer range"},
        {"reason of 129 bytes", e + "," + m + ",1,?1,2,printf('%.129c','r')," + s + "," + c, "sqlite text size"},
        {"reason in state 1", e + "," + m + ",1,?1,1,'waiting'," + s + "," + c, "inbox reason"},
        {"reason in state 3", e + "," + m + ",1,?1,3,'waiting'," + s + "," + c, "inbox reason"},
        {"reason in state 4", e + "," + m + ",1,?1,4,'waiting'," + s + "," + c, "inbox reason"},
        {"state 2 without a reason", e + "," + m + ",1,?1,2,''," + s + "," + c, "inbox reason"},
        {"state 2 reason with a NUL", e + "," + m + ",1,?1,2,'a'||char(0)," + s + "," + c, "inbox reason"},
        {"state 5 free text", e + "," + m + ",1,?1,5,'waiting'," + s + "," + c, "inbox reason"},
        {"state 6 without a reason", e + "," + m + ",1,?1,6,''," + s + "," + c, "inbox reason"},
        {"sender column of another user", e + "," + m + ",1,?1,1,'','" + std::string(kRecipientUserId) + "'," + c,
         "inbox index corrupt"},
        {"client column of another id", e + "," + m + ",1,?1,1,''," + s + "," + m, "inbox index corrupt"},
    };
    for (const auto& k : cases) {
        // The SELECT names no table, so it yields exactly one row, made of the expressions in the
        // case.
        account_store::Query row(db(), "SELECT " + k.columns);
        // Some cases put a literal in place of the blob and have no parameter to bind.
        if (k.columns.find("?1") != std::string::npos) row.bindBlob(1, blob);
        ASSERT_TRUE(row.step()) << k.name;
        try {
            const AccountInboundRecord record = account_store::readInboxRow(row);
            // Getting here is right for the good row alone, whose values the next lines check.
            EXPECT_EQ(k.text, nullptr) << k.name << ": nothing raised";
            EXPECT_EQ(record.state, State::blocked) << k.name;
            EXPECT_EQ(record.reason, "waiting") << k.name;
            EXPECT_EQ(encodeAccountInboundEnvelope(record.envelope), blob) << k.name;
        } catch (const account_store::StoreFailure& failure) {
            // A failure on the good row has no text to compare with, so it stops the test and
            // shows what was raised.
            ASSERT_NE(k.text, nullptr) << k.name << ": raised " << failure.what();
            EXPECT_STREQ(failure.what(), k.text) << k.name;
        }
    }
}

// A corrupt stored row fails every operation that reads it: the runner rolls the whole
// transaction back and answers 7.
TEST_F(AccountInboxTest, CorruptStoredRowRollsTheTransactionBack) {
    ASSERT_EQ(admit(textCopy(1)), Status::ok);
    // The column now names copy 9 while the blob still holds the message id of copy 1, a mismatch
    // the reader refuses. The table's own checks let this update through.
    exec("UPDATE account_security_inbox SET message_id='" + textCopy(9).messageId + "'");
    // Four ways to reach the row: by its id, in a list, as the duplicate of an admission, and as
    // the start of a transition.
    const std::vector<std::function<Status(AccountSecurityTransaction&)>> reads = {
        [](auto& tx) {
            AccountInboundRecord out;
            return tx.loadInboxEntry(textCopy(1), out);
        },
        [](auto& tx) {
            std::vector<AccountInboundRecord> out;
            return tx.pendingInboxEntries(false, 10, out, 0);
        },
        [](auto& tx) {
            AccountInboundRecord out;
            return tx.admitInbox(textCopy(1), out);
        },
        [](auto& tx) { return tx.markInboxApplied(textCopy(1)); },
    };
    for (const auto& read : reads) {
        const Status outcome = run([&](AccountSecurityTransaction& tx) {
            AccountInboundRecord out;
            // This write succeeds although a corrupt row is in the table. It gives the rollback
            // something to undo.
            EXPECT_EQ(tx.admitInbox(textCopy(2), out), Status::ok);
            // The returned status is dropped, because the outcome of the whole run is what counts.
            read(tx);
            return true;
        });
        EXPECT_EQ(outcome, Status::unavailable);
        EXPECT_TRUE(idle());
        // Copy 2 is gone again, which also lets the next round admit it anew.
        EXPECT_EQ(count("account_security_inbox"), 1);
    }
}

}  // namespace
}  // namespace vesk::runtime::testing::inbox
