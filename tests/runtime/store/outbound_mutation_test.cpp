// Outbound message mutations: creation against the message they target, binding a session,
// the walks, the prepare step, failures and the resolution by the service's answer.
#include "outbox_store_support.h"

#include "store/store_state.h"

#include <string>

namespace vesk::runtime::testing::outbox {
namespace {

using Status = OutboundMessageMutationStatus;
using BindStatus = OutboundMessageMutationBindStatus;
using ResolveStatus = OutboundMessageMutationResolveStatus;

const std::string kOwn = parties::numberedUuid('7', 1);       // outgoing text at revision 3
const std::string kIncoming = parties::numberedUuid('7', 2);  // incoming text
const std::string kOwnFresh = parties::numberedUuid('7', 3);  // outgoing text at revision 1
// Session key that bind() uses unless told otherwise. The binding test passes a different one to
// provoke a conflict.
const std::vector<std::uint8_t> kKey = {0x0A, 0x0B};

// Builds a command the store accepts for the given kind, with one time used both as the mutation's
// own and as the time of use. The edit fields stay unset, so edits go through editOf().
OutboundMessageMutation mutationOf(std::string id, const std::string& messageId, MessageMutationKind kind) {
    OutboundMessageMutation mutation;
    mutation.command.mutationId = std::move(id);
    mutation.command.conversationId = parties::kChatId;
    mutation.command.messageId = messageId;
    mutation.command.kind = numberOf(kind);
    mutation.command.generation = static_cast<std::int64_t>(kGeneration);
    mutation.usedAt = "2024-05-01T11:00:00.000000Z";
    mutation.command.mutatedAt = mutation.usedAt;
    // A hide is not sent to the other party: it starts out prepared and names no recipient. Other
    // kinds keep the default state and need the recipient to be routed. Mixing the two shapes,
    // such as a hide with a session key, is refused as invalid.
    if (kind == MessageMutationKind::hide) {
        mutation.state = numberOf(OutboundMessageMutationState::kPrepared);
    } else {
        mutation.recipientUserNumber = kRecipientNumber;
    }
    return mutation;
}

// Adds what an edit needs on top of mutationOf(): the revision it was written against and the new
// text. The expected revision must equal the target's current one, so kOwn takes 3 and kOwnFresh
// takes 1.
OutboundMessageMutation editOf(std::string id, const std::string& messageId, std::uint32_t expected,
                               std::string_view text = "edited") {
    OutboundMessageMutation mutation = mutationOf(std::move(id), messageId, MessageMutationKind::edit);
    mutation.command.expectedRevision = expected;
    mutation.command.replacementPlaintext = SensitiveBytes(bytesOf(text));
    return mutation;
}

// The route repeats the mutation's id but takes chat, recipient and generation from the fixed test
// values. A mutation changed in those fields would therefore not carry the change into its
// binding.
OutboundMessageMutationRoute routeOf(const OutboundMessageMutation& mutation) {
    return {mutation.command.mutationId, parties::kChatId, kRecipientNumber, kGeneration};
}

class OutboundMutations : public OutboxStoreTest {
protected:
    void SetUp() override {
        // This override hides the base set-up, which therefore has to be called explicitly, and
        // first, because the insert below needs the store to be ready.
        OutboxStoreTest::SetUp();
        const std::string chat = parties::kChatId;
        // Three targets of one chat. Outgoing rows have direction 0 and an outbox source, the
        // incoming one direction 1 and an envelope source. The two outgoing rows differ in
        // revision, 3 against 1, so a test can pick the expected revision that fits or misses.
        ASSERT_EQ(execOnStore(store(),
                              "INSERT INTO runtime_projections(projection_id,message_id,conversation_id,body,created_at,"
                              "direction,state,source_outbox_id,source_envelope_id,generation,revision) VALUES"
                              " ('p1','" + kOwn + "','" + chat + "',X'01','t',0,1,'o1',NULL,7,3),"
                              " ('p2','" + kIncoming + "','" + chat + "',X'01','t',1,1,NULL,'e2',7,1),"
                              " ('p3','" + kOwnFresh + "','" + chat + "',X'01','t',0,1,'o3',NULL,7,1);"),
                  SQLITE_OK);
    }
    // Key and recipient device can be replaced one at a time, so a test can repeat a binding
    // exactly, contradict its key, or name the owner's device on both ends.
    static BindStatus bind(const OutboundMessageMutation& mutation, std::vector<std::uint8_t> key = kKey,
                           std::string_view recipientDevice = kRecipientDevice) {
        return store().bindOutboundMessageMutationSession(routeOf(mutation), kOwnerDevice, recipientDevice, key);
    }
    // Binds, then prepares it in an explicit transaction with the artifact 0x0C.
    static bool bindAndPrepare(const OutboundMessageMutation& mutation) {
        // Binding comes first and outside the transaction, and the short circuit means a failed
        // binding opens none. A false answer from here therefore leaves nothing to roll back.
        if (bind(mutation) != BindStatus::kBound || !store().beginTransaction(kSessionKey)) {
            return false;
        }
        const std::vector<std::uint8_t> artifact = {0x0C};
        // The session and the artifact are committed together. If any of the three calls fails,
        // the rollback discards both, so the mutation cannot end up prepared without the session
        // saved beside it. The earlier binding is not undone.
        if (!saveSession(store(), kSessionKey) ||
            !store().markOutboundMessageMutationPrepared(mutation.command.mutationId, kGeneration, artifact) ||
            !store().commitTransaction()) {
            store().rollbackTransaction();
            return false;
        }
        return true;
    }
    // Packs three columns into one string: the state digit, the retry digit, then the error code.
    // "11rate_limited" is state 1 with a retry pending and that code, "10" is state 1 with
    // neither. A missing row reads "none".
    static std::string stateOf(std::string_view id) {
        return queryText(connection(), "SELECT state||retry_pending||coalesce(last_error_code,'') FROM"
                                       " runtime_outbound_message_mutations WHERE mutation_id='" + std::string(id) + "';")
            .value_or("none");
    }
};

TEST_F(OutboundMutations, CreationChecksTheTarget) {
    const OutboundMessageMutation edit = editOf("m-edit", kOwn, 3);
    ASSERT_EQ(store().createOutboundMessageMutation(edit).status, Status::kCreated);
    // Creation stores the mutation without an artifact. That is filled in by the prepare step,
    // once a session is bound.
    EXPECT_EQ(count("SELECT authenticated_artifact IS NULL FROM runtime_outbound_message_mutations;"), 1);
    EXPECT_EQ(store().createOutboundMessageMutation(edit).status, Status::kDuplicate);
    ASSERT_EQ(bind(edit), BindStatus::kBound);
    // The stored row now has a session key that the submitted edit lacks, and it still counts as
    // the same mutation. Repeating a creation after binding is therefore harmless.
    EXPECT_EQ(store().createOutboundMessageMutation(edit).status, Status::kDuplicate);

    OutboundMessageMutation staleGeneration = editOf("m-stale", kOwn, 3);
    // The command is otherwise valid, with the right target and expected revision, so the
    // generation alone decides the answer.
    staleGeneration.command.generation = static_cast<std::int64_t>(kGeneration) + 1;
    OutboundMessageMutation hideWithKey = mutationOf("m-hide-key", kIncoming, MessageMutationKind::hide);
    hideWithKey.sessionKey = kKey;
    struct Case {
        const char* name;
        OutboundMessageMutation mutation;
        Status status;
        const char* reason;
    };
    const Case cases[] = {
        {"same id, another replacement", editOf("m-edit", kOwn, 3, "other"), Status::kConflict,
         "outbound_message_mutation_id_conflict"},
        {"expected revision 2 of revision 3", editOf("m-old", kOwn, 2), Status::kConflict,
         "outbound_message_mutation_target_conflict"},
        {"revoke of an incoming message", mutationOf("m-revoke-in", kIncoming, MessageMutationKind::revoke),
         Status::kConflict, "outbound_message_mutation_target_conflict"},
        {"no such message", editOf("m-none", parties::numberedUuid('7', 9), 1), Status::kConflict,
         "outbound_message_mutation_target_not_found"},
        {"another generation", staleGeneration, Status::kStaleGeneration, "outbound_message_mutation_stale_generation"},
        {"hide with a session key", hideWithKey, Status::kInvalid, "invalid_outbound_message_mutation"},
        {"hide of an incoming message", mutationOf("m-hide-in", kIncoming, MessageMutationKind::hide), Status::kCreated,
         ""},
    };
    // The cases run against one store in order. The first depends on "m-edit" created above: the
    // same id with other text is a conflict, where the identical edit was a duplicate. The last
    // one succeeds, showing that an incoming message may be hidden although it may not be revoked.
    for (const Case& c : cases) {
        const OutboundMessageMutationResult result = store().createOutboundMessageMutation(c.mutation);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.reason, c.reason) << c.name;
    }
    // State 1 and no retry: the hide is stored as prepared, as mutationOf() built it, without
    // passing through binding.
    EXPECT_EQ(stateOf("m-hide-in"), "10");

