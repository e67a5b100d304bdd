// The three attachment transfers against a scripted TLS server: the exact requests, the receipt
// rules of each answer, the status tables, records refused before anything is sent, the failover
// after an exchange without an answer, the 401 report and a closing authentication.
#include "kit/attachment/attachment_answers.h"
#include "kit/attachment/attachment_test_records.h"
#include "kit/attachment/attachment_transfers.h"
#include "kit/http/http_exchange.h"
#include "kit/limits.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_https.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace vesk::kit {
namespace {

using testing::chunkBytes;
using testing::CountingAuthorization;
using testing::downloadChunk;
using testing::httpResponse;
using testing::reuseRequest;
using testing::ScriptedHttps;
using testing::uploadChunk;

// Bounds each single transfer, not a whole test, so a table of ten cases may take longer in total.
constexpr int kTransferDeadlineMs = 10000;
using Headers = QList<QPair<QByteArray, QByteArray>>;

// Digest and type are free parameters, so a case can pair a good body with a wrong header and
// leave the rest of the answer valid.
QByteArray octetAnswer(int status, const QByteArray& body, const QByteArray& digest,
                       const QByteArray& type = "application/octet-stream") {
    return httpResponse(status, body, {{"Content-Type", type}, {"X-Vesk-Ciphertext-SHA256", digest}});
}

QByteArray jsonAnswer(int status, const QByteArray& body) {
    return httpResponse(status, body, {{"Content-Type", "application/json"}});
}

// The length is pasted in as raw JSON text rather than a number, which lets the cases write 1.5,
// 3e1 or a quoted "30" exactly as they should appear on the wire.
QByteArray uploadReceipt(const AttachmentUploadChunk& chunk, const QByteArray& status, const QByteArray& byteLength) {
    return "{\"status\":\"" + status + "\",\"ciphertextIdentity\":\"" + chunk.ciphertextSha256.toLatin1() +
           "\",\"byteLength\":" + byteLength + "}";
}

// Gives each test its own server, authorization and context, and turns the asynchronous transfers
// into plain calls that return their result.
class AttachmentTransfersTest : public ::testing::Test {
protected:
    // The context points into the server fixture and at the authorization, so both are declared
    // before it: they are built first and destroyed last. It also means that later changes to the
    // endpoints or the bearer state reach the next transfer.
    AttachmentTransfersTest() : context_{&https_.endpoints(), https_.client(), authorization_} {}

    template <typename T>
    T run(Task<T> task) {
        // A missed deadline or an absent result yields a default-constructed T, so callers can
        // compare fields without unwrapping an optional.
        if (!testing::runTask(task, kTransferDeadlineMs, "attachment transfer") || !task.result()) return T{};
        return *task.result();
    }
    ChunkDownloadResult download(AttachmentDownloadChunk chunk) {
        return run(downloadAttachmentChunk(&context_, std::move(chunk)));
    }
    ChunkUploadResult upload(AttachmentUploadChunk chunk) { return run(uploadAttachmentChunk(&context_, std::move(chunk))); }
    // The device is passed beside the request because the reuse record has no device field, unlike
    // the chunk records.
    ReuseInitOutcome reuse(AttachmentReuseRequest request, const QString& device = testing::kTransferDevice) {
        return run(initAttachmentReuse(&context_, std::move(request), device));
    }
    const QList<testing::RecordedRequest>& requests() { return https_.server().requests(); }

    ScriptedHttps https_;
    CountingAuthorization authorization_;
    AttachmentHttpContext context_;
};

TEST_F(AttachmentTransfersTest, ADownloadSendsItsRequestAndKeepsAVerifiedChunk) {
    // The body need not have the length of a real chunk: a download is checked against the digest
    // header, and 1000 bytes pass.
    const QByteArray body = chunkBytes(1000, 'a');
    https_.answerWith(octetAnswer(200, body, lowerHexSha256(body)));
    const ChunkDownloadResult result = download(downloadChunk(3));
    EXPECT_EQ(result.kind, ChunkDownloadResult::Kind::Downloaded);
    EXPECT_EQ(result.bytes, body);
    EXPECT_TRUE(result.code.isEmpty());
    // Exactly one request, since front() below would otherwise hide a repeated send.
    ASSERT_EQ(requests().size(), 1);
    const testing::RecordedRequest& request = requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, QByteArray("/v1/attachments/") + testing::kTransferAttachment + "/chunks/3");
    EXPECT_EQ(request.header("Accept"), "application/octet-stream");
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer ") + testing::kTransferToken);
    EXPECT_EQ(request.header("X-Vesk-Device-Id"), testing::kTransferDevice);
}

