// Attachment chunks over HTTP: 256 chunks of 262173 bytes downloaded, then uploaded, through
// runAttachmentExchange (the bearer, the exchange's bound check on every readyRead, the answer
// record) beside the same requests sent with bare QNetworkAccessManager calls of the same network
// client to the same loopback server, in the same run. Wall clock; MB/s as bytes_per_second.
// Run by hand: build/bench/bench_kit --benchmark_filter='Attachment' --benchmark_repetitions=5.
//
// The server is a minimal HTTP/1.1 responder on 127.0.0.1 (loopback_responder.h): a GET answers
// the chunk with its digest header, a PUT a short JSON receipt.
#include "kit/attachment/attachment_exchange.h"
#include "kit/attachment/attachment_records.h"
#include "kit/attachment/attachment_transfers.h"
#include "kit/http/network_client.h"
#include "kit/http/tls_library.h"
#include "kit/limits.h"

#include "bench_statistics.h"
#include "fixed_authorization.h"
#include "loopback_responder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <benchmark/benchmark.h>

#include <memory>

namespace vesk::kit {
namespace {

// Measures moving one encrypted chunk over loopback HTTP 256 times per iteration, in each
// direction, by two client paths. Both paths build their requests with the same chunk functions
// and send them through the same network client to the same server, so the difference between a
// pair of timings is the cost of the exchange layer. The shared state is built once in main and
// reached through a global pointer, so the benchmarks can run only while main keeps that pointer
// set. Requests go strictly one after another, and each pass compares the bytes counted with the
// expected total.
constexpr int kChunks = 256;
const QString kAttachment = QStringLiteral("00112233445566778899aabbccddeeff");
const QString kDevice = QStringLiteral("0d0d0d0d-0000-4000-8000-00000000000d");

// The low byte of i * 7 repeats every 256 bytes, and i / 4093 shifts that cycle by one at every
// 4093rd byte: bytes 0 and 256 are both 0, but byte 4096 is 1 (28672 + 1, modulo 256).
QByteArray patterned(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 4093);
    return bytes;
}

// The loopback answers: a GET gets the chunk with its digest header, a PUT a short JSON receipt.
class ChunkServer {
public:
    // Both answers are built once, so hashing and formatting stay out of the timed requests. The
    // handler reads the members through `this` when a request arrives, which is why they can be
    // filled after the responder is constructed.
    explicit ChunkServer(const QByteArray& chunk)
        : responder_([this](const QByteArray& head, qint64) { return head.startsWith("PUT ") ? putAnswer_ : getAnswer_; }) {
        const QByteArray digest = lowerHexSha256(chunk);
        getAnswer_ = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nX-Vesk-Ciphertext-SHA256: " +
                     digest + "\r\nContent-Length: " + QByteArray::number(chunk.size()) + "\r\n\r\n" + chunk;
        // The receipt names the digest and length of the one chunk this server knows, whatever
        // body the PUT carried, so uploads must send exactly that chunk.
        const QByteArray receipt = "{\"status\":\"stored\",\"ciphertextIdentity\":\"" + digest +
                                   "\",\"byteLength\":" + QByteArray::number(chunk.size()) + "}";
        putAnswer_ = "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(receipt.size()) + "\r\n\r\n" + receipt;
    }
    QUrl baseUrl() const { return responder_.baseUrl(); }

private:
    QByteArray getAnswer_;
    QByteArray putAnswer_;
    // Declared last, so it is destroyed first, while the answers its handler reads still exist.
    vesk::bench::LoopbackResponder responder_;
};

using vesk::bench::FixedAuthorization;

// Member order matters: the chunk must exist before the server hashes it, and the endpoints,
// client and authorization before the context that refers to them. Since the context holds
// addresses of sibling members, a Setup must stay where it was built.
struct Setup {
    Setup()
        : chunk(patterned(static_cast<qsizetype>(kAttachmentEncryptedChunkBytes))),
          server(chunk),
          client(KitTimings{}, {}),
          context{&endpoints, &client, authorization} {
        // The context has the address of `endpoints`, so it sees this URL although it was
        // initialized earlier.
        endpoints.urls = {server.baseUrl()};
        upload.transferId = QStringLiteral("bench");
        upload.attachmentId = kAttachment;
        upload.storageKey = QStringLiteral("bench/chunks/00000000.bin");
        upload.deviceId = kDevice;
        upload.uploadAttempt = 1;
        upload.attemptGeneration = 1;
        // The count is widened before multiplying, giving a 64-bit product. The size is an exact
        // multiple of the plaintext chunk, so the last chunk is as full as the others and one
        // buffer can serve for every index.
        upload.plaintextSize = static_cast<std::uint64_t>(kChunks) * kAttachmentChunkPlaintextBytes;
        upload.protocolVersion = kAttachmentProtocolVersion;
        upload.chunkCount = kChunks;
        upload.bytes = chunk;
        upload.ciphertextSha256 = QString::fromLatin1(lowerHexSha256(chunk));
    }

