// The two key lookups against a scripted TLS server: the exact requests, the rules of each answer
// (taken whole or refused whole), the status tables, and the arguments refused before anything is
// sent.
#include "kit/account_sync/key_lookups.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_https.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

namespace vesk::kit {
namespace {

using testing::httpResponse;
using testing::ScriptedHttps;

// Written in lower case on purpose: the refused-arguments test turns the same id into upper case
// and expects it to be rejected.
constexpr char kLookupChat[] = "0c0c0c0c-0000-4000-8000-00000000000c";
constexpr char kLookupToken[] = "lookup-token-1";
constexpr int kKeyLookupDeadlineMs = 10000;

// Padded standard Base64 of `bytes` bytes.
QByteArray publicKey(qsizetype bytes = 65) { return QByteArray(bytes, '\x04').toBase64(); }

// A bundle object of generation `generation` whose text holds exactly `bytes` bytes when given.
QByteArray bundleText(std::int64_t generation, qsizetype bytes = 0) {
    // The pad takes whatever head and tail leave over. For generation 1 they need 23 and 2 bytes,
    // so a bundle of 2048 bytes gets 2023 letters. Without a size the pad is a single letter.
    const QByteArray head = "{\"generation\":" + QByteArray::number(generation) + ",\"pad\":\"";
    const QByteArray tail = "\"}";
    const qsizetype pad = bytes > 0 ? bytes - head.size() - tail.size() : 1;
    return head + QByteArray(pad, 'p') + tail;
}

// A JSON string of the text (which holds no character that needs escaping but the quote).
QByteArray quoted(const QByteArray& text) {
    // Escaping makes the text longer on the wire. A bundle of 2048 bytes holds six quotes and so
    // takes 2056 bytes in the body with its outer quotes, yet it is accepted: the size limit
    // applies to the decoded text.
    QByteArray escaped = text;
    escaped.replace("\"", "\\\"");
    return "\"" + escaped + "\"";
}

// The arguments are raw JSON, so strings must arrive already quoted. That lets a test put a number
// where a string belongs, as the numeric status row does. The default bundle names generation 1
// whatever the entry's own generation is.
QByteArray keyEntry(const QByteArray& generation, const QByteArray& status = "\"active\"",
                    const QByteArray& bundle = quoted(bundleText(1)), const QByteArray& key = quoted(publicKey())) {
    return "{\"generation\":" + generation + ",\"status\":" + status + ",\"capabilityBundle\":" + bundle +
           ",\"publicKey\":" + key + "}";
}

QByteArray keyList(const QList<QByteArray>& entries) {
    QByteArray body = "{\"generations\":[";
    for (qsizetype i = 0; i < entries.size(); ++i) body += (i ? "," : "") + entries[i];
    return body + "]}";
}

// Takes raw JSON fragments as keyEntry does, but forms the whole body of a chat answer and has no
// public key.
QByteArray capability(const QByteArray& generation, const QByteArray& status, const QByteArray& bundle) {
    return "{\"generation\":" + generation + ",\"status\":" + status + ",\"capabilityBundle\":" + bundle + "}";
}

// Each test gets its own scripted TLS server, and both lookups run against it through the same
// context. The helpers set the server's answer, run one lookup to its end and hand back the
// outcome.
class KeyLookups : public ::testing::Test {
protected:
    KeyLookupContext context() { return KeyLookupContext{&https_.endpoints(), https_.client()}; }

    AccountKeysOutcome keys(const QByteArray& response) {
        // The answer must be in place before the lookup starts, since the request is made while
        // runTask drives the task.
        https_.answerWith(response);
        Task<AccountKeysOutcome> task = fetchAccountKeys(context(), QString::fromLatin1(kLookupToken));
        EXPECT_TRUE(testing::runTask(task, kKeyLookupDeadlineMs, "account keys"));
        // A task that ends without a result gives a default outcome, so the caller's comparisons
        // still run instead of reading an empty optional.
        return task.result().value_or(AccountKeysOutcome{});
    }

    // Leaving out the generation asks for the capability without a query. The answer is set even
    // when the arguments should be refused, so a request sent by mistake would get a good reply
    // and show up in the count.
    ChatAccountCapability chat(const QByteArray& response, const QString& chatId = QString::fromLatin1(kLookupChat),
                               std::optional<std::int64_t> generation = std::nullopt) {
        https_.answerWith(response);
        Task<ChatAccountCapability> task = fetchChatAccountCapability(context(), QString::fromLatin1(kLookupToken),
                                                                      chatId, generation);
        EXPECT_TRUE(testing::runTask(task, kKeyLookupDeadlineMs, "chat capability"));
        return task.result().value_or(ChatAccountCapability{});
    }