TEST_F(AttachmentTransfersTest, DownloadAnswersFollowTheirTable) {
    const QByteArray body = chunkBytes(300, 'b');
    const QByteArray digest = lowerHexSha256(body);
    struct Case {
        const char* name;
        QByteArray response;
        ChunkDownloadResult::Kind kind;
        const char* code;
    };
    using Kind = ChunkDownloadResult::Kind;
    // Only a 200 is read as a chunk; even a 201 with a matching body fails. The digest must be
    // lower case, and an empty body is refused although its digest is right. The content type is
    // compared without regard to case, outer spaces or parameters. Of the other statuses 401, 403
    // and 503 may be tried again, while 404 is final.
    const QList<Case> cases = {
        {"upper-case digest", octetAnswer(200, body, digest.toUpper()), Kind::Invalid, kDownloadReceiptInvalid},
        {"empty body", octetAnswer(200, {}, lowerHexSha256({})), Kind::Invalid, kDownloadReceiptInvalid},
        {"other digest", octetAnswer(200, body, lowerHexSha256("x")), Kind::Invalid, kDownloadReceiptInvalid},
        {"no digest", httpResponse(200, body, {{"Content-Type", "application/octet-stream"}}), Kind::Invalid,
         kDownloadReceiptInvalid},
        {"JSON type", octetAnswer(200, body, digest, "application/json"), Kind::Invalid, kDownloadReceiptInvalid},
        {"capitals with a parameter", octetAnswer(200, body, digest, " APPLICATION/OCTET-STREAM ; charset=binary"),
         Kind::Downloaded, ""},
        {"403", octetAnswer(403, {}, {}), Kind::RetryLater, kDownloadHttpFailed},
        {"401", octetAnswer(401, {}, {}), Kind::RetryLater, kDownloadHttpFailed},
        {"503", octetAnswer(503, {}, {}), Kind::RetryLater, kDownloadHttpFailed},
        {"404", octetAnswer(404, {}, {}), Kind::Failed, kDownloadHttpFailed},
        {"201", octetAnswer(201, body, digest), Kind::Failed, kDownloadHttpFailed},
    };
    for (const Case& c : cases) {
        https_.answerWith(c.response);
        const ChunkDownloadResult result = download(downloadChunk());
        EXPECT_EQ(result.kind, c.kind) << c.name;
        EXPECT_EQ(result.code, QLatin1String(c.code)) << c.name;
        // The bytes must be empty for every other kind, so a caller cannot pick up a body that
        // failed its check.
        EXPECT_EQ(result.bytes.isEmpty(), c.kind != Kind::Downloaded) << c.name;
    }
}

TEST_F(AttachmentTransfersTest, ADownloadPastTheChunkBoundIsUnanswered) {
    // One byte over the largest encrypted chunk, with the right digest and type, so that size
    // alone can stop this answer.
    const QByteArray body = chunkBytes(static_cast<qsizetype>(kAttachmentEncryptedChunkBytes) + 1, 'c');
    https_.answerWith(octetAnswer(200, body, lowerHexSha256(body)));
    const QUrl url = attachmentChunkEndpoint(https_.endpoints(), testing::kTransferAttachment, 0);
    HttpRequest request = chunkDownloadRequest(https_.endpoints(), downloadChunk());
    // The same request goes out first without the transfer around it, to show that the exchange
    // itself stops at the bound. The transfer below then has to turn that error into its own
    // result.
    const std::optional<HttpOutcome> bare = https_.exchange(request);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->error, QLatin1String(kResponseExceedsBound));
    EXPECT_EQ(request.url, url);

    const ChunkDownloadResult result = download(downloadChunk());
    // An oversized body counts as no answer, so it is retried later instead of being judged as an
    // invalid receipt.
    EXPECT_EQ(result.kind, ChunkDownloadResult::Kind::RetryLater);
    EXPECT_EQ(result.code, QLatin1String(kDownloadUnanswered));
}

