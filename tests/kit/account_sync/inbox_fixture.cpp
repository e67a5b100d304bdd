/*
 * Runs the inbox drain between a real runtime and a scripted service, letting a test replace
 * single runtime answers. The drain calls the runtime through a table of C entries; wrappers in
 * that table first look in the running test's answers and otherwise call the real function. On the
 * network side, serve answers each command from the inbox list that sendTexts fills, and
 * answeredIds records which copies were acknowledged or rejected. The wrappers reach the answers
 * through one global pointer, so only one such fixture may be alive at a time.
 */
#include "kit/account_sync/inbox_fixture.h"
#include "kit/runtime/account_status.h"

#include "kit/json/json_document.h"
#include "kit/support/event_loop.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <exception>
#include <limits>

namespace vesk::kit::testing {
namespace {

constexpr int kDrainDeadlineMs = 60000;

// The answers of the running test (the session thread is the only caller).
InboxEntryAnswers* activeAnswers = nullptr;

// The member pointer picks the queue. An element is used up even when it is empty: with a queue of
// nullopt and 5, the first call goes to the real entry, the second answers 5, and later calls are
// real again. The pointer is global because plain C entries have no argument that could carry the
// fixture.
std::optional<std::uint32_t> take(std::deque<std::optional<std::uint32_t>> InboxEntryAnswers::*queue) {
    if (activeAnswers == nullptr || (activeAnswers->*queue).empty()) return std::nullopt;
    const std::optional<std::uint32_t> answer = (activeAnswers->*queue).front();
    (activeAnswers->*queue).pop_front();
    return answer;
}

std::uint32_t answerAdoption(const VeskRuntimeAccountInboundRequestV2* request, VeskRuntimeAccountInboxResultV2* result,
                             std::uint32_t status) {
    // The generation is echoed from the request and the scripted outcome travels in status, while
    // the call itself returns 0.
    result->generation = request->generation;
    result->status = status;
    result->inboxState = 0;
    return 0;
}

std::uint32_t adoptExtended(VeskRuntimeHandle* handle, const VeskRuntimeAccountInboundRequestV2* request,
                            VeskRuntimeAccountInboxResultV2* result) {
    if (const auto status = take(&InboxEntryAnswers::adopt)) return answerAdoption(request, result, *status);
    return vesk_runtime_handle_account_adopt_extended_v2(handle, request, result);
}

std::uint32_t adoptHistory(VeskRuntimeHandle* handle, const VeskRuntimeAccountInboundRequestV2* request,
                           VeskRuntimeAccountInboxResultV2* result) {
    // Draws from the same queue as adoptExtended, so scripted statuses are used in the order of
    // the calls, whichever of the two entries is called.
    if (const auto status = take(&InboxEntryAnswers::adopt)) return answerAdoption(request, result, *status);
    return vesk_runtime_handle_account_adopt_v2(handle, request, result);
}

// The real function is a template argument, so one body yields a separate wrapper with a plain C
// signature for each confirmation entry.
template <auto Real>
std::uint32_t confirm(VeskRuntimeHandle* handle, const VeskRuntimeAccountInboxRequestV2* request,
                      VeskRuntimeAccountInboxResultV2* result) {
    // The real call goes first, so the runtime does its work even when the test then reports
    // another status. Only status and inboxState are overwritten; the return value stays the real
    // one.
    const std::uint32_t returned = Real(handle, request, result);
    if (const auto status = take(&InboxEntryAnswers::confirm)) {
        result->status = *status;
        result->inboxState = 0;
    }
    return returned;
}

std::uint32_t answerTrust(const VeskRuntimeAccountTrustRequestV2* request, VeskRuntimeAccountTrustResultV2* result,
                          std::uint32_t status, std::uint64_t revision) {
    result->generation = request->generation;
    result->status = status;
    // A revision of 0 means no snapshot: revision 7 sets hasSnapshot to 1, while the scripted
    // statuses pass 0 and set none.
    result->hasSnapshot = revision != 0 ? 1 : 0;
    result->revision = revision;
    return 0;
}

std::uint32_t trustRead(VeskRuntimeHandle* handle, const VeskRuntimeAccountTrustRequestV2* request,
                        VeskRuntimeAccountTrustResultV2* result) {
    // The fixed revision is not used up. While it is set, it answers each read and the trustRead
    // queue is left untouched.
    if (activeAnswers != nullptr && activeAnswers->trustReadRevision) {
        return answerTrust(request, result, numberOf(AccountStatus::Done), *activeAnswers->trustReadRevision);
    }
    if (const auto status = take(&InboxEntryAnswers::trustRead)) return answerTrust(request, result, *status, 0);
    return vesk_runtime_handle_account_trust_read_v2(handle, request, result);
}

std::uint32_t trustCommand(VeskRuntimeHandle* handle, const VeskRuntimeAccountTrustRequestV2* request,
                           VeskRuntimeAccountTrustResultV2* result) {
    if (const auto status = take(&InboxEntryAnswers::trustCommand)) return answerTrust(request, result, *status, 0);
    return vesk_runtime_handle_account_trust_command_v2(handle, request, result);
}

// Entries not named here keep the defaults of RuntimeEntries. The table is built before
// activeAnswers is set, and until then the wrappers fall through to the real functions.
RuntimeEntries answeringEntries() {
    RuntimeEntries entries;
    entries.accountAdoptExtendedV2 = &adoptExtended;
    entries.accountAdoptV2 = &adoptHistory;
    entries.accountConfirmAckV2 = &confirm<&vesk_runtime_handle_account_confirm_ack_v2>;
    entries.accountConfirmRejectV2 = &confirm<&vesk_runtime_handle_account_confirm_reject_v2>;
    entries.accountTrustReadV2 = &trustRead;
    entries.accountTrustCommandV2 = &trustCommand;
    return entries;
}

QString text(const QJsonObject& object, const char* key) { return object.value(QLatin1String(key)).toString(); }

std::int64_t seqOf(const QJsonObject& envelope) { return envelope.value(QLatin1String("seq")).toInteger(); }

}  // namespace

QByteArray capabilityPayload(std::int64_t generation, const QString& bundle) {
    // The bundle goes in as a JSON string, not as a nested object, so the reader has to parse it a
    // second time.
    return compactJson(QJsonObject{{QStringLiteral("generation"), static_cast<qint64>(generation)},
                               {QStringLiteral("status"), QStringLiteral("active")},
                               {QStringLiteral("capabilityBundle"), bundle}});
}

InboxFixture::InboxFixture()
    : ReadySessionFixture(answeringEntries()), https([this](const RecordedRequest&) {
          // Evaluated per request, so a test may change the answer between lookups. A set
          // capabilityAnswer is the whole HTTP response, not just its body. The https member is
          // declared last and so destroyed first, before the members this handler reads.
          if (!capabilityAnswer.isEmpty()) return capabilityAnswer;
          return httpResponse(200, capabilityPayload(1, sender.bundle()),
                              {{QByteArray("Content-Type"), QByteArray("application/json")}});
      }) {
    activeAnswers = &answers;
}

// The answers die with this class, before the base class is torn down. Clearing the pointer sends
// later runtime calls to the real entries instead of a destroyed object.
InboxFixture::~InboxFixture() { activeAnswers = nullptr; }

void InboxFixture::SetUp() {
    ReadySessionFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(sender.open());
    // Only A is made to trust B here. B's trust in A is not set up by this fixture.
    ASSERT_NO_FATAL_FAILURE(sender.trust(profile));
    commandScript = [this](WebSocketPeer& peer, const QJsonObject& command) { serve(peer, command); };
    ASSERT_TRUE(connectReady());
}

void InboxFixture::TearDown() {
    // A test's script may capture locals of the test body, which are gone by now, so it is dropped
    // before the base teardown.
    pageScript = nullptr;
    ReadySessionFixture::TearDown();
}

QList<QJsonObject> InboxFixture::sendTexts(int count) {
    QList<QJsonObject> copies;
    for (int i = 0; i < count; ++i) {
        const std::optional<AccountOutboundRow> row =
            sender.send(sender.intentTo(profile, 0, QStringLiteral("text %1").arg(i)), profile);
        EXPECT_TRUE(row);
        if (!row) break;
        const std::optional<RelayedSubmission> relayed = relay.accept(row->payload, sender.sender());
        EXPECT_TRUE(relayed);
        // A failed step ends the loop, but the copies accepted so far still join the inbox and are
        // returned.
        if (!relayed) break;
        copies.append(relayed->recipientCopy);
        senderCopies.append(relayed->senderCopy);
    }
    inbox.append(copies);
    return copies;
}

DrainEnd InboxFixture::drain(std::int32_t maxPages, std::int32_t rounds, std::int32_t batch) {
    Task<AccountInboxDrainOutcome> task =
        drainAccountInbox(profile.runtime(), *socket_, profile.generation(),
                          KeyLookupContext{&https.endpoints(), https.client()}, resume, maxPages, rounds, batch);
    DrainEnd end;
    // Past the deadline both members of the result stay empty, which sets this case apart from a
    // finished drain and from a socket failure.
    if (!runTask(task, kDrainDeadlineMs, "drain")) return end;
    if (std::exception_ptr raised = task.exception()) {
        try {
            // Rethrowing is the way to learn the type of a stored exception. Only a
            // WebSocketFailure is an expected end; anything else fails the test.
            std::rethrow_exception(raised);
        } catch (const WebSocketFailure& failure) {
            end.failure = failure;
        } catch (...) {
            ADD_FAILURE() << "the drain raised something other than a WebSocketFailure";
        }
        return end;
    }
    end.outcome = *task.result();
    return end;
}

QList<QJsonObject> InboxFixture::commandsOf(const QString& type) const {
    QList<QJsonObject> found;
    for (const QJsonObject& command : commands()) {
        if (text(command, "type") == type) found.append(command);
    }
    return found;
}

bool InboxFixture::nothingDueInB() {
    for (const AccountInboxQueue queue : {AccountInboxQueue::Processing, AccountInboxQueue::Answers}) {
        const RuntimeResult<AccountInboxAnswer> pending =
            profile.runtime().pendingAccountInbox(profile.generation(), 0, static_cast<std::uint8_t>(queue));
        EXPECT_TRUE(pending.value);
        // NotFound is the one status that means an empty queue. Any other status counts as
        // something due, and a failed call gives false too.
        if (!pending.value || pending.value->status != numberOf(AccountStatus::NotFound)) return false;
    }
    return true;
}

QByteArray InboxFixture::replyTo(const QJsonObject& command, const char* type, const QByteArray& payload) {
    return serverFrame(type, payload, nullptr, text(command, "requestId"));
}

QByteArray InboxFixture::pagePayload(const QList<QJsonObject>& envelopes, bool hasMore,
                                     std::optional<std::int64_t> nextAfterSeq) {
    QJsonArray array;
    for (const QJsonObject& envelope : envelopes) array.append(envelope);
    QJsonObject payload{{QStringLiteral("envelopes"), array}, {QStringLiteral("hasMore"), hasMore}};
    // The field is left out altogether when no value is given: serve passes one for history pages
    // and none for fetch pages.
    if (nextAfterSeq) payload.insert(QStringLiteral("nextAfterSeq"), static_cast<qint64>(*nextAfterSeq));
    return compactJson(payload);
}

void InboxFixture::serve(WebSocketPeer& peer, const QJsonObject& command) {
    if (pageScript && pageScript(peer, command)) return;
    const QString type = text(command, "type");
    const QJsonObject payload = command.value(QLatin1String("payload")).toObject();
    if (type == QLatin1String("account.fetch") || type == QLatin1String("account.history")) {
        const bool history = type == QLatin1String("account.history");
        const std::int64_t afterSeq = payload.value(QLatin1String("afterSeq")).toInteger();
        QList<QJsonObject> page;
        bool hasMore = false;
        std::int64_t highest = afterSeq;
        for (const QJsonObject& envelope : inbox) {
            highest = std::max(highest, seqOf(envelope));
            if (seqOf(envelope) <= afterSeq) continue;
            if (!history && answeredIds.contains(text(envelope, "accountEnvelopeId"))) continue;
            // hasMore is set only when a further copy qualifies after the page is full. With a
            // page size of 32, 32 waiting copies give false and 33 give true.
            if (page.size() == pageSize) {
                hasMore = true;
                continue;
            }
            page.append(envelope);
        }
        if (history) {
            // With more to come, the next page starts after the last copy on this one; otherwise
            // the cursor moves to the highest seq known. For seqs 1 to 5 and a page size of 2,
            // afterSeq 0 gives copies 1 and 2 with next 2, and afterSeq 4 gives copy 5 with next
            // 5. The inbox must be in ascending seq order, and pageSize at least 1.
            const std::int64_t next = hasMore ? seqOf(page.last()) : highest;
            peer.sendText(replyTo(command, "account.history", pagePayload(page, hasMore, next)));
        } else {
            peer.sendText(replyTo(command, "account.fetched", pagePayload(page, hasMore)));
        }
        return;
    }
    // Every command that is neither a fetch nor a history request is handled as an answer to one
    // copy, and anything but account.ack counts as a rejection.
    const QString id = text(payload, "accountEnvelopeId");
    bool known = false;
    for (const QJsonObject& envelope : inbox) known = known || text(envelope, "accountEnvelopeId") == id;
    if (!known) {
        peer.sendText(replyTo(command, "error", "{\"code\":\"ACCOUNT_ENVELOPE_NOT_FOUND\",\"retryable\":false}"));
        return;
    }
    // From now on fetch pages leave the copy out while history pages still list it. A repeated
    // answer changes nothing in the set and gets a normal reply.
    answeredIds.insert(id);
    const bool ack = type == QLatin1String("account.ack");
    const QJsonObject reply{{QStringLiteral("accountEnvelopeId"), id},
                            {QStringLiteral("status"), ack ? QStringLiteral("accepted") : QStringLiteral("rejected")}};
    peer.sendText(replyTo(command, ack ? "account.acknowledged" : "account.rejected", compactJson(reply)));
}

}  // namespace vesk::kit::testing
