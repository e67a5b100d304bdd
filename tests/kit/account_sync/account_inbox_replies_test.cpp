// The pure readers of the inbox commands' replies: the bounds of a page (frame bytes and
// envelope count, at and past the bound), the reject reasons and the answer replies.
#include "kit/account_sync/account_inbox_replies.h"
#include "kit/json/json_document.h"
#include "kit/limits.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace vesk::kit {
namespace {

// A whole envelope object as the service writes it, with the given seq.
QJsonObject envelopeObject(std::int64_t seq) {
    // The seq fills the last group as 12 zero-padded decimal digits: seq 7 gives ...-000000000007.
    // Each seq therefore has its own id, which keeps the UUID layout while the seq has at most 12
    // digits.
    const QString id = QStringLiteral("e0000000-0000-4000-8000-%1").arg(seq, 12, 10, QLatin1Char('0'));
    QJsonObject object;
    for (const char* key : {"accountEnvelopeId", "messageId", "chatId", "clientMessageId", "senderUserId",
                            "senderDeviceId", "recipientUserId", "copyOwnerUserId", "logicalRecipientUserId"}) {
        object.insert(QLatin1String(key), id);
    }
    for (const char* key :
         {"copyOwnerSecurityAccountId", "senderSecurityAccountId", "logicalRecipientSecurityAccountId"}) {
        // These three ids travel as strings of digits, not as JSON numbers, unlike seq and the
        // generations below.
        object.insert(QLatin1String(key), QStringLiteral("1041"));
    }
    object.insert(QStringLiteral("copyRole"), 2);
    object.insert(QStringLiteral("senderSigningGeneration"), 1);
    object.insert(QStringLiteral("kind"), QStringLiteral("text"));
    object.insert(QStringLiteral("scheme"), QStringLiteral("vesk-account-v2"));
    object.insert(QStringLiteral("cryptoVersion"), 2);
    object.insert(QStringLiteral("generation"), 1);
    // The cast picks one QJsonValue constructor: where std::int64_t is long, it is a different
    // type from qint64 and the call would be ambiguous.
    object.insert(QStringLiteral("seq"), static_cast<qint64>(seq));
    for (const char* key : {"header", "ciphertext", "nonce", "createdAt"})
        object.insert(QLatin1String(key), QStringLiteral("x"));
    object.insert(QStringLiteral("deliveryState"), QStringLiteral("pending"));
    return object;
}

// Builds a reply whose envelopes carry seq 1 to count, so the last seq equals count. frameBytes is
// only a stated size, not measured from the payload, which lets a test claim a frame at or past
// the bound with a small page.
CommandReply page(const char* type, int count, std::uint64_t frameBytes, bool hasMore = false) {
    QJsonArray envelopes;
    for (int i = 1; i <= count; ++i) envelopes.append(envelopeObject(i));
    QJsonObject payload{{QStringLiteral("envelopes"), envelopes}, {QStringLiteral("hasMore"), hasMore}};
    // A history page names its own next cursor. Setting it to count makes the expected cursor the
    // same for both kinds of page.
    if (QLatin1String(type) == QLatin1String("account.history")) payload.insert(QStringLiteral("nextAfterSeq"), count);
    return CommandReply{QString::fromLatin1(type), payload, frameBytes};
}

TEST(AccountInboxReplies, PagesAreReadUpToTheirBoundsAndNoFurther) {
    struct Case {
        const char* type;
        int count;
        std::uint64_t frameBytes;
        bool read;
    };
    const std::uint64_t bound = kMaxAccountInboxPageFrameBytes;
    // Each refused case breaks one bound alone: 33 envelopes come with a frame of 1000 bytes, and
    // bound + 1 bytes with one envelope or none. A refusal thus shows which check worked. The
    // empty history page shows that the frame size counts even when there is nothing to read.
    for (const Case& c : {Case{"account.fetched", 32, bound, true}, Case{"account.fetched", 33, 1000, false},
                          Case{"account.fetched", 1, bound + 1, false}, Case{"account.history", 32, bound, true},
                          Case{"account.history", 33, 1000, false}, Case{"account.history", 0, bound + 1, false}}) {
        SCOPED_TRACE(::testing::Message() << c.type << " " << c.count << " " << c.frameBytes);
        const CommandReply reply = page(c.type, c.count, c.frameBytes);
        const bool history = QLatin1String(c.type) == QLatin1String("account.history");
        const std::optional<AccountInboxPageReading> reading =
            history ? readAccountHistoryPage(reply, 0) : readAccountFetchPage(reply, 0);
        // A mismatch ends the whole test here, so the lines after the continue only see readings
        // that were expected.
        ASSERT_EQ(reading.has_value(), c.read);
        if (!reading) continue;
        EXPECT_EQ(reading->envelopes.size(), c.count);
        EXPECT_EQ(reading->cursor, c.count);
        // The fixed 32 holds because both readable cases have 32 envelopes. A new readable case
        // with another count needs c.count here, and an empty one must not reach last().
        EXPECT_EQ(reading->envelopes.last().seq, 32);
    }
}

TEST(AccountInboxReplies, AFetchPageCursorIsItsLastSeqOrTheRequestsAfterSeq) {
    // With no element to take a seq from, the cursor stays at the afterSeq of 7, so a following
    // request would start from the same place.
    const std::optional<AccountInboxPageReading> empty = readAccountFetchPage(page("account.fetched", 0, 100), 7);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->cursor, 7);
    EXPECT_FALSE(readAccountFetchPage(page("account.fetched", 2, 100), 1)) << "the first seq must lie above afterSeq";
    // Seq 1 and 2 do lie above -1, so this refusal comes from the negative afterSeq itself.
    EXPECT_FALSE(readAccountFetchPage(page("account.fetched", 2, 100), -1));
    const std::optional<AccountInboxPageReading> more = readAccountFetchPage(page("account.fetched", 2, 100, true), 0);
    ASSERT_TRUE(more);
    EXPECT_EQ(more->cursor, 2);
    EXPECT_TRUE(more->hasMore);
}