TEST_F(AttachmentTransfersTest, InvalidRecordsAreRefusedBeforeSending) {
    // Indexes start at 0, so the maximum count is itself the first index out of range.
    AttachmentDownloadChunk farIndex = downloadChunk(kAttachmentMaxChunkCount);
    AttachmentDownloadChunk noTransfer = downloadChunk();
    noTransfer.transferId.clear();
    AttachmentDownloadChunk noGeneration = downloadChunk();
    noGeneration.transferGeneration = 0;
    // The default attachment id with its letters in capitals: ids are matched in their exact
    // lower-case form, not by hexadecimal value.
    const AttachmentDownloadChunk upperId = downloadChunk(0, QStringLiteral("00112233445566778899AABBCCDDEEFF"));
    for (const AttachmentDownloadChunk& chunk : {farIndex, noTransfer, noGeneration, upperId}) {
        const ChunkDownloadResult result = download(chunk);
        EXPECT_EQ(result.kind, ChunkDownloadResult::Kind::Invalid);
        EXPECT_EQ(result.code, QLatin1String(kDownloadTokenInvalid));
    }

    AttachmentUploadChunk shortLast = uploadChunk(262145, 1);
    // Makes the last chunk 31 bytes where 30 are due. The digest is computed again below, so the
    // length is the only rule broken.
    shortLast.bytes.append('x');
    shortLast.ciphertextSha256 = QString::fromLatin1(lowerHexSha256(shortLast.bytes));
    AttachmentUploadChunk otherDigest = uploadChunk();
    // Has the 64 characters of a digest but does not match the bytes, so checking the form alone
    // would let it through.
    otherDigest.ciphertextSha256 = QString(64, u'0');
    // A 262145-byte file has two chunks, with indexes 0 and 1, so index 2 is one past the end.
    AttachmentUploadChunk pastCount = uploadChunk(262145, 2);
    for (const AttachmentUploadChunk& chunk : {shortLast, otherDigest, pastCount}) {
        const ChunkUploadResult result = upload(chunk);
        EXPECT_EQ(result.kind, ChunkUploadResult::Kind::Invalid);
        EXPECT_EQ(result.code, QLatin1String(kUploadTokenInvalid));
    }

    AttachmentReuseRequest wrongCount = reuseRequest();
    // The size still calls for 2 chunks; the count is checked against it and not taken as given.
    wrongCount.chunkCount = 3;
    // The first size is one byte over 2 GiB, that is 2147483648 + 1.
    for (const AttachmentReuseRequest& request : {reuseRequest(2147483649ULL), wrongCount}) {
        EXPECT_EQ(reuse(request), ReuseInitOutcome::Invalid);
    }
    // The record is valid here; the capital letters in the device id are enough to refuse the
    // question.
    EXPECT_EQ(reuse(reuseRequest(), QStringLiteral("0D0D0D0D-0000-4000-8000-00000000000D")), ReuseInitOutcome::Invalid);
    // Counts connections and not requests, so even a connection opened and then dropped would
    // show. It covers all ten refusals above.
    EXPECT_EQ(https_.server().connections(), 0);
}

TEST_F(AttachmentTransfersTest, TheLastChunkOfAFileOneBytePastAChunkIsThirtyBytes) {
    // 262145 is 262144 + 1, so the second chunk holds a single plaintext byte. Its 30 encrypted
    // bytes therefore include 29 that encryption adds.
    const AttachmentUploadChunk last = uploadChunk(262145, 1);
    EXPECT_EQ(last.chunkCount, 2u);
    EXPECT_EQ(last.bytes.size(), 30);
    // Shows that the builder's own chunk is valid, which the refusal test relies on when it spoils
    // one field at a time.
    EXPECT_TRUE(isValidUploadChunk(last));
    EXPECT_EQ(uploadChunk(262145, 0).bytes.size(), static_cast<qsizetype>(kAttachmentEncryptedChunkBytes));
}