    qsizetype requestCount() { return https_.server().requests().size(); }
    // Needs at least one received request, so tests check the count before they look at the last
    // one.
    const testing::RecordedRequest& lastRequest() { return https_.server().requests().back(); }

    ScriptedHttps https_;
};

TEST_F(KeyLookups, TheOwnKeyListIsAskedForAndReadInOrder) {
    // The entries are listed as 3, then 2, with the newer one withdrawn, so this shows that the
    // server's order is kept and that withdrawn generations are not filtered out.
    const AccountKeysOutcome fetched = keys(httpResponse(
        200, keyList({keyEntry("3", "\"withdrawn\"", quoted(bundleText(3))), keyEntry("2", "\"active\"", quoted(bundleText(2)))})));
    EXPECT_EQ(fetched.kind, AccountKeysKind::Fetched);
    EXPECT_EQ(fetched.generations,
              (QList<AccountKeyGeneration>{{3, QStringLiteral("withdrawn"), QString::fromLatin1(bundleText(3))},
                                           {2, QStringLiteral("active"), QString::fromLatin1(bundleText(2))}}));

    // A single request: the whole list comes from one answer.
    ASSERT_EQ(requestCount(), 1);
    EXPECT_EQ(lastRequest().method, "GET");
    EXPECT_EQ(lastRequest().target, "/v1/account/keys");
    EXPECT_EQ(lastRequest().header("Authorization"), QByteArray("Bearer ") + kLookupToken);
    EXPECT_EQ(lastRequest().header("Accept"), "application/json");
}

TEST_F(KeyLookups, OwnKeyAnswersAreTakenWholeOrRefused) {
    // Only the trailing equals sign is removed, so the key bytes are the same and the missing
    // padding alone must cause the refusal.
    const QByteArray unpadded = publicKey().replace("=", "");
    // A refused answer must leave no generations, even when some entries are well formed, as in
    // the duplicate row. A key of 64 bytes and one of 65 both encode to 88 characters, so the text
    // length can't tell them apart. The largest generation is accepted with a bundle that names
    // generation 1, so this lookup doesn't compare the two numbers. Here 401 and 403 share one
    // kind, while the chat lookup keeps them apart.
    const struct {
        const char* name;
        QByteArray response;
        AccountKeysKind kind;
        qsizetype generations;
    } cases[] = {
        {"empty list", httpResponse(200, "{\"generations\":[]}"), AccountKeysKind::Fetched, 0},
        {"largest generation", httpResponse(200, keyList({keyEntry("2147483647")})), AccountKeysKind::Fetched, 1},
        {"2048-byte bundle", httpResponse(200, keyList({keyEntry("1", "\"active\"", quoted(bundleText(1, 2048)))})),
         AccountKeysKind::Fetched, 1},
        {"duplicate generation", httpResponse(200, keyList({keyEntry("4"), keyEntry("4", "\"withdrawn\"")})),
         AccountKeysKind::Malformed, 0},
        {"generation too large", httpResponse(200, keyList({keyEntry("2147483648")})), AccountKeysKind::Malformed, 0},
        {"generation zero", httpResponse(200, keyList({keyEntry("0")})), AccountKeysKind::Malformed, 0},
        {"64-byte key", httpResponse(200, keyList({keyEntry("1", "\"active\"", quoted(bundleText(1)), quoted(publicKey(64)))})),
         AccountKeysKind::Malformed, 0},
        {"unpadded key", httpResponse(200, keyList({keyEntry("1", "\"active\"", quoted(bundleText(1)), quoted(unpadded))})),
         AccountKeysKind::Malformed, 0},
        {"2049-byte bundle", httpResponse(200, keyList({keyEntry("1", "\"active\"", quoted(bundleText(1, 2049)))})),
         AccountKeysKind::Malformed, 0},
        {"empty bundle", httpResponse(200, keyList({keyEntry("1", "\"active\"", "\"\"")})), AccountKeysKind::Malformed, 0},
        {"status revoked", httpResponse(200, keyList({keyEntry("1", "\"revoked\"")})), AccountKeysKind::Malformed, 0},
        {"numeric status", httpResponse(200, keyList({keyEntry("1", "1")})), AccountKeysKind::Malformed, 0},
        {"not a list", httpResponse(200, "{\"generations\":{}}"), AccountKeysKind::Malformed, 0},
        {"not JSON", httpResponse(200, "generations"), AccountKeysKind::Malformed, 0},
        {"401", httpResponse(401, "{}"), AccountKeysKind::Unauthorized, 0},
        {"403", httpResponse(403, "{}"), AccountKeysKind::Unauthorized, 0},
        {"404", httpResponse(404, "{}"), AccountKeysKind::Malformed, 0},
        {"409", httpResponse(409, "{}"), AccountKeysKind::Malformed, 0},
        {"302", httpResponse(302, "", {{"Location", "https://elsewhere.invalid/v1/account/keys"}}),
         AccountKeysKind::Malformed, 0},
        {"408", httpResponse(408, "{}"), AccountKeysKind::RetryLater, 0},
        {"425", httpResponse(425, "{}"), AccountKeysKind::RetryLater, 0},
        {"429", httpResponse(429, "{}"), AccountKeysKind::RetryLater, 0},
        {"503", httpResponse(503, "{}"), AccountKeysKind::RetryLater, 0},
    };
    // All rows share one server; each call of keys replaces its answer. The count is checked along
    // with the kind, so a malformed answer that still handed out entries would fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AccountKeysOutcome outcome = keys(c.response);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.generations.size(), c.generations);
    }
    // The reader is called directly with an outcome that has no HTTP answer, which is hard to
    // stage with a server. It is treated like a 503: worth another try.
    EXPECT_EQ(readAccountKeysAnswer(HttpOutcome{std::nullopt, QString::fromLatin1(kNoAnswer)}).kind,
              AccountKeysKind::RetryLater);
}

TEST_F(KeyLookups, TheChatCapabilityIsAskedForWithItsGeneration) {
    // The generation asked for, the one in the answer and the one inside the bundle are all 4. The
    // table test below shows that a mismatch between them is refused.
    const ChatAccountCapability active = chat(httpResponse(200, capability("4", "\"active\"", quoted(bundleText(4)))),
                                              QString::fromLatin1(kLookupChat), 4);
    // The last field tells whether the generation is active; the withdrawn answer below gives
    // false there.
    EXPECT_EQ(active, (ChatAccountCapability{ChatCapabilityKind::Fetched, QString::fromLatin1(bundleText(4)), true}));
    ASSERT_EQ(requestCount(), 1);
    EXPECT_EQ(lastRequest().method, "GET");
    EXPECT_EQ(lastRequest().target, QByteArray("/v1/chats/") + kLookupChat + "/account-capability?generation=4");
    EXPECT_EQ(lastRequest().header("Authorization"), QByteArray("Bearer ") + kLookupToken);
    EXPECT_EQ(lastRequest().header("Accept"), "application/json");

    // A withdrawn capability still counts as fetched and keeps its bundle, so a caller has to look
    // at the flag as well as the kind.
    const ChatAccountCapability withdrawn = chat(httpResponse(200, capability("2", "\"withdrawn\"", quoted(bundleText(2)))));
    EXPECT_EQ(withdrawn, (ChatAccountCapability{ChatCapabilityKind::Fetched, QString::fromLatin1(bundleText(2)), false}));
    // With no generation asked for, the query is left out entirely, not sent empty.
    EXPECT_EQ(lastRequest().target, QByteArray("/v1/chats/") + kLookupChat + "/account-capability");
}

TEST_F(KeyLookups, ChatCapabilityAnswersAreTakenWholeOrRefused) {
    // Here the bundle must parse as JSON and name the same generation as the answer, which the key
    // list doesn't ask for. The row with generation 2147483648 uses a matching bundle, so only the
    // range can cause its refusal. In the row that asks for 4, answer and bundle agree on 5, so
    // only the request differs. A 403 and a 404 each have a kind of their own.
    const struct {
        const char* name;
        QByteArray response;
        std::optional<std::int64_t> generation;
        ChatCapabilityKind kind;
    } cases[] = {
        {"2048-byte bundle", httpResponse(200, capability("1", "\"active\"", quoted(bundleText(1, 2048)))), std::nullopt,
         ChatCapabilityKind::Fetched},
        {"largest generation", httpResponse(200, capability("2147483647", "\"active\"", quoted(bundleText(2147483647)))),
         std::nullopt, ChatCapabilityKind::Fetched},
        {"2049-byte bundle", httpResponse(200, capability("1", "\"active\"", quoted(bundleText(1, 2049)))), std::nullopt,
         ChatCapabilityKind::Malformed},
        {"another generation than asked", httpResponse(200, capability("5", "\"active\"", quoted(bundleText(5)))), 4,
         ChatCapabilityKind::Malformed},
        {"bundle not JSON", httpResponse(200, capability("1", "\"active\"", "\"generation 1\"")), std::nullopt,
         ChatCapabilityKind::Malformed},
        {"bundle generation differs", httpResponse(200, capability("1", "\"active\"", quoted(bundleText(2)))), std::nullopt,
         ChatCapabilityKind::Malformed},
        {"bundle generation missing", httpResponse(200, capability("1", "\"active\"", "\"{\\\"subjectUserId\\\":\\\"x\\\"}\"")),
         std::nullopt, ChatCapabilityKind::Malformed},
        {"generation too large", httpResponse(200, capability("2147483648", "\"active\"", quoted(bundleText(2147483648)))),
         std::nullopt, ChatCapabilityKind::Malformed},
        {"status revoked", httpResponse(200, capability("1", "\"revoked\"", quoted(bundleText(1)))), std::nullopt,
         ChatCapabilityKind::Malformed},
        {"not JSON", httpResponse(200, "capability"), std::nullopt, ChatCapabilityKind::Malformed},
        {"401", httpResponse(401, "{}"), std::nullopt, ChatCapabilityKind::Unauthorized},
        {"403", httpResponse(403, "{}"), std::nullopt, ChatCapabilityKind::Forbidden},
        {"404", httpResponse(404, "{}"), std::nullopt, ChatCapabilityKind::NotFound},
        {"409", httpResponse(409, "{}"), std::nullopt, ChatCapabilityKind::Malformed},
        {"302", httpResponse(302, "", {{"Location", "https://elsewhere.invalid/"}}), std::nullopt,
         ChatCapabilityKind::Malformed},
        {"425", httpResponse(425, "{}"), std::nullopt, ChatCapabilityKind::RetryLater},
        {"500", httpResponse(500, "{}"), std::nullopt, ChatCapabilityKind::RetryLater},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows with a generation send it in the request; the others accept whichever valid
        // generation the server names.
        EXPECT_EQ(chat(c.response, QString::fromLatin1(kLookupChat), c.generation).kind, c.kind);
    }
}

TEST_F(KeyLookups, RefusedArgumentsSendNothing) {
    // The server holds an answer that would be accepted, so a malformed outcome below can only
    // come from the arguments.
    const QByteArray fine = httpResponse(200, capability("1", "\"active\"", quoted(bundleText(1))));
    EXPECT_EQ(chat(fine, QString::fromLatin1(kLookupChat).toUpper()).kind, ChatCapabilityKind::Malformed);
    EXPECT_EQ(chat(fine, QStringLiteral("not-a-chat")).kind, ChatCapabilityKind::Malformed);
    // Generations run from 1 to 2147483647, so 0 and 2147483648 are the nearest values outside on
    // either side.
    EXPECT_EQ(chat(fine, QString::fromLatin1(kLookupChat), 0).kind, ChatCapabilityKind::Malformed);
    EXPECT_EQ(chat(fine, QString::fromLatin1(kLookupChat), 2147483648).kind, ChatCapabilityKind::Malformed);
    // Counted once at the end, so it covers all four calls above.
    EXPECT_EQ(requestCount(), 0);
}

// Calls the reader directly and needs no server, because the URL an answer came from has to be set
// by hand.
TEST(ChatCapabilityAnswer, OnlyTheRequestedUrlCounts) {
    const QUrl requested(QStringLiteral("https://127.0.0.1:4433/v1/chats/%1/account-capability").arg(QLatin1String(kLookupChat)));
    HttpAnswer answer;
    answer.status = 200;
    answer.body = capability("1", "\"active\"", quoted(bundleText(1)));
    answer.url = requested;
    EXPECT_EQ(readChatCapabilityAnswer(HttpOutcome{answer, {}}, requested, std::nullopt).kind, ChatCapabilityKind::Fetched);
    // Status and body stay as they were, so the changed URL alone turns an accepted answer into a
    // malformed one.
    answer.url = QUrl(QStringLiteral("https://127.0.0.1:4433/v1/chats/other/account-capability"));
    EXPECT_EQ(readChatCapabilityAnswer(HttpOutcome{answer, {}}, requested, std::nullopt).kind, ChatCapabilityKind::Malformed);
    // With no answer there is no URL to compare, and the outcome is a retry, not a malformed
    // answer.
    EXPECT_EQ(readChatCapabilityAnswer(HttpOutcome{std::nullopt, QString::fromLatin1(kNoAnswer)}, requested, std::nullopt).kind,
              ChatCapabilityKind::RetryLater);
}

}  // namespace
}  // namespace vesk::kit