// An element that is not an envelope is set apart with the id and owner it gives; its seq, when whole, takes part in
// the page's sequence rules and may be the page's cursor.
TEST(AccountInboxReplies, AnUnreadableElementIsSetApartAndPagedPastBySeq) {
    const QString id = QStringLiteral("e0000000-0000-4000-8000-000000000009");
    // Five elements, two of them whole (seq 1 and 3). The bare 7 has neither seq nor id, the
    // object with seq 2 gives an id and an owner, and the one with seq 4 gives its id as a number.
    const QJsonArray elements{envelopeObject(1), 7,
                              QJsonObject{{"seq", 2}, {"accountEnvelopeId", id}, {"copyOwnerUserId", "owner"}},
                              envelopeObject(3), QJsonObject{{"seq", 4}, {"accountEnvelopeId", 4}}};
    const CommandReply reply{QStringLiteral("account.fetched"),
                             QJsonObject{{QStringLiteral("envelopes"), elements}, {QStringLiteral("hasMore"), true}},
                             100};
    const std::optional<AccountInboxPageReading> reading = readAccountFetchPage(reply, 0);
    ASSERT_TRUE(reading);
    ASSERT_EQ(reading->envelopes.size(), 2);
    EXPECT_EQ(reading->envelopes[0].seq, 1);
    EXPECT_EQ(reading->envelopes[1].seq, 3);
    // Both lists keep page order, so unreadable[0] is the bare 7, [1] has seq 2 and [2] has seq 4.
    ASSERT_EQ(reading->unreadable.size(), 3);
    EXPECT_EQ(reading->unreadable[0].accountEnvelopeId, QString());
    EXPECT_EQ(reading->unreadable[1].accountEnvelopeId, id);
    EXPECT_EQ(reading->unreadable[1].copyOwnerUserId, QStringLiteral("owner"));
    EXPECT_EQ(reading->unreadable[2].accountEnvelopeId, QString()) << "an id that is not a string gives none";
    // The last whole envelope has seq 3. A cursor of 3 would make the next request ask for the
    // unreadable element again.
    EXPECT_EQ(reading->cursor, 4) << "the last seq of the page, an unreadable element's";

    QJsonArray repeated = elements;
    // The seqs now run 1, none, 1, 3, 4. Breaking the order refuses the whole page, whereas an
    // element that merely can't be read is set apart. The array is a copy, so elements itself
    // stays as it was.
    repeated.replace(2, QJsonObject{{"seq", 1}});
    EXPECT_FALSE(readAccountFetchPage(
        CommandReply{reply.type, QJsonObject{{QStringLiteral("envelopes"), repeated}, {QStringLiteral("hasMore"), false}},
                     100},
        0))
        << "an unreadable element's seq repeats one before it";
}