    // Invalid input is answered before the lock: even the owner of an open transaction hears it.
    ASSERT_TRUE(store().beginTransaction(kSessionKey));
    EXPECT_EQ(store().createOutboundMessageMutation(hideWithKey).status, Status::kInvalid);
    // The same edit without the open transaction would be judged on its content. Here it gets a
    // storage failure, while the malformed hide just above is still told that it is invalid.
    EXPECT_EQ(store().createOutboundMessageMutation(editOf("m-later", kOwn, 3)).status, Status::kStorageFailure);
    store().rollbackTransaction();
}

TEST_F(OutboundMutations, ASessionIsBoundOnce) {
    const OutboundMessageMutation revoke = mutationOf("m-revoke", kOwn, MessageMutationKind::revoke);
    ASSERT_EQ(store().createOutboundMessageMutation(revoke).status, Status::kCreated);
    // The hide targets the same message but has no recipient and is already prepared, so it must
    // not turn up as a route awaiting a session.
    const OutboundMessageMutation hide = mutationOf("m-hide", kOwn, MessageMutationKind::hide);
    ASSERT_EQ(store().createOutboundMessageMutation(hide).status, Status::kCreated);

    const PendingMessageMutationRouteResult pending = store().pendingMessageMutationRoutes();
    ASSERT_EQ(pending.status, RecordLoadStatus::found);
    EXPECT_EQ(pending.route->mutationId, "m-revoke");
    EXPECT_EQ(pending.route->recipientUserNumber, kRecipientNumber);

    // A refused binding must leave the mutation unbound, which is why the correct attempt right
    // after it still answers kBound and not kAlreadyBound.
    EXPECT_EQ(bind(revoke, kKey, kOwnerDevice), BindStatus::kFailed);  // the same device twice
    EXPECT_EQ(bind(revoke), BindStatus::kBound);
    EXPECT_EQ(bind(revoke), BindStatus::kAlreadyBound);
    // Once bound, the key is fixed. Repeating 0x0A 0x0B is recognised as already done, while 0x0F
    // contradicts it and must not replace it, as the load at the end confirms.
    EXPECT_EQ(bind(revoke, {0x0F}), BindStatus::kConflict);
    EXPECT_EQ(bind(mutationOf("m-none", kOwn, MessageMutationKind::revoke)), BindStatus::kNotFound);
    // Binding takes the revoke off the list of pending routes, and the hide does not appear in its
    // place.
    EXPECT_EQ(store().pendingMessageMutationRoutes().status, RecordLoadStatus::none);

    // The bound but unprepared revoke is the next one to work on, and it comes back with the key
    // it was bound to. The hide beside it is skipped.
    const OutboundMessageMutationLoadResult next = store().loadOutboundMessageMutation();
    ASSERT_EQ(next.status, RecordLoadStatus::found) << next.reason;
    EXPECT_EQ(next.mutation->command.mutationId, "m-revoke");
    EXPECT_EQ(next.mutation->sessionKey, kKey);
}

TEST_F(OutboundMutations, PreparedMutationsAreListedInCreationOrder) {
    const OutboundMessageMutation first = mutationOf("m-1", kOwn, MessageMutationKind::revoke);
    const OutboundMessageMutation second = editOf("m-2", kOwnFresh, 1);
    ASSERT_EQ(store().createOutboundMessageMutation(first).status, Status::kCreated);
    ASSERT_EQ(store().createOutboundMessageMutation(second).status, Status::kCreated);
    // Refused here because the mutation has no session yet and no transaction is open.
    EXPECT_FALSE(store().markOutboundMessageMutationPrepared("m-1", kGeneration, std::vector<std::uint8_t>{1}));
    // Prepared in the reverse of creation order on purpose: a listing sorted by preparation would
    // give "m-2" before "m-1".
    ASSERT_TRUE(bindAndPrepare(second));
    ASSERT_TRUE(bindAndPrepare(first));

    std::vector<std::string> listed;
    // The walk starts without a cursor and then passes back the id it was last given. The cursor
    // is exclusive, so the entry it names is not returned again and the loop ends when nothing
    // follows it.
    std::optional<std::string> cursor;
    for (OutboundMessageMutationLoadResult next = store().listOutboundMessageMutations(cursor);
         next.status == RecordLoadStatus::found; next = store().listOutboundMessageMutations(cursor)) {
        listed.push_back(next.mutation->command.mutationId);
        cursor = listed.back();
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"m-1", "m-2"}));
    // An id that is not in the table ends the walk. It does not start over from the beginning,
    // which could hand out the same mutations twice.
    EXPECT_EQ(store().listOutboundMessageMutations(std::string("gone")).status, RecordLoadStatus::none);

    // A row the schema would refuse (a retry without a code) is corrupt for every whole-row read.
    ASSERT_EQ(execUnchecked(store(), "UPDATE runtime_outbound_message_mutations SET last_error_code=NULL,"
                                     "retry_pending=1 WHERE mutation_id='m-1';"),
              SQLITE_OK);
    // Starting without a cursor reaches "m-1" first, the row just damaged. The listing reports it
    // as corrupt and does not step over it to the intact "m-2".
    EXPECT_EQ(store().listOutboundMessageMutations(std::nullopt).reason, "corrupt_outbound_message_mutation");
}

