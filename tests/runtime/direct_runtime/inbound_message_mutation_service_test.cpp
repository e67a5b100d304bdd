// Inbound message mutations over the established session: a hide from the stream is applied only
// as the person's own; a revoke or an edit is decrypted and applied with its resume cursor in the
// decrypt's transaction, so a refusal leaves the session, the mutations and the cursor unchanged.
#include "direct_pipelines_fixture.h"

#include "crypto/mutation_record.h"
#include "runtime/store/inbound_store_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using MutationStatus = InboundMutationStatus;

// Author directions use the same numbers as the stored direction column: 1 for a message from the
// peer, 0 for the person's own, which is what ownMessage writes into a projection.
constexpr std::int32_t kFromPeer = 1;
constexpr std::int32_t kOwn = 0;
constexpr const char* kCommandMutatedAt = "2026-12-17T11:00:00Z";

crypto::CryptoByteSpan spanOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A "VESK-MUTATION-V1" record as the peer's client writes it.
std::string recordOf(std::int32_t kind, std::uint32_t revision, const std::string& messageId,
                     const std::string& mutationId, const std::string& text) {
    // Held in a named local because spanOf only points at the string's bytes; a temporary made
    // from kChatId would be gone before the record is sized and written.
    const std::string conversation = parties::kChatId;
    const crypto::MutationRecordView view{kind, revision, spanOf(conversation), spanOf(messageId), spanOf(mutationId),
                                          spanOf(text)};
    std::size_t size = 0;
    // The record is sized first and then written into a buffer of exactly that length. EXPECT is
    // used here because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a string.
    EXPECT_TRUE(crypto::mutationRecordSize(view, &size));
    std::string record(size, '\0');
    EXPECT_TRUE(crypto::mutationRecordWrite(view, {reinterpret_cast<std::uint8_t*>(record.data()), size}));
    return record;
}

MessageMutationCommand commandOf(MessageMutationKind kind, const std::string& messageId,
                                 const std::string& mutationId, std::int32_t authorDirection = kFromPeer,
                                 std::uint32_t expectedRevision = 0) {
    // The defaults suit a revoke by the peer, with expected revision 0; an edit passes 1 and the
    // person's own hide passes kOwn. The mutation time is fixed, so two commands built from the
    // same arguments are equal, which the replay test depends on.
    MessageMutationCommand command;
    command.mutationId = mutationId;
    command.conversationId = parties::kChatId;
    command.messageId = messageId;
    command.kind = numberOf(kind);
    command.authorDirection = authorDirection;
    command.expectedRevision = expectedRevision;
    command.mutatedAt = kCommandMutatedAt;
    command.generation = 3;  // the envelopes' generation
    return command;
}

MutationResumePosition positionAt(const std::string& cursor) {
    return {inbound_store::kUser, inbound_store::kDevice, cursor};
}

// The peer's edit of `messageId` to "edited", sealed on the session under the mutation id.
AuthenticatedMutationRequest peerEdit(DirectPipelines& test, const std::string& messageId, const std::string& cursor,
                                      const std::string& mutationId = "mutation-1") {
    // The mutation id has to agree in three places: inside the record, as the client message id it
    // is sealed under, and in the command. Revision 1 likewise stands both in the record and as
    // the command's expected revision. Several refusal cases below start from this request and
    // break one such agreement.
    const std::string record = recordOf(crypto::kMutationEdit, 1, messageId, mutationId, "edited");
    const std::string envelope = test.initiator.message(parties::kChatId, mutationId, record);
    return {commandOf(MessageMutationKind::edit, messageId, mutationId, kFromPeer, 1), test.sessionKey,
            std::vector<std::uint8_t>(envelope.begin(), envelope.end()), positionAt(cursor)};
}

// Commits the peer's text message "live-<n>" (message id "message-live-<n>") through the processor.
std::string receiveText(DirectPipelines& test, int number, const std::string& body = "hello") {
    // With number 1 the envelope is "live-1", the client message id "client-live-1" and the
    // returned message id "message-live-1". The returned id is put together here and not read from
    // the store, so it relies on admitMessage naming messages the same way.
    const std::string id = "live-" + std::to_string(number);
    const InboundDecryptResult result =
        test.processor.process(DirectPipelines::requestFor(test.admitMessage(id, "client-" + id, body)));
    EXPECT_EQ(result.status, InboundDecryptStatus::processed) << result.reason;
    return "message-" + id;
}

