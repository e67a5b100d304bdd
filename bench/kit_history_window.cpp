// The conversation window of ConversationService::loadConversation over a chat of 10,000 texts
// made once through the facade (A's outgoing texts, sent through the real account outbox and
// completed with the relay helper's acceptance),
// beside the same pages read with vesk_runtime_handle_read_history_page_v1 alone on the same
// handle, in the same run. Run by hand: build/bench/bench_kit --benchmark_filter=Window.
//
// Pairs: BM_WindowFirst / BM_BarePagesFirst (the newest window: two pages) and BM_WindowAnchored40
// / BM_BarePagesAnchored40 (a window anchored in the 40th page: forty pages). The bare reads make
// the same two calls per page the protocol asks for (sizing, then the page into buffers of exactly
// the reported size) and take each cursor from the page's oldest item; they map nothing. The ratio
// window / bare pages is what the facade's checks, the row mapping and the merge add; above 2
// means copies to remove. BM_FacadePagesAnchored40 reads the forty pages through the facade without
// the merge, which splits the difference.
#include "application_scoped.h"
#include "bench_statistics.h"
#include "sent_texts.h"
#include "kit/conversation/conversation_service.h"
#include "kit/support/conversation_pair.h"

#include <benchmark/benchmark.h>


#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::kit {
namespace {

constexpr int kMessageCount = 10000;
constexpr int kAnchorPage = 40;

// The handle A's facade reads its history on, learnt by the entry that forwards to the real one.
VeskRuntimeHandle* historyHandle = nullptr;

std::uint32_t recordHandle(VeskRuntimeHandle* handle, const VeskRuntimeReadHistoryPageRequestV1* request,
                           VeskRuntimeReadHistoryPageResultV1* result) {
    historyHandle = handle;
    return vesk_runtime_handle_read_history_page_v1(handle, request, result);
}

RuntimeEntries recordingEntries() {
    RuntimeEntries entries;
    entries.readHistoryPageV1 = &recordHandle;
    return entries;
}

// Built once for every benchmark of the run.
struct Fixture {
    testing::ConversationPair pair{recordingEntries()};
    std::unique_ptr<ConversationService> service;
    QString chat = testing::uuidText('c', 1);
    QByteArray chatBytes = chat.toUtf8();
    TimelineOrderKey anchor;
    std::string error;

    Fixture() {
        pair.open();
        testing::RoadProfile& alice = pair.alice();
        if (alice.deviceId().isEmpty()) {
            error = "cannot open the profiles";
            return;
        }
        // Each text is sent through the account outbox and completed with the relay's acceptance:
        // the outbox holds at most 1000 unfinished rows.
        testing::AccountRelay relay;
        for (int index = 0; index < kMessageCount; ++index) {
            OutboundIntent intent = alice.intentTo(pair.bob(), 0, QStringLiteral("A text of ordinary length, number %1").arg(index));
            intent.chatId = chat;
            const std::optional<AccountOutboundRow> row = alice.send(intent, pair.bob());
            const std::optional<testing::RelayedSubmission> relayed =
                row ? relay.accept(row->payload, alice.sender()) : std::nullopt;
            const RuntimeResult<AccountOutboundAnswer> completed =
                relayed ? alice.runtime().runAccountOutbound(AccountOutboundRequest::complete(*row, relayed->acceptance),
                                                             alice.generation())
                        : RuntimeResult<AccountOutboundAnswer>::failed(RuntimeFailure{});
            if (!completed.value || !completed.value->row) {
                error = "cannot send text " + std::to_string(index);
                return;
            }
        }
        service = vesk::bench::offlineConversations(
            LocalRuntime{&alice.runtime(), alice.generation(), alice.deviceId()}, alice.userId(), QString());

        // The anchor: an item in the middle of the 40th page.
        QString cursor;
        for (int page = 1; page <= kAnchorPage; ++page) {
            const RuntimeResult<LocalItemPage> read = alice.runtime().readHistoryPage(chat, cursor, alice.generation());
            if (!read.value || read.value->items.size() != 50) {
                error = "cannot read the pages";
                return;
            }
            anchor = read.value->items[25].orderKey;
            cursor = read.value->itemIds.front();
        }
        if (historyHandle == nullptr) error = "no handle seen";
    }