TEST_F(OutboundMutations, FailuresBeforePreparation) {
    const OutboundMessageMutation revoke = mutationOf("m-revoke", kOwn, MessageMutationKind::revoke);
    ASSERT_EQ(store().createOutboundMessageMutation(revoke).status, Status::kCreated);
    // The flag false asks for a retry: the state stays 0, the retry digit becomes 1 and the code
    // is kept, which reads "01no_device".
    EXPECT_TRUE(store().failOutboundMessageMutation("m-revoke", kGeneration, false, "no_device"));
    EXPECT_EQ(stateOf("m-revoke"), "01no_device");
    // Failed for good only once bound: the table keeps a mutation without a session pending.
    EXPECT_FALSE(store().failOutboundMessageMutation("m-revoke", kGeneration, true, "gone"));
    ASSERT_EQ(bind(revoke), BindStatus::kBound);
    // Binding does not close the way for a temporary failure: it is recorded just as it was before
    // the session existed.
    EXPECT_TRUE(store().failOutboundMessageMutation("m-revoke", kGeneration, false, "no_device"));
    EXPECT_EQ(stateOf("m-revoke"), "01no_device");
    EXPECT_FALSE(store().failOutboundMessageMutation("m-revoke", kGeneration + 1, true, "gone"));
    // With the session bound and the generation right, the final failure moves the row to state 3
    // and clears the retry, giving "30gone". The same call again is refused, since the mutation
    // has already ended.
    EXPECT_TRUE(store().failOutboundMessageMutation("m-revoke", kGeneration, true, "gone"));
    EXPECT_EQ(stateOf("m-revoke"), "30gone");
    EXPECT_FALSE(store().failOutboundMessageMutation("m-revoke", kGeneration, true, "gone"));
}