// A message of the person's own: a received text turned into a sent one.
std::string ownMessage(DirectPipelines& test, int number) {
    const std::string message = receiveText(test, number);
    // Only the direction column changes, to 0. Ids, text and session stay those of a received
    // message, so the author check is what tells this row from one made by receiveText.
    EXPECT_EQ(execUnchecked(test.store(), "UPDATE runtime_projections SET direction=0 WHERE message_id='" + message + "';"),
              SQLITE_OK);
    return message;
}

std::string bodyOfMessage(DirectPipelines& test, const std::string& messageId) {
    return queryText(test.connection(), "SELECT body FROM runtime_projections WHERE message_id='" + messageId + "';")
        .value_or("none");
}

// Reads without a filter because positionAt names the same user and device each time. The answer
// "none" means that no position has been stored yet.
std::string cursorOf(DirectPipelines& test) {
    return queryText(test.connection(), "SELECT cursor FROM runtime_resume_cursors;").value_or("none");
}

std::optional<std::int64_t> mutationCount(DirectPipelines& test) {
    return test.queryInt("SELECT count(*) FROM runtime_message_mutations;");
}

TEST(InboundMessageMutations, AnEditIsAppliedOnceAndItsReplayNeverDecrypts) {
    DirectPipelines test;
    const std::string message = receiveText(test, 1);
    const InboundMutationResult applied = test.mutations.decryptAndApply(peerEdit(test, message, "10"));
    ASSERT_EQ(applied.status, MutationStatus::applied) << applied.reason;
    // The edit expected revision 1, the message as first received, and moves it on to 2.
    EXPECT_EQ(applied.revision, 2u);
    EXPECT_TRUE(applied.targetShown);
    EXPECT_EQ(bodyOfMessage(test, message), "edited");
    EXPECT_EQ(cursorOf(test), "10");

    // The same record again, at its own or an earlier position: answered from the store, the
    // envelope left unread (it is not even a valid one) and the ratchet untouched.
    const std::vector<std::uint8_t> session = test.sessionState();
    for (const char* cursor : {"10", "9"}) {
        // Cursor "9" lies behind the stored "10" and still gives a duplicate, so a stream that
        // resumes from an older position can deliver the edit again without harm.
        AuthenticatedMutationRequest replay = peerEdit(test, message, cursor);
        replay.envelope = {'x'};
        const InboundMutationResult again = test.mutations.decryptAndApply(replay);
        EXPECT_EQ(again.status, MutationStatus::duplicate) << cursor;
        EXPECT_EQ(again.reason, "");
    }
    EXPECT_EQ(test.sessionState(), session);

    // The same mutation id with a time one second later is no replay but contradicts the stored
    // command. The envelope is properly sealed this time, yet the ratchet still stays where it
    // was.
    AuthenticatedMutationRequest otherTime = peerEdit(test, message, "11");
    otherTime.command.mutatedAt = "2026-12-17T11:00:01Z";
    const InboundMutationResult conflict = test.mutations.decryptAndApply(otherTime);
    EXPECT_EQ(conflict.status, MutationStatus::conflict);
    EXPECT_EQ(conflict.reason, "message_mutation_replay_conflict");
    EXPECT_EQ(test.sessionState(), session);
}

TEST(InboundMessageMutations, AnEditBeforeItsMessageWaitsForIt) {
    DirectPipelines test;
    // The initiator's next message will be "live-1"; its edit arrives first.
    const InboundMutationResult pending = test.mutations.decryptAndApply(peerEdit(test, "message-live-1", "10"));
    ASSERT_EQ(pending.status, MutationStatus::pending) << pending.reason;
    EXPECT_FALSE(pending.targetShown);
    // The cursor moves although there is nothing to edit yet: the mutation is stored together with
    // it, so the stream need not deliver the edit again.
    EXPECT_EQ(cursorOf(test), "10");
    // The text arrives as "hello", and the waiting edit is applied as part of processing it: no
    // further mutation call is made before the body reads "edited".
    const std::string message = receiveText(test, 1);
    EXPECT_EQ(bodyOfMessage(test, message), "edited");
}

