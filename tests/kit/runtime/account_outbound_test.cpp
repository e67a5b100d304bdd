// Outbox rows as the facade reads them, the requests it refuses and the C requests it fills.
#include "kit/json/json_document.h"
#include "kit/numbers.h"
#include "kit/runtime/account_outbound.h"
#include "kit/runtime/account_status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace vesk::kit {
namespace {

// Tests the outbox facade in both directions: C results are read back against the request that
// caused them, and requests are validated and then turned into C calls. The helpers build valid
// defaults and each case alters a detail. Their ids are linked: 1 is the client's id for the
// message, 10 the outbox row and 11 the message itself. Renumbering one helper alone would make
// the matching checks fail for the wrong reason.
constexpr std::uint64_t kOutboundGeneration = 5;
// Twelve padded digits make the ids sort as text in number order, so row 9 comes before row 10 in
// the pending cursor cases.
QString outboundIdOf(int n) { return QStringLiteral("0b000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }

void put(char* target, std::size_t capacity, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::memset(target, 0, capacity);
    // Copies at most capacity - 1 bytes, so the cleared last byte always ends the text. A capacity
    // of 0 would wrap around here.
    std::memcpy(target, bytes.constData(), std::min<std::size_t>(bytes.size(), capacity - 1));
}

OutboundIntent textIntent() {
    // Kind, target and expected revision keep their defaults, which makes this a text intent; the
    // edit and revoke cases set those fields on top of it.
    OutboundIntent intent;
    intent.clientMessageId = outboundIdOf(1);
    intent.chatId = outboundIdOf(2);
    intent.senderUserId = outboundIdOf(3);
    intent.senderNumber = QStringLiteral("1001");
    intent.senderDeviceId = outboundIdOf(4);
    // Has to differ from the sender's number, because an intent addressed to its own sender is
    // invalid.
    intent.recipientNumber = QStringLiteral("2002");
    intent.text = QStringLiteral("hi");
    intent.relationRevision = 1;
    return intent;
}

AccountOutboundRow dispatchedRow(AccountOutboundKind kind) {
    AccountOutboundRow row;
    row.outboxId = outboundIdOf(10);
    // Prepared, with a dispatch sequence, a generation and a payload, is the form of row from
    // which the tests build complete and fail requests.
    row.state = static_cast<std::int32_t>(AccountOutboundState::Prepared);
    row.dispatchSequence = 1;
    row.dispatchGeneration = kOutboundGeneration;
    row.payload = QByteArray("{}");
    row.kind = numberOf(kind);
    // This id and the message id below are the same two that sentRecord carries, so a completion
    // built from both describes one message.
    row.submissionId = outboundIdOf(1);
    row.messageId = outboundIdOf(11);
    return row;
}

OutboundMessageRecord sentRecord() {
    // Filled by position, so this list must follow the field order of OutboundMessageRecord; most
    // fields are strings, and a swap would still compile.
    return OutboundMessageRecord{outboundIdOf(11),
                                 outboundIdOf(1),
                                 outboundIdOf(2),
                                 outboundIdOf(20),
                                 outboundIdOf(21),
                                 QStringLiteral("2026-12-18T10:00:00.000000Z"),
                                 QStringLiteral("sent")};
}

// A status-1 result holding row 10 in `state`, of `kind`, with a preparation.
std::unique_ptr<VeskRuntimeAccountOutboundResultV3> resultOf(std::uint32_t state, AccountOutboundKind kind) {
    // On the heap because the result embeds a submission buffer that setPayload fills with as many
    // as 49152 bytes.
    auto r = std::make_unique<VeskRuntimeAccountOutboundResultV3>();
    std::memset(r.get(), 0, sizeof *r);
    r->size = sizeof *r;
    r->version = 3;
    r->generation = kOutboundGeneration;
    r->status = 1;
    r->state = state;
    // Differs from the intent's relation revision of 1, so a test can tell which of the two a row
    // was given.
    r->revision = 2;
    r->kind = numberOf(kind);
    put(r->outboxId, sizeof r->outboxId, outboundIdOf(10));
    put(r->messageId, sizeof r->messageId, outboundIdOf(11));
    put(r->clientMessageId, sizeof r->clientMessageId, outboundIdOf(12));
    // The client's own message id comes back in clientIntentId, not in clientMessageId, which
    // holds 12 here. The create cases compare this field with the intent.
    put(r->clientIntentId, sizeof r->clientIntentId, outboundIdOf(1));
    put(r->chatId, sizeof r->chatId, outboundIdOf(2));
    put(r->recipientSecurityAccountId, sizeof r->recipientSecurityAccountId, QStringLiteral("2002"));
    return r;
}

void setPayload(VeskRuntimeAccountOutboundResultV3& r, std::uint32_t length) {
    // Marks a submission as present and ties the attempt to the current generation; a dispatch
    // answer lacking either is refused.
    r.hasSubmission = 1;
    r.attempt = 1;
    r.attemptGeneration = kOutboundGeneration;
    r.submissionLength = length;
    // length must fit the submission buffer. The filler is not valid JSON, and dispatch cases
    // using it are accepted, so the reader does not parse the payload.
    std::memset(r.submission, '{', length);
}

TEST(AccountOutboundRows, ReadAgainstTheRequest) {
    OutboundIntent edit = textIntent();
    edit.kind = static_cast<std::int32_t>(OutboundIntentKind::Edit);
    // An edit needs the message it changes and the revision it expects, besides its new text.
    edit.targetMessageId = outboundIdOf(11);
    edit.expectedRevision = 1;
    struct Case {
        const char* name;
        AccountOutboundRequest request;
        std::uint32_t state;
        AccountOutboundKind kind;
        // May be empty, meaning the result is read just as resultOf built it.
        std::function<void(VeskRuntimeAccountOutboundResultV3&)> change;
        bool accepted;
    };
    // The request decides what counts as a match: create checks the kind and the echoed id,
    // pending wants a row strictly after its cursor, and dispatch wants the row it named. The
    // payload limit depends on the kind: text passes at 32768 bytes and fails at 32769, while
    // attachments and edits pass at 49152.
    const Case cases[] = {
        {"text create", AccountOutboundRequest::create(textIntent()), 1, AccountOutboundKind::Text, {}, true},
        {"edit create answered kind 1", AccountOutboundRequest::create(edit), 1, AccountOutboundKind::Text, {}, false},
        {"edit create answered kind 3", AccountOutboundRequest::create(edit), 1, AccountOutboundKind::Edit, {}, true},
        {"create echoing another id", AccountOutboundRequest::create(textIntent()), 1, AccountOutboundKind::Text,
         [](auto& r) { put(r.clientIntentId, sizeof r.clientIntentId, outboundIdOf(99)); }, false},
        {"created without a number", AccountOutboundRequest::create(textIntent()), 1, AccountOutboundKind::Text,
         [](auto& r) { r.recipientSecurityAccountId[0] = 0; }, false},
        {"pending after the cursor", AccountOutboundRequest::pending(outboundIdOf(9)), 4, AccountOutboundKind::Text,
         {}, true},
        {"pending equal to the cursor",
         AccountOutboundRequest::pending(outboundIdOf(10)),
         4,
         AccountOutboundKind::Text,
         {},
         false},
        {"dispatch 32768 text", AccountOutboundRequest::dispatch(outboundIdOf(10)), 3, AccountOutboundKind::Text,
         [](auto& r) { setPayload(r, 32768); }, true},
        {"dispatch 32769 text", AccountOutboundRequest::dispatch(outboundIdOf(10)), 3, AccountOutboundKind::Text,
         [](auto& r) { setPayload(r, 32769); }, false},
        {"dispatch 49152 attachment", AccountOutboundRequest::dispatch(outboundIdOf(10)), 3,
         AccountOutboundKind::Attachment, [](auto& r) { setPayload(r, 49152); }, true},
        {"dispatch 49152 edit", AccountOutboundRequest::dispatch(outboundIdOf(10)), 3, AccountOutboundKind::Edit,
         [](auto& r) { setPayload(r, 49152); }, true},
        {"dispatch under another generation", AccountOutboundRequest::dispatch(outboundIdOf(10)), 3,
         AccountOutboundKind::Text,
         [](auto& r) {
             // A payload of ordinary size, so that the generation set next is the only thing
             // wrong.
             setPayload(r, 10);
             r.attemptGeneration = kOutboundGeneration + 1;
         },
         false},
        {"dispatch without a payload",
         AccountOutboundRequest::dispatch(outboundIdOf(10)),
         3,
         AccountOutboundKind::Text,
         {},
         false},
        {"dispatch of another row", AccountOutboundRequest::dispatch(outboundIdOf(9)), 3, AccountOutboundKind::Text,
         [](auto& r) { setPayload(r, 10); }, false},
        {"complete", AccountOutboundRequest::complete(dispatchedRow(AccountOutboundKind::Text), sentRecord()), 5,
         AccountOutboundKind::Text, [](auto& r) { r.hasAcceptance = 1; }, true},
        {"complete without an acceptance",
         AccountOutboundRequest::complete(dispatchedRow(AccountOutboundKind::Text), sentRecord()),
         5,
         AccountOutboundKind::Text,
         {},
         false},
        {"state 6", AccountOutboundRequest::pending(QString()), 6, AccountOutboundKind::Text, {}, false},
    };
    for (const Case& c : cases) {
        const auto result = resultOf(c.state, c.kind);
        // Calling an empty std::function throws, hence the test first.
        if (c.change) c.change(*result);
        const RuntimeResult<AccountOutboundAnswer> read = readAccountOutboundResult(0, *result, c.request,
                                                                                    kOutboundGeneration);
        EXPECT_EQ(read.value.has_value(), c.accepted) << c.name;
        if (!c.accepted) {
            // Code 1 is the status resultOf writes, which none of the cases changes.
            EXPECT_EQ(read.failure, runtimeFailure(RuntimeFailureKind::MalformedAnswer, 1)) << c.name;
        }
    }
    const auto oversized = resultOf(3, AccountOutboundKind::Attachment);
    setPayload(*oversized, 49152);
    // Only the length field is raised past the limit; the buffer was filled with 49152 bytes, so
    // nothing is written beyond that.
    oversized->submissionLength = 49153;
    // With a status other than 1 the length is still checked, and the failure reports this status.
    oversized->status = 4;
    EXPECT_EQ(readAccountOutboundResult(0, *oversized, AccountOutboundRequest::dispatch(outboundIdOf(10)),
                                        kOutboundGeneration).failure,
              runtimeFailure(RuntimeFailureKind::MalformedAnswer, 4))
        << "a payload beyond 49152 is malformed whatever the status";
    const auto created = resultOf(1, AccountOutboundKind::Text);
    const RuntimeResult<AccountOutboundAnswer> row =
        readAccountOutboundResult(0, *created, AccountOutboundRequest::create(textIntent()), kOutboundGeneration);
    // Checks the answer, its row and the row's preparation in that order, as each is optional and
    // is dereferenced below.
    ASSERT_TRUE(row.value && row.value->row && row.value->row->preparation);
    // Comes from the result's revision of 2, not from the 1 in the intent that created the row.
    EXPECT_EQ(row.value->row->preparation->relationRevision, 2u) << "the record's revision";
    EXPECT_EQ(row.value->row->preparation->recipientNumber, QStringLiteral("2002"));
}

// A read of one row: only a known state and kind, with an ending exactly for a given-up row.
TEST(AccountOutboundRows, ReadByIdTakesAKnownStateKindAndEnding) {
    struct Case {
        const char* name;
        std::uint32_t status;
        std::uint32_t state;
        std::uint32_t kind;
        std::uint32_t ending;
        bool read;
    };
    // State 4 needs an ending of refused or withdrawn, and the waiting row in state 2 may not have
    // one. At status 2 the remaining fields are not examined, so values of 9 that would otherwise
    // be out of range do no harm.
    const Case cases[] = {
        {"prepared", 1, 3, 3, VESK_RUNTIME_OUTBOUND_ENDING_NONE, true},
        {"accepted", 1, 5, 4, VESK_RUNTIME_OUTBOUND_ENDING_NONE, true},
        {"refused", 1, 4, 3, VESK_RUNTIME_OUTBOUND_ENDING_REFUSED, true},
        {"withdrawn", 1, 4, 3, VESK_RUNTIME_OUTBOUND_ENDING_WITHDRAWN, true},
        {"given up without its ending", 1, 4, 3, VESK_RUNTIME_OUTBOUND_ENDING_NONE, false},
        {"an ending while waiting", 1, 2, 3, VESK_RUNTIME_OUTBOUND_ENDING_REFUSED, false},
        {"an unknown ending", 1, 4, 3, 3, false},
        {"state 6", 1, 6, 3, 0, false},
        {"kind 5", 1, 3, 5, 0, false},
        {"not found, nothing more read", 2, 9, 9, 9, true},
        {"status 12", 12, 3, 3, 0, false},
    };
    for (const Case& c : cases) {
        VeskRuntimeAccountOutboundReadResultV1 result{};
        result.generation = kOutboundGeneration;
        result.status = c.status;
        result.state = c.state;
        result.kind = c.kind;
        result.ending = c.ending;
        const RuntimeResult<AccountOutboundRecordRead> read =
            readAccountOutboundReadResult(0, result, kOutboundGeneration);
        // Asserts rather than expects, so a mismatch stops the test before the fields are
        // compared.
        ASSERT_EQ(read.value.has_value(), c.read) << c.name;
        if (!read.value) continue;
        EXPECT_EQ(read.value->status, c.status) << c.name;
        if (c.status != numberOf(AccountStatus::Done)) {
            // The result held 9; a read that found no row must leave the state at 0 instead of
            // passing that on.
            EXPECT_EQ(read.value->state, 0) << c.name;
            continue;
        }
        EXPECT_EQ(read.value->state, static_cast<std::int32_t>(c.state)) << c.name;
        EXPECT_EQ(read.value->kind, c.kind) << c.name;
        EXPECT_EQ(numberOf(read.value->ending), c.ending) << c.name;
    }
    VeskRuntimeAccountOutboundReadResultV1 other{};
    other.generation = kOutboundGeneration + 1;
    other.status = 2;
    // The generation is compared even for status 2, where nothing else in the result is used.
    EXPECT_FALSE(readAccountOutboundReadResult(0, other, kOutboundGeneration).value) << "another generation";
    // Here the expected generation matches, so the nonzero first argument alone causes the
    // failure.
    EXPECT_FALSE(readAccountOutboundReadResult(6, other, kOutboundGeneration + 1).value) << "a closing handle";
}

TEST(AccountOutboundRequests, RefusedArguments) {
    OutboundIntent text = textIntent();
    // The longest text a new message may have; one more character makes the intent invalid.
    text.text = QString(4868, u'x');
    EXPECT_TRUE(text.isValid());
    text.text = QString(4869, u'x');
    EXPECT_FALSE(text.isValid());
    OutboundIntent edit = textIntent();
    edit.kind = static_cast<std::int32_t>(OutboundIntentKind::Edit);
    edit.targetMessageId = outboundIdOf(11);
    edit.expectedRevision = 1;
    // An edit has a lower limit than a new text: 4765 characters against 4868.
    edit.text = QString(4765, u'x');
    EXPECT_TRUE(edit.isValid());
    edit.text = QString(4766, u'x');
    EXPECT_FALSE(edit.isValid());
    OutboundIntent revoke = textIntent();
    revoke.kind = static_cast<std::int32_t>(OutboundIntentKind::Revoke);
    // The text is emptied because a revoke only names its target; it needs no expected revision
    // here either.
    revoke.text.clear();
    revoke.targetMessageId = outboundIdOf(11);
    EXPECT_TRUE(revoke.isValid());
    OutboundIntent self = textIntent();
    self.recipientNumber = self.senderNumber;
    EXPECT_FALSE(self.isValid());

    OutboundMessageRecord accepted = sentRecord();
    // Completing a row takes a record whose status is "sent"; the same record with another status
    // is refused.
    accepted.status = QStringLiteral("accepted");
    EXPECT_FALSE(
        isValidOutboundRequest(AccountOutboundRequest::complete(dispatchedRow(AccountOutboundKind::Text), accepted)));
    EXPECT_TRUE(isValidOutboundRequest(
        AccountOutboundRequest::complete(dispatchedRow(AccountOutboundKind::Text), sentRecord())));
    EXPECT_FALSE(isValidOutboundRequest(
        AccountOutboundRequest::completeMutation(dispatchedRow(AccountOutboundKind::Text), sentRecord(), 2)))
        << "a text row is no mutation";
    // Reason 7 is accepted for an edit row. For a text row, 0 and 8 are both refused.
    EXPECT_TRUE(isValidOutboundRequest(AccountOutboundRequest::fail(dispatchedRow(AccountOutboundKind::Edit), 7)))
        << "a mutation whose message is revoked";
    EXPECT_FALSE(isValidOutboundRequest(AccountOutboundRequest::fail(dispatchedRow(AccountOutboundKind::Text), 8)));
    EXPECT_FALSE(isValidOutboundRequest(AccountOutboundRequest::fail(dispatchedRow(AccountOutboundKind::Text), 0)));
    // An empty cursor is valid for pending, whereas dispatch must name a row by a proper id.
    EXPECT_TRUE(isValidOutboundRequest(AccountOutboundRequest::pending(QString())));
    EXPECT_FALSE(isValidOutboundRequest(AccountOutboundRequest::dispatch(QStringLiteral("x"))));

    AccountOutboundRow created;
    created.outboxId = outboundIdOf(10);
    created.state = static_cast<std::int32_t>(AccountOutboundState::Created);
    // Filled by position: relation revision 2 first and the recipient's number last, with the
    // third field left empty.
    created.preparation = AccountOutboundPreparation{2, outboundIdOf(2), QString(), QStringLiteral("2002")};
    EXPECT_TRUE(isValidOutboundRequest(
        AccountOutboundRequest::prepare(created, QStringLiteral("p"), QStringLiteral("s"), true, false, 3)));
    // The same request as above except for the first flag, so giving the second text and the 3
    // with both flags false is what gets refused.
    EXPECT_FALSE(isValidOutboundRequest(
        AccountOutboundRequest::prepare(created, QStringLiteral("p"), QStringLiteral("s"), false, false, 3)));
    // Drops the second text and passes 0, so this is not the combination refused above; here the
    // first text is 2049 characters long.
    EXPECT_FALSE(isValidOutboundRequest(
        AccountOutboundRequest::prepare(created, QString(2049, u'p'), QString(), false, false, 0)));
}

TEST(AccountOutboundRequests, FilledAsTheEntriesReadThem) {
    // The calls hold their texts as pointer and length, and the requests are temporaries that end
    // with each statement, so texts is kept alive for the whole test.
    RequestTexts texts;
    AccountOutboundRow created;
    created.outboxId = outboundIdOf(10);
    created.state = static_cast<std::int32_t>(AccountOutboundState::Created);
    created.preparation = AccountOutboundPreparation{2, outboundIdOf(2), QString(), QStringLiteral("2002")};
    const OutboundCall prepare = accountOutboundCall(
        AccountOutboundRequest::prepare(created, QStringLiteral("own"), QStringLiteral("peer"), true, false, 9),
        kOutboundGeneration, texts);
    EXPECT_FALSE(prepare.usesMutation);
    EXPECT_EQ(prepare.base.capabilityValue1, 9u);
    EXPECT_EQ(prepare.base.capabilityValue2, 2u) << "the record's revision, unchanged";
    // "own" and "peer" differ in length, so swapping the two texts would show up as 4 and 3.
    EXPECT_EQ(prepare.base.capabilityText2.length, 3u);
    EXPECT_EQ(prepare.base.capabilityText3.length, 4u);
    // The flags are passed as true and false, so an exchange of the two would be noticed as well.
    EXPECT_EQ(prepare.base.capabilityFlag2, 1u);
    EXPECT_EQ(prepare.base.capabilityFlag3, 0u);

    const OutboundCall text = accountOutboundCall(AccountOutboundRequest::create(textIntent()), kOutboundGeneration,
                                                  texts);
    EXPECT_FALSE(text.usesMutation);
    // The intent names its recipient by number only, so the user id is left as a null pointer.
    EXPECT_EQ(text.base.recipientUserId.data, nullptr);
    EXPECT_EQ(text.base.relationRevision, 1u);
    OutboundIntent revoke = textIntent();
    revoke.kind = static_cast<std::int32_t>(OutboundIntentKind::Revoke);
    revoke.text.clear();
    revoke.targetMessageId = outboundIdOf(11);
    const OutboundCall mutation = accountOutboundCall(AccountOutboundRequest::create(revoke), kOutboundGeneration,
                                                      texts);
    // The mutation part is read only once this flag is set; an edit or revoke nests the common
    // fields, such as the generation, inside mutation.base.
    ASSERT_TRUE(mutation.usesMutation);
    EXPECT_EQ(mutation.mutation.mutationKind, static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_MUTATION_REVOKE));
    EXPECT_EQ(mutation.mutation.base.generation, kOutboundGeneration);
    // A UUID as text: 32 hex digits and 4 hyphens.
    EXPECT_EQ(mutation.mutation.targetMessageId.length, 36u);
}

TEST(OutboundMessageJson, SevenStrings) {
    const QByteArray ack = R"({"messageId":"a","clientMessageId":"b","chatId":"c","senderAccountEnvelopeId":"d",)"
                           R"("recipientAccountEnvelopeId":"e","createdAt":"f","status":"sent","extra":1})";
    // The extra numeric member is ignored. The parse result is dereferenced directly, so the
    // literal above must stay a valid JSON object.
    const std::optional<OutboundMessageRecord> record = outboundMessageJson(*parseJsonObject(ack));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->recipientAccountEnvelopeId, QStringLiteral("e"));
    // Reading only requires the seven members to be strings; whether the ids are UUIDs is left to
    // this second check, so a record that was read is not yet one that can complete a row.
    EXPECT_FALSE(isSentOutboundRecord(*record)) << "ids are not UUIDs";
    QByteArray numbered = ack;
    // The quotes are part of the search, so only the value of createdAt changes, from the string
    // "f" to the number 5. One member that is not a string is enough to refuse the record.
    numbered.replace("\"f\"", "5");
    EXPECT_FALSE(outboundMessageJson(*parseJsonObject(numbered)));
    EXPECT_TRUE(isSentOutboundRecord(sentRecord()));
}

}  // namespace
}  // namespace vesk::kit