TEST_F(AttachmentTransfersTest, AnUploadSendsItsHeadersInOrderAndTakesAStoredReceipt) {
    const AttachmentUploadChunk chunk = uploadChunk();
    // The default chunk is the 30-byte last one, so the receipt has to name 30 as its length.
    https_.answerWith(jsonAnswer(201, uploadReceipt(chunk, "stored", "30")));
    const ChunkUploadResult result = upload(chunk);
    EXPECT_EQ(result.kind, ChunkUploadResult::Kind::Stored);
    EXPECT_EQ(result.ciphertextIdentity, chunk.ciphertextSha256);
    EXPECT_EQ(result.byteLength, 30);
    EXPECT_TRUE(result.code.isEmpty());

    ASSERT_EQ(requests().size(), 1);
    const testing::RecordedRequest& request = requests().front();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.target, QByteArray("/v1/attachments/") + testing::kTransferAttachment + "/chunks/1");
    EXPECT_EQ(request.body, chunk.bytes);
    EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(request.header("Accept"), "application/json");
    QList<QByteArray> attachmentHeaders;
    for (const auto& header : request.headers) {
        // The activity header is left out, so neither its presence nor its place is checked here.
        if (header.first.startsWith("X-Vesk-") && header.first != "X-Vesk-Activity") {
            attachmentHeaders.append(header.first + ": " + header.second);
        }
    }
    const QList<QByteArray> expected = {
        QByteArray("X-Vesk-Device-Id: ") + testing::kTransferDevice,
        "X-Vesk-Attachment-Protocol-Version: 1",
        "X-Vesk-Attachment-Plaintext-Size: 262145",
        "X-Vesk-Attachment-Chunk-Count: 2",
        "X-Vesk-Ciphertext-SHA256: " + chunk.ciphertextSha256.toLatin1(),
    };
    // Comparing whole lists checks the order too, and fails on a missing, repeated or additional
    // attachment header.
    EXPECT_EQ(attachmentHeaders, expected);
}

TEST_F(AttachmentTransfersTest, UploadAnswersFollowTheirTable) {
    const AttachmentUploadChunk chunk = uploadChunk();
    using Kind = ChunkUploadResult::Kind;
    struct Case {
        const char* name;
        QByteArray response;
        Kind kind;
        const char* code;
    };
    // Status and word must agree: 201 goes with stored and 200 with alreadyStored, and the crossed
    // pairs are invalid. The length must be written as a plain integer, so 3e1 is refused although
    // it equals 30. The identity must match in lower case. A 409 has a kind and code of its own,
    // 403 and 429 may be tried again, and 400 is final.
    const QList<Case> cases = {
        {"200 already stored", jsonAnswer(200, uploadReceipt(chunk, "alreadyStored", "30")), Kind::AlreadyStored, ""},
        {"201 already stored", jsonAnswer(201, uploadReceipt(chunk, "alreadyStored", "30")), Kind::Invalid,
         kUploadReceiptInvalid},
        {"200 stored", jsonAnswer(200, uploadReceipt(chunk, "stored", "30")), Kind::Invalid, kUploadReceiptInvalid},
        {"length 1.5", jsonAnswer(200, uploadReceipt(chunk, "alreadyStored", "1.5")), Kind::Invalid,
         kUploadReceiptInvalid},
        {"length as text", jsonAnswer(200, uploadReceipt(chunk, "alreadyStored", "\"30\"")), Kind::Invalid,
         kUploadReceiptInvalid},
        {"other length", jsonAnswer(201, uploadReceipt(chunk, "stored", "31")), Kind::Invalid, kUploadReceiptInvalid},
        {"length 3e1", jsonAnswer(201, uploadReceipt(chunk, "stored", "3e1")), Kind::Invalid, kUploadReceiptInvalid},
        {"upper-case identity", jsonAnswer(201, uploadReceipt(chunk, "stored", "30").replace(
                                                    chunk.ciphertextSha256.toLatin1(), chunk.ciphertextSha256.toUpper().toLatin1())),
         Kind::Invalid, kUploadReceiptInvalid},
        {"text type", httpResponse(201, uploadReceipt(chunk, "stored", "30"), {{"Content-Type", "text/plain"}}),
         Kind::Invalid, kUploadReceiptInvalid},
        {"not JSON", jsonAnswer(201, "stored"), Kind::Invalid, kUploadReceiptInvalid},
        {"409", jsonAnswer(409, "{}"), Kind::Conflict, kUploadConflict},
        {"403", jsonAnswer(403, "{}"), Kind::RetryLater, kUploadHttpFailed},
        {"429", jsonAnswer(429, "{}"), Kind::RetryLater, kUploadHttpFailed},
        {"400", jsonAnswer(400, "{}"), Kind::Failed, kUploadHttpFailed},
    };
    for (const Case& c : cases) {
        https_.answerWith(c.response);
        const ChunkUploadResult result = upload(chunk);
        EXPECT_EQ(result.kind, c.kind) << c.name;
        EXPECT_EQ(result.code, QLatin1String(c.code)) << c.name;
        // Identity and length are filled only for the two accepted kinds; in any other case they
        // must stay empty and 0.
        const bool receipt = c.kind == Kind::Stored || c.kind == Kind::AlreadyStored;
        EXPECT_EQ(result.byteLength, receipt ? 30 : 0) << c.name;
        EXPECT_EQ(result.ciphertextIdentity.isEmpty(), !receipt) << c.name;
    }
}