TEST_F(OutboundMutations, AnAcceptedEditAppliesOnceWithTheServersValues) {
    const OutboundMessageMutation edit = editOf("m-edit", kOwnFresh, 1);
    ASSERT_EQ(store().createOutboundMessageMutation(edit).status, Status::kCreated);
    ASSERT_TRUE(bindAndPrepare(edit));
    // Outcome 0 is an acceptance. It carries revision 2, one above the revision 1 the edit
    // expected, and a server time one second later than the edit's own.
    const OutboundMessageMutationResolution accepted{"m-edit", kOwnFresh, kGeneration, 0, 2,
                                                     "2024-05-01T11:00:01.000000Z", ""};
    OutboundMessageMutationResolution wrongRevision = accepted;
    // Each of the three copies changes one field of the valid answer, so each refusal has one
    // cause. Revision 3 is invalid because an edit expecting 1 leads to 2.
    wrongRevision.serverRevision = 3;
    OutboundMessageMutationResolution otherMessage = accepted;
    otherMessage.messageId = kOwn;
    OutboundMessageMutationResolution otherGeneration = accepted;
    otherGeneration.generation = kGeneration + 1;
    EXPECT_EQ(store().resolveOutboundMessageMutation(wrongRevision).status, ResolveStatus::kInvalid);
    EXPECT_EQ(store().resolveOutboundMessageMutation(otherMessage).reason, "outbound_message_mutation_message_conflict");
    EXPECT_EQ(store().resolveOutboundMessageMutation(otherGeneration).status, ResolveStatus::kStaleGeneration);
    // None of the refused answers touched the row: it is still prepared, so the correct answer can
    // complete it afterwards.
    EXPECT_EQ(stateOf("m-edit"), "10");

    ASSERT_EQ(store().resolveOutboundMessageMutation(accepted).status, ResolveStatus::kCompleted);
    EXPECT_EQ(stateOf("m-edit"), "20");
    // The three columns run together as "edited", "2" and the time. The time ends in 01, the
    // server's, and not in the 00 that the edit was created with.
    EXPECT_EQ(queryText(connection(), "SELECT CAST(body AS TEXT)||revision||edited_at FROM runtime_projections"
                                      " WHERE projection_id='p3';"),
              "edited22024-05-01T11:00:01.000000Z");
    EXPECT_EQ(store().resolveOutboundMessageMutation(accepted).status, ResolveStatus::kAlreadyCompleted);
    OutboundMessageMutationResolution anotherTime = accepted;
    // The same answer repeated is recognised as already completed, but one that differs only in
    // its time contradicts the recorded completion and is reported as a conflict.
    anotherTime.serverEditedAt = "2024-05-01T11:00:02.000000Z";
    const OutboundMessageMutationResolveResult conflict = store().resolveOutboundMessageMutation(anotherTime);
    EXPECT_EQ(conflict.status, ResolveStatus::kConflict);
    EXPECT_EQ(conflict.reason, "outbound_message_mutation_completion_conflict");
    EXPECT_FALSE(store().state().transactionOpen.load());
}

