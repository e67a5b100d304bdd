// A 64 MiB picked file sent through ConversationService::sendFile and the attachment work's
// timer-driven passes to a loopback server, beside the same admission followed by a plain loop
// (every chunk prepared, then nextUploadChunk, uploadAttachmentChunk and recordChunkUpload one
// after another, no timers) over the same chunks, in the same run. Both end when the last chunk's
// receipt is recorded. Wall clock; MB/s as bytes_per_second. The ratio shows what the passes cost
// beyond the upload itself: the 0 ms timer between steps and the idle steps of each pass.
// Run by hand: build/bench/bench_kit --benchmark_filter='AttachmentSend' --benchmark_repetitions=3.
//
// The server is a minimal HTTP/1.1 responder on 127.0.0.1 (loopback_responder.h) that answers
// every PUT with the receipt of the digest it was given.
#include "kit/attachment/attachment_transfers.h"
#include "kit/attachment/attachment_work.h"
#include "kit/conversation/conversation_service.h"
#include "kit/limits.h"
#include "kit/support/account_road.h"

#include "application_scoped.h"
#include "bench_statistics.h"
#include "fixed_authorization.h"
#include "loopback_responder.h"
#include "platform_test_support.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace vesk::kit {
namespace {

constexpr std::uint64_t kFileBytes = 64ULL * 1024 * 1024;
constexpr char kRecipient[] = "4200002";

// Answers every PUT with the receipt of its X-Vesk-Ciphertext-SHA256 and body length.
class ReceiptServer {
public:
    ReceiptServer()
        : responder_([this](const QByteArray& head, qint64 length) {
              ++receipts_;
              const QByteArray receipt = "{\"status\":\"stored\",\"ciphertextIdentity\":\"" +
                                         vesk::bench::LoopbackResponder::headerValue(head, "x-vesk-ciphertext-sha256") +
                                         "\",\"byteLength\":" + QByteArray::number(length) + "}";
              return "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(receipt.size()) + "\r\n\r\n" + receipt;
          }) {}
    QUrl baseUrl() const { return responder_.baseUrl(); }
    qint64 receipts() const { return receipts_; }

private:
    qint64 receipts_ = 0;
    vesk::bench::LoopbackResponder responder_;
};

using vesk::bench::FixedAuthorization;

struct SendSetup {
    SendSetup()
        : sender(QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000a"), QStringLiteral("4200001")),
          client(KitTimings{}, {}),
          context{&endpoints, &client, authorization} {
        endpoints.urls = {server.baseUrl()};
        sender.open();
        const RuntimeResult<std::uint32_t> decided = sender.runtime().writeDirectRelationDecision(
            SendDecision{static_cast<std::int32_t>(numberOf(SendDecisionCode::Allowed)), 1, 1},
            QString::fromLatin1(testing::kRoadChatId), sender.userId(), sender.deviceId(), sender.generation());
        ready = decided.value.has_value();
        // Bytes that do not repeat within a chunk, so nothing downstream can shortcut them.
        const std::string file = files.path("picked.bin");
        std::ofstream out(file, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::uint64_t written = 0; written < kFileBytes; written += block.size()) {
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((written + i) * 7 + i / 4093);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        path = QString::fromStdString(file);
        ready = ready && out.good();
        work = std::make_unique<AttachmentWork>(
            &sender.runtime(), sender.generation(), sender.deviceId(), &context, [] { return true; }, [] {});
    }

    ConversationService service(std::function<void()> wake) {
        ConversationEnvironment environment;
        environment.localRuntime = [this] {
            return std::optional<LocalRuntime>(LocalRuntime{&sender.runtime(), sender.generation(), sender.deviceId()});
        };
        environment.ownNumber = [this] { return sender.number(); };
        environment.userId = sender.userId();
        environment.wakeAttachmentWork = std::move(wake);
        return ConversationService(std::move(environment));
    }

    QString nextTransferId() {
        return QStringLiteral("5e000000-0000-4000-8000-%1").arg(++transfers, 12, 10, QLatin1Char('0'));
    }

    vesk::windows_platform::testing::ProtectionKeyHome home;
    vesk::windows_platform::testing::PlatformFolder files;
    testing::RoadProfile sender;
    ReceiptServer server;
    NetworkClient client;
    ApiEndpoints endpoints;
    FixedAuthorization authorization;
    AttachmentHttpContext context;
    QString path;
    std::unique_ptr<AttachmentWork> work;
    int transfers = 0;
    bool ready = false;
};

// Each variant has a profile of its own, so neither meets the other's transfers (their hand-on and
// cleanup) inside its timing.
struct PlainLoopSetup : SendSetup {};
struct WorkSetup : SendSetup {};

const qint64 kChunkCount = static_cast<qint64>(*attachmentChunkCount(kFileBytes));

void waitFor(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_AttachmentSendPlainLoop(benchmark::State& state) {
    SendSetup& s = vesk::bench::applicationScoped<PlainLoopSetup>();
    if (!s.ready) state.SkipWithError("set-up failed");
    s.work->stop();
    ConversationService service = s.service([] {});
    Runtime& runtime = s.sender.runtime();
    const RuntimeGeneration generation = s.sender.generation();
    for (auto _ : state) {
        const qint64 before = s.server.receipts();
        if (service.sendFile(QString::fromLatin1(testing::kRoadChatId), QString::fromLatin1(kRecipient), s.path,
                             QString(), s.nextTransferId()) != AttachmentSendOutcome::Queued) {
            state.SkipWithError("not admitted");
            break;
        }
        for (;;) {
            const RuntimeResult<AttachmentStep> prepared = runtime.recoverAttachmentPrepare(generation);
            if (!prepared.value || *prepared.value != AttachmentStep::Proceed) break;
        }
        for (;;) {
            const RuntimeResult<UploadStep> next = runtime.nextUploadChunk(generation);
            if (!next.value || !next.value->chunk) break;
            Task<ChunkUploadResult> upload = uploadAttachmentChunk(&s.context, *next.value->chunk);
            upload.start();
            waitFor([&upload] { return upload.finished(); });
            if (!runtime.recordChunkUpload(*next.value->chunk, *upload.result(), generation).value) break;
        }
        if (s.server.receipts() - before != kChunkCount) state.SkipWithError("not every chunk was uploaded");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileBytes));
}

void BM_AttachmentSendWork(benchmark::State& state) {
    SendSetup& s = vesk::bench::applicationScoped<WorkSetup>();
    if (!s.ready) state.SkipWithError("set-up failed");
    AttachmentWork& work = *s.work;
    ConversationService service = s.service([&work] { work.wake(false); });
    bool uploaded = false;
    qint64 target = 0;
    const QMetaObject::Connection watch = QObject::connect(&work, &AttachmentWork::passEnded, [&] {
        uploaded = s.server.receipts() >= target;
    });
    for (auto _ : state) {
        target = s.server.receipts() + kChunkCount;
        uploaded = false;
        if (service.sendFile(QString::fromLatin1(testing::kRoadChatId), QString::fromLatin1(kRecipient), s.path,
                             QString(), s.nextTransferId()) != AttachmentSendOutcome::Queued) {
            state.SkipWithError("not admitted");
            break;
        }
        waitFor([&uploaded] { return uploaded; });
    }
    QObject::disconnect(watch);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileBytes));
}

BENCHMARK(BM_AttachmentSendPlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Apply(vesk::bench::withMinAndMax);
BENCHMARK(BM_AttachmentSendWork)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Apply(vesk::bench::withMinAndMax);

}  // namespace
}  // namespace vesk::kit