    QByteArray chunk;
    ChunkServer server;
    NetworkClient client;
    ApiEndpoints endpoints;
    FixedAuthorization authorization;
    AttachmentHttpContext context;
    AttachmentUploadChunk upload;
};

// Made in main, after the application and before the benchmarks; released before the application.
Setup* current = nullptr;

// Dereferences without a check: valid only between main's setting and clearing of `current`.
Setup& setup() { return *current; }

// Runs `count` exchanges one after another through runAttachmentExchange; the bytes received.
Task<qint64> exchanges(Setup* s, bool uploading, int count) {
    qint64 moved = 0;
    for (int index = 0; index < count; ++index) {
        AttachmentUploadChunk chunk = s->upload;
        chunk.chunkIndex = static_cast<std::uint32_t>(index);
        // Built anew for each index, because the exchange takes the request by move.
        HttpRequest request = uploading ? chunkUploadRequest(s->endpoints, chunk)
                                        : chunkDownloadRequest(s->endpoints, {QStringLiteral("bench"), kAttachment, kDevice,
                                                                              1, static_cast<std::uint32_t>(index)});
        Task<HttpOutcome> exchange = runAttachmentExchange(&s->context, std::move(request));
        const HttpOutcome outcome = co_await exchange;
        // -1 can never equal the expected total, so the caller reports the missing answer as a
        // failure.
        if (!outcome.answer) co_return -1;
        // An upload counts the bytes it sent, as its answer is only a short receipt; a download
        // counts the body that arrived.
        moved += uploading ? chunk.bytes.size() : outcome.answer->body.size();
    }
    co_return moved;
}

void runExchanges(benchmark::State& state, bool uploading) {
    Setup& s = setup();
    for (auto _ : state) {
        Task<qint64> task = exchanges(&s, uploading, kChunks);
        // The coroutine advances through events on this thread, so the loop below must keep
        // processing them; it sleeps between events rather than spinning.
        task.start();
        while (!task.finished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The expected total is 256 * 262173 = 67116288 bytes; a download body of another length
        // also misses it.
        if (!task.result() || *task.result() != kChunks * s.chunk.size()) state.SkipWithError("an exchange failed");
    }
    // One iteration is a whole pass of 256 chunks, so a pass taking 0.1 s reports about 671 MB/s.
    state.SetBytesProcessed(state.iterations() * kChunks * s.chunk.size());
}

// The same requests with bare QNetworkAccessManager calls of the same client.
void runBare(benchmark::State& state, bool uploading) {
    Setup& s = setup();
    for (auto _ : state) {
        qint64 moved = 0;
        for (int index = 0; index < kChunks; ++index) {
            AttachmentUploadChunk chunk = s.upload;
            chunk.chunkIndex = static_cast<std::uint32_t>(index);
            // Only the URL, headers and body are taken from this model; the sending below bypasses
            // runAttachmentExchange.
            const HttpRequest model = uploading ? chunkUploadRequest(s.endpoints, chunk)
                                                : chunkDownloadRequest(s.endpoints, {QStringLiteral("bench"), kAttachment,
                                                                                     kDevice, 1, static_cast<std::uint32_t>(index)});
            QNetworkRequest request(model.url);
            request.setRawHeader("Accept", model.accept);
            // Written by hand because no authorization provider is asked here; the token must
            // match FixedAuthorization's for the requests to stay the same.
            request.setRawHeader("Authorization", "Bearer bench-token");
            for (const HttpHeader& header : model.headers) request.setRawHeader(header.first, header.second);
            QNetworkReply* reply = nullptr;
            if (uploading) {
                request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
                reply = s.client.manager().put(request, *model.rawBody);
            } else {
                reply = s.client.manager().get(request);
            }
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            // A reply that had already finished would not emit the signal again, and the loop
            // would then never quit.
            if (!reply->isFinished()) loop.exec();
            const QByteArray body = reply->readAll();
            moved += uploading ? model.rawBody->size() : body.size();
            // Deletion is left to the event loop, as Qt requires for replies instead of a direct
            // delete.
            reply->deleteLater();
        }
        if (moved != kChunks * s.chunk.size()) state.SkipWithError("a request failed");
    }
    state.SetBytesProcessed(state.iterations() * kChunks * s.chunk.size());
}

void BM_AttachmentDownloadExchange(benchmark::State& state) { runExchanges(state, false); }
void BM_AttachmentDownloadBare(benchmark::State& state) { runBare(state, false); }
void BM_AttachmentUploadExchange(benchmark::State& state) { runExchanges(state, true); }
void BM_AttachmentUploadBare(benchmark::State& state) { runBare(state, true); }

// Real time is needed because the thread sleeps while waiting for the socket, which CPU time would
// leave out of the rate.
BENCHMARK(BM_AttachmentDownloadBare)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(vesk::bench::withMinAndMax);
BENCHMARK(BM_AttachmentDownloadExchange)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(vesk::bench::withMinAndMax);
BENCHMARK(BM_AttachmentUploadBare)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(vesk::bench::withMinAndMax);
BENCHMARK(BM_AttachmentUploadExchange)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(vesk::bench::withMinAndMax);

}  // namespace
}  // namespace vesk::kit

int main(int argc, char** argv) {
    vesk::kit::initializeTlsLibrary();  // before anything touches OpenSSL
    QCoreApplication application(argc, argv);
    // Removes the flags it recognizes from argv, so whatever remains is reported as unknown and
    // ends the run before any set-up is made.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Declared after the application, so it is destroyed before it on return, while Qt's network
    // objects still have their application.
    const auto instance = std::make_unique<vesk::kit::Setup>();
    vesk::kit::current = instance.get();
    benchmark::RunSpecifiedBenchmarks();
    vesk::kit::current = nullptr;
    benchmark::Shutdown();
    return 0;
}