// The edits this device sent of a message it then revoked keep their artifact only while they may
// still be sent: the revoke zeroes a completed one's and leaves a prepared one and one awaiting
// its retry as they are; each loses its artifact when it ends after the revoke, a late acceptance
// zeroing it, a final refusal dropping it.
TEST_F(OutboundMutations, SentEditsOfARevokedMessageKeepNoArtifactOnceTheyAreNotSentAgain) {
    // One string describes the artifacts of all rows, ordered by id in the inner query. A dropped
    // artifact prints as "none" and a zeroed one as its zero digits, since the test has to tell
    // the two apart.
    const auto artifacts = [] {
        return queryText(connection(), "SELECT group_concat(mutation_id||':'||CASE WHEN authenticated_artifact IS NULL"
                                       " THEN 'none' ELSE hex(authenticated_artifact) END,',')"
                                       " FROM (SELECT * FROM runtime_outbound_message_mutations ORDER BY mutation_id);");
    };
    // Revision 0 stands for accepting the revoke, which has no edited time to report. Other
    // revisions belong to edits and bring one.
    const auto accept = [](const std::string& id, std::uint32_t revision) {
        return store().resolveOutboundMessageMutation(
            {id, kOwnFresh, kGeneration, 0, revision, revision == 0 ? "" : "2024-05-01T11:00:01.000000Z", ""});
    };
    // All three edits expect revision 1 and are prepared before any of them is answered, so
    // creating one does not wait for the others to finish.
    for (const char* id : {"m-edit-1", "m-edit-2", "m-edit-3"}) {
        const OutboundMessageMutation edit = editOf(id, kOwnFresh, 1, std::string("words of ") + id);
        ASSERT_EQ(store().createOutboundMessageMutation(edit).status, Status::kCreated);
        ASSERT_TRUE(bindAndPrepare(edit));
    }
    // Outcome 1 is a refusal to be tried again. It puts "m-edit-2" into the retry state in which
    // it must still keep its artifact.
    ASSERT_EQ(store().resolveOutboundMessageMutation({"m-edit-2", kOwnFresh, kGeneration, 1, 0, "", "rate_limited"}).status,
              ResolveStatus::kRetryRecorded);
    ASSERT_EQ(accept("m-edit-3", 2).status, ResolveStatus::kCompleted);
    const OutboundMessageMutation revoke = mutationOf("m-revoke", kOwnFresh, MessageMutationKind::revoke);
    ASSERT_EQ(store().createOutboundMessageMutation(revoke).status, Status::kCreated);
    ASSERT_TRUE(bindAndPrepare(revoke));
    ASSERT_EQ(accept("m-revoke", 0).status, ResolveStatus::kCompleted);
    // Thirty-two hex digits are sixteen zero bytes, although the artifact was the single byte 0C:
    // zeroing does not preserve the length.
    const std::string zeroed(32, '0');
    EXPECT_EQ(artifacts(), "m-edit-1:0C,m-edit-2:0C,m-edit-3:" + zeroed + ",m-revoke:0C");

    // The message is revoked by now, yet the late acceptance still completes the edit. Its
    // artifact is zeroed at that moment, since it will not be sent again.
    EXPECT_EQ(accept("m-edit-1", 2).status, ResolveStatus::kCompleted);
    EXPECT_EQ(store().resolveOutboundMessageMutation({"m-edit-2", kOwnFresh, kGeneration, 2, 0, "", "forbidden"}).status,
              ResolveStatus::kFailureRecorded);
    EXPECT_EQ(artifacts(), "m-edit-1:" + zeroed + ",m-edit-2:none,m-edit-3:" + zeroed + ",m-revoke:0C");
    // DISTINCT folds equal texts into one, so the single "(deleted)" shows that none of the edits'
    // original words is left, whichever way each edit ended.
    EXPECT_EQ(queryText(connection(), "SELECT group_concat(DISTINCT CAST(replacement_plaintext AS TEXT))"
                                      " FROM runtime_outbound_message_mutations WHERE kind=2;"),
              "(deleted)");
}