TEST_F(AttachmentTransfersTest, AReuseQuestionSendsItsBodyAndReadsTheAnswer) {
    const AttachmentReuseRequest request = reuseRequest();
    // Stops right after the status key, so each case adds its own value and the closing brace.
    const QByteArray named = QByteArray("{\"attachmentId\":\"") + testing::kTransferAttachment + "\",\"status\":";
    using Outcome = ReuseInitOutcome;
    struct Case {
        const char* name;
        QByteArray response;
        Outcome outcome;
    };
    // The status word is matched with its case, and the answer must name the attachment that was
    // asked about. A 400 counts as a refusal only when its body carries an error code; a bare one
    // is invalid. A 409 is a refusal even with an empty object.
    const QList<Case> cases = {
        {"available", jsonAnswer(200, named + "\"reuseAvailable\"}"), Outcome::ReuseAvailable},
        {"required", jsonAnswer(200, named + "\"uploadRequired\"}"), Outcome::UploadRequired},
        {"other status", jsonAnswer(200, named + "\"ReuseAvailable\"}"), Outcome::Invalid},
        {"other id", jsonAnswer(200, "{\"attachmentId\":\"ff\",\"status\":\"reuseAvailable\"}"), Outcome::Invalid},
        {"text type", httpResponse(200, named + "\"reuseAvailable\"}", {{"Content-Type", "text/plain"}}), Outcome::Invalid},
        {"403", jsonAnswer(403, "{}"), Outcome::Unauthorized},
        {"425", jsonAnswer(425, "{}"), Outcome::RetryLater},
        {"409", jsonAnswer(409, "{}"), Outcome::Refused},
        {"400 with a code", jsonAnswer(400, "{\"error\":{\"code\":\"BAD_SIZE\"}}"), Outcome::Refused},
        {"400 without", jsonAnswer(400, "{}"), Outcome::Invalid},
    };
    for (const Case& c : cases) {
        https_.answerWith(c.response);
        EXPECT_EQ(reuse(request), c.outcome) << c.name;
    }
    // Needed before front(), which must not be called on an empty list. Each case sends the same
    // question, so the first request stands for them all.
    ASSERT_FALSE(requests().isEmpty());
    const testing::RecordedRequest& sent = requests().front();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/v1/attachments/reuse/init");
    EXPECT_EQ(sent.header("X-Vesk-Device-Id"), testing::kTransferDevice);
    const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
    // Exactly five members, so a field added to the body fails here even if the five below are
    // right.
    EXPECT_EQ(body.size(), 5);
    EXPECT_EQ(body.value(QStringLiteral("attachmentId")).toString(), QLatin1String(testing::kTransferAttachment));
    EXPECT_EQ(body.value(QStringLiteral("accountReuseIdentity")).toString(), request.reuseIdentity);
    EXPECT_EQ(body.value(QStringLiteral("protocolVersion")).toInt(), 1);
    EXPECT_EQ(body.value(QStringLiteral("plaintextSize")).toInteger(), 262145);
    EXPECT_EQ(body.value(QStringLiteral("chunkCount")).toInt(), 2);
    // None of the values holds a space, so one anywhere in the body would come from indented JSON.
    EXPECT_FALSE(sent.body.contains(' '));
}