TEST(InboundMessageMutations, RevokeAndHideAreApplied) {
    DirectPipelines test;
    const std::string revoked = receiveText(test, 1);
    const std::string hidden = receiveText(test, 2);
    // A revoke has no text and carries revision 0, matching the default expected revision of
    // commandOf.
    const std::string record = recordOf(crypto::kMutationRevoke, 0, revoked, "mutation-r", "");
    const std::string envelope = test.initiator.message(parties::kChatId, "mutation-r", record);
    const InboundMutationResult revoke = test.mutations.decryptAndApply(
        {commandOf(MessageMutationKind::revoke, revoked, "mutation-r"), test.sessionKey,
         std::vector<std::uint8_t>(envelope.begin(), envelope.end()), positionAt("10")});
    ASSERT_EQ(revoke.status, MutationStatus::applied) << revoke.reason;

    // A hide travels in clear: only the person's own hide (from another of their devices) counts.
    const std::string before = test.dump();
    // This hide asks for position "11" while the cursor stands at "10". The equal dumps show that
    // the refusal does not move it, so the person's own hide can use the same position next.
    const InboundMutationResult foreign =
        test.mutations.hideLocalMessage(commandOf(MessageMutationKind::hide, hidden, "mutation-h1"), positionAt("11"));
    EXPECT_EQ(foreign.status, MutationStatus::refused);
    EXPECT_EQ(foreign.reason, "message_hide_actor_rejected");
    EXPECT_EQ(test.dump(), before);

    const InboundMutationResult own = test.mutations.hideLocalMessage(
        commandOf(MessageMutationKind::hide, hidden, "mutation-h2", kOwn), positionAt("11"));
    ASSERT_EQ(own.status, MutationStatus::applied) << own.reason;
    EXPECT_EQ(own.cryptoCode, 0);
    // Visibility 2 comes from the revoke and 1 from the hide. The inner ORDER BY fixes the order
    // of the joined text, giving "message-live-1:2,message-live-2:1".
    EXPECT_EQ(queryText(test.connection(),
                        "SELECT group_concat(message_id||':'||visibility, ',') FROM"
                        " (SELECT * FROM runtime_message_tombstones ORDER BY message_id);"),
              revoked + ":2," + hidden + ":1");
    EXPECT_EQ(cursorOf(test), "11");
}

// The author of a revoke is the peer at the other end of its session whatever the command names:
// a record the service marks as the person's own never revokes the person's message, and a peer's
// message is revoked as the peer's.
TEST(InboundMessageMutations, TheAuthorOfARevokeIsThePeerOfItsSession) {
    DirectPipelines test;
    // The targets differ in their stored direction, 0 for this one and 1 for the next, while both
    // revokes carry kOwn in the command. If the command's author counted, the first would pass and
    // the second would be refused; the test expects the reverse.
    const std::string own = ownMessage(test, 1);
    const std::string theirs = receiveText(test, 2);
    const auto revokeOf = [&](const std::string& messageId, const std::string& mutationId, const std::string& cursor) {
        const std::string record = recordOf(crypto::kMutationRevoke, 0, messageId, mutationId, "");
        const std::string envelope = test.initiator.message(parties::kChatId, mutationId, record);
        return AuthenticatedMutationRequest{commandOf(MessageMutationKind::revoke, messageId, mutationId, kOwn),
                                            test.sessionKey, std::vector<std::uint8_t>(envelope.begin(), envelope.end()),
                                            positionAt(cursor)};
    };
    const InboundMutationResult forged = test.mutations.decryptAndApply(revokeOf(own, "mutation-r1", "10"));
    EXPECT_EQ(forged.status, MutationStatus::refused);
    EXPECT_EQ(forged.reason, "message_mutation_author_conflict");
    EXPECT_EQ(test.queryInt("SELECT count(*) FROM runtime_message_tombstones;"), 0);

    const InboundMutationResult peers = test.mutations.decryptAndApply(revokeOf(theirs, "mutation-r2", "11"));
    ASSERT_EQ(peers.status, MutationStatus::applied) << peers.reason;
    EXPECT_EQ(queryText(test.connection(), "SELECT message_id||':'||visibility FROM runtime_message_tombstones;"),
              theirs + ":2");
    // The mutation is stored with direction 1 although its command said 0: the session's peer
    // takes the place of the named author.
    EXPECT_EQ(test.queryInt("SELECT count(*) FROM runtime_message_mutations WHERE author_direction=1;"), 1);
}