TEST_F(OutboundMutations, RefusalsKeepOrFailThePreparedMutation) {
    const OutboundMessageMutation revoke = mutationOf("m-revoke", kOwn, MessageMutationKind::revoke);
    ASSERT_EQ(store().createOutboundMessageMutation(revoke).status, Status::kCreated);
    ASSERT_TRUE(bindAndPrepare(revoke));
    // Outcome 1 keeps the mutation prepared and marks the retry, "11rate_limited". Outcome 2, set
    // below on the same answer, ends it in state 3 and clears the retry, so a mutation awaiting
    // its retry can still be refused for good.
    OutboundMessageMutationResolution refusal{"m-revoke", kOwn, kGeneration, 1, 0, "", "rate_limited"};
    EXPECT_EQ(store().resolveOutboundMessageMutation(refusal).status, ResolveStatus::kRetryRecorded);
    EXPECT_EQ(stateOf("m-revoke"), "11rate_limited");
    refusal.outcome = 2;
    refusal.errorCode = "forbidden";
    EXPECT_EQ(store().resolveOutboundMessageMutation(refusal).status, ResolveStatus::kFailureRecorded);
    EXPECT_EQ(stateOf("m-revoke"), "30forbidden");
    // After the final refusal the row is no longer prepared, so even the identical answer is
    // turned away and not treated as a repeat, unlike a repeated acceptance.
    EXPECT_EQ(store().resolveOutboundMessageMutation(refusal).reason, "outbound_message_mutation_not_prepared");
    // A revoke the service refused must not remove the message locally, so no tombstone exists
    // after either refusal.
    EXPECT_EQ(count("SELECT count(*) FROM runtime_message_tombstones;"), 0);
}

}  // namespace
}  // namespace vesk::runtime::testing::outbox