    bool ready() const { return error.empty(); }
};

Fixture& fixture() { return vesk::bench::applicationScoped<Fixture>(); }

bool ready(benchmark::State& state) {
    if (!fixture().ready()) {
        state.SkipWithError(fixture().error.c_str());
        return false;
    }
    return true;
}

void window(benchmark::State& state, bool anchored, std::size_t expectedItems) {
    if (!ready(state)) return;
    Fixture& f = fixture();
    const std::optional<TimelineOrderKey> anchor = anchored ? std::optional<TimelineOrderKey>(f.anchor) : std::nullopt;
    for (auto _ : state) {
        RuntimeResult<ConversationWindow> read = f.service->loadConversation(f.chat, anchor, 0);
        if (!read.value || read.value->items.size() != expectedItems) {
            state.SkipWithError("unexpected window");
            break;
        }
        benchmark::DoNotOptimize(read);
    }
}

// `pages` pages through the C entry alone, as the facade's protocol reads them.
bool barePages(int pages, std::uint64_t generation) {
    Fixture& f = fixture();
    std::string cursor;
    std::vector<VeskRuntimeHistoryItemV1> rows;
    std::vector<char> text;
    for (int page = 0; page < pages; ++page) {
        std::uint64_t needed = 0;
        VeskRuntimeReadHistoryPageRequestV1 request{};
        request.size = sizeof request;
        request.version = 1;
        request.generation = generation;
        request.conversationId = VeskRuntimeText{f.chatBytes.constData(), static_cast<std::uint64_t>(f.chatBytes.size())};
        request.anchor = cursor.empty() ? VeskRuntimeText{nullptr, 0} : VeskRuntimeText{cursor.data(), cursor.size()};
        request.limit = 50;
        request.textNeeded = &needed;
        VeskRuntimeReadHistoryPageResultV1 result{};
        result.size = sizeof result;
        result.version = 1;
        if (vesk_runtime_handle_read_history_page_v1(historyHandle, &request, &result) != 0 ||
            result.status != VESK_RUNTIME_HISTORY_BUFFER_TOO_SMALL) {
            return false;
        }
        rows.assign(result.itemCountAgain, VeskRuntimeHistoryItemV1{});
        text.assign(result.textBytes, '\0');
        request.items = rows.data();
        request.itemCapacity = rows.size();
        request.textBuffer = text.data();
        request.textCapacity = text.size();
        if (vesk_runtime_handle_read_history_page_v1(historyHandle, &request, &result) != 0 ||
            result.status != VESK_RUNTIME_HISTORY_WRITTEN || result.itemCount == 0) {
            return false;
        }
        const VeskRuntimeTextSpan oldest = rows.front().itemId;
        cursor.assign(text.data() + oldest.offset, oldest.length);
    }
    benchmark::DoNotOptimize(rows.data());
    return true;
}

void bare(benchmark::State& state, int pages) {
    if (!ready(state)) return;
    const std::uint64_t generation = fixture().pair.alice().generation().value;
    for (auto _ : state) {
        if (!barePages(pages, generation)) {
            state.SkipWithError("unexpected page");
            break;
        }
    }
}

// The same forty pages through Runtime::readHistoryPage (checks and row mapping, no merge): splits
// what the window adds into the facade's part and the merge's.
void facadePages(benchmark::State& state, int pages) {
    if (!ready(state)) return;
    Fixture& f = fixture();
    testing::RoadProfile& alice = f.pair.alice();
    for (auto _ : state) {
        QString cursor;
        for (int page = 0; page < pages; ++page) {
            RuntimeResult<LocalItemPage> read = alice.runtime().readHistoryPage(f.chat, cursor, alice.generation());
            if (!read.value || read.value->items.empty()) {
                state.SkipWithError("unexpected page");
                return;
            }
            cursor = read.value->itemIds.front();
            benchmark::DoNotOptimize(read);
        }
    }
}

void BM_WindowFirst(benchmark::State& state) { window(state, false, 100); }
void BM_BarePagesFirst(benchmark::State& state) { bare(state, 2); }
void BM_WindowAnchored40(benchmark::State& state) { window(state, true, 50 * kAnchorPage); }
void BM_BarePagesAnchored40(benchmark::State& state) { bare(state, kAnchorPage); }
void BM_FacadePagesAnchored40(benchmark::State& state) { facadePages(state, kAnchorPage); }

BENCHMARK(BM_WindowFirst)->Unit(benchmark::kMicrosecond)->Repetitions(10)->Apply(vesk::bench::withMinAndMax);
BENCHMARK(BM_BarePagesFirst)->Unit(benchmark::kMicrosecond)->Repetitions(10)->Apply(vesk::bench::withMinAndMax);
BENCHMARK(BM_WindowAnchored40)->Unit(benchmark::kMillisecond)->Repetitions(10)->Apply(vesk::bench::withMinAndMax);
BENCHMARK(BM_BarePagesAnchored40)->Unit(benchmark::kMillisecond)->Repetitions(10)->Apply(vesk::bench::withMinAndMax);
BENCHMARK(BM_FacadePagesAnchored40)->Unit(benchmark::kMillisecond)->Repetitions(10)->Apply(vesk::bench::withMinAndMax);

}  // namespace
}  // namespace vesk::kit