// Refusals of a decrypted record roll the whole transaction back: no mutation, no cursor and the
// ratchet as it was.
TEST(InboundMessageMutations, RefusedRecordsLeaveNothingStored) {
    struct Case {
        const char* name;
        std::function<AuthenticatedMutationRequest(DirectPipelines&)> request;
        MutationStatus status;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"client message id other than the mutation id",
         [](DirectPipelines& t) {
             // The same edit is sealed again under "client-x", while the record and the command
             // still say "mutation-1". The record itself is well formed, so the refusal rests on
             // the id it was sealed under.
             AuthenticatedMutationRequest request = peerEdit(t, receiveText(t, 1), "10");
             const std::string record = recordOf(crypto::kMutationEdit, 1, "message-live-1", "mutation-1", "edited");
             const std::string envelope = t.initiator.message(parties::kChatId, "client-x", record);
             request.envelope.assign(envelope.begin(), envelope.end());
             return request;
         },
         MutationStatus::refused, "message_mutation_context_mismatch"},
        {"record naming another message",
         [](DirectPipelines& t) {
             AuthenticatedMutationRequest request = peerEdit(t, receiveText(t, 1), "10");
             // Changed after sealing, so the record inside still names "message-live-1". The
             // disagreement can only be seen once the envelope is decrypted.
             request.command.messageId = "message-other";
             return request;
         },
         MutationStatus::refused, "message_mutation_plaintext_rejected"},
        {"edit of the person's own message, the command naming the person as author",
         [](DirectPipelines& t) {
             AuthenticatedMutationRequest request = peerEdit(t, ownMessage(t, 1), "10");
             // Making the command agree with the stored direction does not help: the author is
             // taken from the session, which means the peer, while the row says 0.
             request.command.authorDirection = kOwn;
             return request;
         },
         MutationStatus::refused, "message_mutation_author_conflict"},
        {"edit of an attachment message",
         [](DirectPipelines& t) {
             const std::string message = receiveText(t, 1);
             // The direction stays the peer's, so the author does match. The changed kind is what
             // gets the edit refused, and it is reported under the same reason as a wrong author.
             EXPECT_EQ(execUnchecked(t.store(), "UPDATE runtime_projections SET kind=2 WHERE message_id='" +
                                                    message + "';"),
                       SQLITE_OK);
             return peerEdit(t, message, "10");
         },
         MutationStatus::refused, "message_mutation_author_conflict"},
        {"blocked session",
         [](DirectPipelines& t) {
             // The text has to be received before the block, as receiveText expects a processed
             // envelope. The edit is sealed beforehand too, so the block meets an otherwise
             // correct request.
             AuthenticatedMutationRequest request = peerEdit(t, receiveText(t, 1), "10");
             EXPECT_TRUE(t.bindings.blockRemoteDevice(parties::kSenderSecurityId, parties::kSenderDeviceId,
                                                      BindingBlockReason::identityRevoked));
             return request;
         },
         MutationStatus::identityBlocked, "message_mutation_crypto_failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectPipelines test;
        // The request is built before the snapshot because its builder receives a text, which
        // moves the session. A snapshot taken earlier would differ even when the refusal changed
        // nothing.
        const AuthenticatedMutationRequest request = c.request(test);
        const std::vector<std::uint8_t> session = test.sessionState();
        const InboundMutationResult result = test.mutations.decryptAndApply(request);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(result.revision, 0u);
        EXPECT_FALSE(result.targetShown);
        EXPECT_EQ(mutationCount(test), 0);
        EXPECT_EQ(cursorOf(test), "none");
        EXPECT_EQ(test.sessionState(), session);
    }
}

TEST(InboundMessageMutations, RequestsThatCannotBeAppliedAnswerBeforeTheStore) {
    DirectPipelines test;
    const std::string message = receiveText(test, 1);
    // Each of the three requests starts as a good edit and breaks one rule: a hide may not come
    // through the decrypting entry, the cursor may not be empty, and neither may the session key.
    // The shared reason does not tell which rule was broken.
    AuthenticatedMutationRequest hide = peerEdit(test, message, "10");
    hide.command = commandOf(MessageMutationKind::hide, message, "mutation-1", kOwn);
    AuthenticatedMutationRequest noCursor = peerEdit(test, message, "");
    AuthenticatedMutationRequest noSession = peerEdit(test, message, "10");
    noSession.sessionKey.clear();
    const std::string before = test.dump();
    for (const AuthenticatedMutationRequest* request : {&hide, &noCursor, &noSession}) {
        const InboundMutationResult result = test.mutations.decryptAndApply(*request);
        EXPECT_EQ(result.status, MutationStatus::invalid);
        EXPECT_EQ(result.reason, "invalid_authenticated_message_mutation");
    }
    EXPECT_EQ(test.dump(), before);
    // A hide handed to the hide entry with another kind is the store's refusal.
    EXPECT_EQ(test.mutations.hideLocalMessage(peerEdit(test, message, "10").command, positionAt("10")).status,
              MutationStatus::invalid);
}

}  // namespace
}  // namespace vesk::runtime::testing
