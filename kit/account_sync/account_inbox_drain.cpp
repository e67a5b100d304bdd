// The drain itself: fetch pages from the fetch cursor it takes (0, or where the drain before it stopped at the overall
// cap), each followed by an answer loop over its range; then, on a full pass from 0 whose fetch pages were drained and
// answered with no envelope refused for capacity, history pages from the runtime's frontier; then the lease check and
// the outcome. A reply that cannot be read ends the drain with Unreadable; a drain that did not read the whole
// listing (its pages ran out at a bound while the service listed more, or it began past 0) ends Progressed when it
// did something new (a copy admitted, an answer confirmed, an unreadable copy rejected for the first time on this
// connection, as far back as its memory of two full passes reaches), else MoreListed; never Settled. Only a drain
// stopped at the overall cap puts its cursor back.
#include "kit/account_sync/account_inbox_drain.h"

#include "kit/account_sync/account_inbox_context.h"
#include "kit/limits.h"
#include "kit/network/net_log.h"

#include <limits>
#include <optional>
#include <utility>

namespace vesk::kit {
namespace {

constexpr std::int64_t kNoUpperBound = std::numeric_limits<std::int64_t>::max();

struct DrainLimits {
    std::int32_t maxPages = 0;
    std::int32_t maxAnswerRounds = 0;
    std::int32_t answerBatch = 0;
};

Task<AccountInboxDrainOutcome> drainSteps(AccountInboxContext* context, DrainLimits limits, std::int64_t start,
                                          AccountInboxFetchResume* resume) {
    // A drain that begins past 0 reads only the tail of the listing: what lies before it waits for the full pass that
    // its outcome brings on.
    const bool fullPass = start == 0;
    std::int64_t fetchCursor = start;
    std::int64_t capacitySkips = 0;
    bool drained = false;
    bool answersComplete = true;
    bool historyComplete = false;
    bool historyAdvanced = false;
    std::int32_t admitted = 0;
    std::int32_t firstRejects = 0;

    // A page with nothing new to take does not count: the service may keep listing such envelopes (skipped ones,
    // copies whose answers it lost) on every drain, and a bound they could fill would halt delivery behind them. The
    // overall page cap keeps the walk finite whatever the service lists.
    std::int32_t read = 0;
    for (std::int32_t page = 0; page < limits.maxPages && read < kMaxAccountInboxFetchPagesPerDrain; ++read) {
        const std::int64_t from = fetchCursor;
        auto fetching = fetchAccountInbox(context, from);
        const AccountInboxPage fetched = co_await fetching;
        fetchCursor = fetched.cursor;
        capacitySkips += fetched.capacitySkips;
        admitted += fetched.receivedCount;
        firstRejects += fetched.firstRejects;
        const std::int64_t upper = fetched.hasMore ? fetched.cursor : kNoUpperBound;
        auto answering = answerAccountInbox(context, from, upper, limits.maxAnswerRounds, limits.answerBatch);
        answersComplete = co_await answering;
        if (!answersComplete) break;
        if (!fetched.hasMore) {
            drained = true;
            break;
        }
        if (!fetched.nothingToTake) ++page;
    }
    const bool pagesRanOut = !drained && answersComplete;
    const bool capped = pagesRanOut && read >= kMaxAccountInboxFetchPagesPerDrain;
    const bool listingLeft = pagesRanOut || !fullPass;

    if (pagesRanOut) {
        // The pages ran out while the server still had more: answer everything adopted so far; history waits for a
        // drain that reaches the end.
        auto answering =
            answerAccountInbox(context, fetchCursor, kNoUpperBound, limits.maxAnswerRounds, limits.answerBatch);
        answersComplete = co_await answering;
    } else if (fullPass && drained && answersComplete && capacitySkips == 0) {
        std::int64_t historyCursor = accountHistoryFrontier(context, std::nullopt);
        for (std::int32_t page = 0; page < limits.maxPages; ++page) {
            auto fetching = fetchAccountHistory(context, historyCursor);
            const AccountInboxPage history = co_await fetching;
            if (history.receivedCount > 0) {
                const std::int64_t upper = history.hasMore ? history.cursor : kNoUpperBound;
                auto answering =
                    answerAccountInbox(context, historyCursor, upper, limits.maxAnswerRounds, limits.answerBatch);
                answersComplete = co_await answering;
            }
            if (!answersComplete) break;
            if (history.capacitySkips < 1) {
                if (historyCursor < history.cursor) {
                    historyCursor = accountHistoryFrontier(context, history.cursor);
                    historyAdvanced = true;
                }
                if (!history.hasMore) {
                    historyComplete = true;
                    break;
                }
            } else if (history.receivedCount < 1) {
                capacitySkips += history.capacitySkips;
                break;
            }
            // A page that was refused in part but still admitted new envelopes is asked again at the same cursor: the
            // frontier does not pass envelopes the runtime has not taken.
        }
    }

    context->socket->checkLease(context->lease);
    // Past the cap the next drain fetches on from here, so the cap delays the envelopes behind it and never halts
    // them; a drain that failed before this point left 0, and the next one is a full pass.
    if (capped) resume->afterSeq = fetchCursor;

    const AccountInboxDrainKind settled =
        context->keyLookupDeferred ? AccountInboxDrainKind::SettledKeysDeferred : AccountInboxDrainKind::Settled;
    if (fullPass && drained && answersComplete && historyComplete && capacitySkips == 0) co_return {settled, false};
    // A listing not read whole goes on at once after something new; a confirmed copy answered again is nothing new,
    // so a service that takes no answer gets the paced retry, not an endless round of drains.
    if (context->confirmedCount >= 1 || (listingLeft && (admitted > 0 || firstRejects > 0))) {
        co_return {AccountInboxDrainKind::Progressed, false};
    }
    if (historyAdvanced) co_return {AccountInboxDrainKind::HistoryAdvanced, context->keyLookupDeferred};
    netLog(QStringLiteral("account inbox deferred backlog capacitySkips=%1 drained=%2")
               .arg(capacitySkips)
               .arg(drained && answersComplete ? 1 : 0));
    // The service still lists more than the bound let this drain read, or this drain began past 0, and it changed
    // nothing: a later one, paced, goes on (from the cursor when the cap stopped this one, else from 0).
    if (listingLeft) co_return {AccountInboxDrainKind::MoreListed, false};
    co_return {settled, false};
}

}  // namespace

Task<AccountInboxDrainOutcome> drainAccountInbox(Runtime& runtime, WebSocket& socket, RuntimeGeneration generation,
                                                 KeyLookupContext keyLookup, AccountInboxFetchResume& resume,
                                                 std::int32_t maxPages, std::int32_t maxAnswerRounds,
                                                 std::int32_t answerBatch) {
    AccountInboxContext context;
    context.lease = socket.acquireLease();
    // Taken before the first page: only the drain's own end at the cap puts a cursor back.
    const std::int64_t start = std::exchange(resume.afterSeq, 0);
    context.runtime = &runtime;
    context.socket = &socket;
    context.generation = generation;
    context.keyLookup = keyLookup;
    // The connection's memory of rejected copies spans the last two full passes and the drains from a cursor after
    // each, so neither kind of drain takes the other's copies, met again, for something new.
    std::optional<RejectedInboxCopies> beforeFullPass;
    if (start == 0) beforeFullPass = socket.inboxRejectedUnreadable.beginFullPass();
    try {
        auto steps = drainSteps(&context, DrainLimits{maxPages, maxAnswerRounds, answerBatch}, start, &resume);
        co_return co_await steps;
    } catch (const Malformed&) {
        // A reply that cannot be read fails this drain only: the connection is sound, and what was adopted and
        // confirmed before it stays so, as does what the connection remembers of the passes before.
    }
    if (beforeFullPass) socket.inboxRejectedUnreadable.unreadFullPass(std::move(*beforeFullPass));
    netLog(QStringLiteral("account inbox reply unreadable; the sync tries again later"));
    socket.checkLease(context.lease);
    co_return AccountInboxDrainOutcome{AccountInboxDrainKind::Unreadable, false};
}

}  // namespace vesk::kit