TEST_F(AttachmentTransfersTest, AnExchangeWithoutAnswerMovesToTheNextHost) {
    // Listening lets the system pick a free port; closing the server again leaves a port where a
    // connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 deadPort = closed.serverPort();
    closed.close();
    // Copied before the list is replaced below, because the new list still needs the live address.
    const QUrl live = https_.endpoints().urls.front();
    https_.endpoints().urls = {QUrl(QStringLiteral("https://localhost:%1/").arg(deadPort)), live};
    https_.endpoints().current = 0;

    const ChunkDownloadResult unanswered = download(downloadChunk());
    EXPECT_EQ(unanswered.kind, ChunkDownloadResult::Kind::RetryLater);
    EXPECT_EQ(unanswered.code, QLatin1String(kDownloadUnanswered));
    // The failed call only moves the index from 0 to 1. It does not try the live host itself but
    // leaves that to the next call.
    EXPECT_EQ(https_.endpoints().current, 1);

    const QByteArray body = chunkBytes(40, 'd');
    https_.answerWith(octetAnswer(200, body, lowerHexSha256(body)));
    EXPECT_EQ(download(downloadChunk()).kind, ChunkDownloadResult::Kind::Downloaded);
    // One request after two downloads confirms that the first never reached the live server.
    EXPECT_EQ(requests().size(), 1);
    // A refused connection says nothing about the token, so it must not be reported as a 401.
    EXPECT_EQ(authorization_.unauthorizedReports, 0);
}

TEST_F(AttachmentTransfersTest, A401IsReportedOnceAndAnAnswerNeverFailsOver) {
    // Gives a failover somewhere to go; with a single host the index could not show whether one
    // had happened.
    https_.endpoints().urls.append(QUrl(QStringLiteral("https://localhost:1/")));
    https_.answerWith(jsonAnswer(401, "{}"));
    EXPECT_EQ(upload(uploadChunk()).kind, ChunkUploadResult::Kind::RetryLater);
    EXPECT_EQ(authorization_.unauthorizedReports, 1);
    // The 401 scripted for the upload still stands and answers this question too. The reuse call
    // has an outcome for it, while the upload only says to retry.
    EXPECT_EQ(reuse(reuseRequest()), ReuseInitOutcome::Unauthorized);
    EXPECT_EQ(authorization_.unauthorizedReports, 2);
    // A 401 is an answer, so the host remains the current one despite the second entry.
    EXPECT_EQ(https_.endpoints().current, 0);
}

TEST_F(AttachmentTransfersTest, AClosingAuthenticationSendsNothing) {
    // The provider now hands out no token, so each transfer must stop before it connects and
    // report a retry, not a failure.
    authorization_.state = BearerState::Closing;
    const ChunkDownloadResult downloaded = download(downloadChunk());
    EXPECT_EQ(downloaded.kind, ChunkDownloadResult::Kind::RetryLater);
    EXPECT_EQ(downloaded.code, QLatin1String(kDownloadUnanswered));
    const ChunkUploadResult uploaded = upload(uploadChunk());
    EXPECT_EQ(uploaded.kind, ChunkUploadResult::Kind::RetryLater);
    EXPECT_EQ(uploaded.code, QLatin1String(kUploadUnanswered));
    EXPECT_EQ(reuse(reuseRequest()), ReuseInitOutcome::RetryLater);

    authorization_.state = BearerState::Available;
    // The state is available again, but the space makes the token unusable in a header. It ends
    // like an exchange without an answer.
    authorization_.token = QStringLiteral("not opaque");
    EXPECT_EQ(download(downloadChunk()).code, QLatin1String(kDownloadUnanswered));
    EXPECT_EQ(https_.server().connections(), 0);
    // Nothing was sent, so no 401 came back and the count stays at 0.
    EXPECT_EQ(authorization_.unauthorizedReports, 0);
}

}  // namespace
}  // namespace vesk::kit