TEST(AccountInboxReplies, RejectReasonsHaveTheirTextsAndNoOthers) {
    EXPECT_EQ(accountRejectReasonText(1), QStringLiteral("signature_rejected"));
    EXPECT_EQ(accountRejectReasonText(2), QStringLiteral("authentication_rejected"));
    EXPECT_EQ(accountRejectReasonText(3), QStringLiteral("content_rejected"));
    EXPECT_EQ(accountRejectReasonText(4), QStringLiteral("mutation_rejected"));
    // 0 and 5 are the neighbours of the valid range 1 to 4, and give no text instead of a default
    // one.
    EXPECT_FALSE(accountRejectReasonText(0));
    EXPECT_FALSE(accountRejectReasonText(5));
    // The payloads are compared byte for byte, so key order and compact spacing count too. The
    // quote inside the id must come out escaped, or the JSON would end the string early.
    EXPECT_EQ(accountAnswerPayload(QStringLiteral("a\"b"), QStringLiteral("content_rejected")),
              QByteArray(R"({"accountEnvelopeId":"a\"b","reason":"content_rejected"})"));
    // Without a reason the key is left out altogether, not written as null.
    EXPECT_EQ(accountAnswerPayload(QStringLiteral("id"), std::nullopt), QByteArray(R"({"accountEnvelopeId":"id"})"));
    // The largest 64-bit value must keep all its digits. Passed through a double it would round to
    // 9223372036854775808.
    EXPECT_EQ(accountInboxPagePayload(9223372036854775807),
              QByteArray(R"({"afterSeq":9223372036854775807,"limit":32})"));
}

TEST(AccountInboxReplies, AnswerRepliesAreAcceptedOnlyWhole) {
    const QString id = QStringLiteral("e0000000-0000-4000-8000-000000000001");
    // The size defaults to the bound itself, so the accepted cases also prove that a frame exactly
    // at the bound is taken. The id and status are JSON values, so a case can give them the wrong
    // type.
    const auto reply = [&](const char* type, const QJsonValue& replyId, const QJsonValue& status,
                           std::uint64_t bytes = kMaxAccountInboxAnswerFrameBytes) {
        return CommandReply{
            QString::fromLatin1(type),
            QJsonObject{{QStringLiteral("accountEnvelopeId"), replyId}, {QStringLiteral("status"), status}}, bytes};
    };
    struct Case {
        const char* name;
        CommandReply reply;
        // Which command the reply is read for: true for a rejection, false for an acknowledgement.
        // The same reply can be right for one and wrong for the other, as the first and last cases
        // show.
        bool rejection;
        bool accepted;
    };
    // An acknowledgement takes only the status "accepted", while a rejection takes "rejected" or
    // "delivered". The upper-case id differs only in its leading letter, so ids are compared with
    // case. The 1281-byte cases hold only while kMaxAccountInboxAnswerFrameBytes is below 1281.
    const QList<Case> cases{
        {"acknowledged", reply("account.acknowledged", id, "accepted"), false, true},
        {"acknowledged at 1281 bytes", reply("account.acknowledged", id, "accepted", 1281), false, false},
        {"acknowledged for another id", reply("account.acknowledged", id.toUpper(), "accepted"), false, false},
        {"acknowledged with status delivered", reply("account.acknowledged", id, "delivered"), false, false},
        {"acknowledged with the id as a number", reply("account.acknowledged", 1, "accepted"), false, false},
        {"rejected", reply("account.rejected", id, "rejected"), true, true},
        {"rejected as delivered", reply("account.rejected", id, "delivered"), true, true},
        {"rejected as accepted", reply("account.rejected", id, "accepted"), true, false},
        {"rejected at 1281 bytes", reply("account.rejected", id, "rejected", 1281), true, false},
        {"the other command's reply", reply("account.acknowledged", id, "accepted"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isAcceptedAnswerReply(c.reply, c.rejection, id), c.accepted);
    }
}

}  // namespace
}  // namespace vesk::kit
