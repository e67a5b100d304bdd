// The facade's readers of the runtime's account and live-event results over arbitrary result
// bytes (the first byte picks the reader, the rest fills the struct). Properties: an accepted
// inbox entry or outbound row holds lower-case UUIDs and stays within its bounds; a read outbound
// row has a known state and kind, and an ending exactly when it was given up; a payload never
// exceeds 49152 bytes; a disclosure result is all zeros after reading, whatever it held; a loaded
// event's payload is exactly the buffer; a known cursor is 1..1024 bytes.
#include "fuzz_check.h"
#include "kit/http/value_checks.h"
#include "kit/runtime/account_inbox.h"
#include "kit/runtime/account_outbound.h"
#include "kit/runtime/account_trust.h"
#include "kit/runtime/live_events.h"
#include "kit/runtime/report_disclosure.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace vesk::kit;

namespace {

// `filled` zeroes whatever the input does not reach, so with 0 expected a short input can get past
// a generation check instead of ending there.
constexpr std::uint64_t kGeneration = 0;  // zero bytes echo it

// Lays the input over a zeroed struct: 10 bytes set the first 10 and leave the rest 0, and input
// beyond the struct's size is dropped. Writing raw bytes this way requires `Struct` to be a plain,
// trivially copyable type.
template <typename Struct>
std::unique_ptr<Struct> filled(const std::uint8_t* data, std::size_t size) {
    auto value = std::make_unique<Struct>();
    std::memset(value.get(), 0, sizeof(Struct));
    std::memcpy(value.get(), data, std::min(size, sizeof(Struct)));
    return value;
}

// Pads `n` with zeros to the 12 digits of a UUID's last group, so id(7) ends in 000000000007.
QString id(int n) { return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }

void checkEntry(const AccountInboxEntry& entry) {
    FUZZ_CHECK(isUuidText(entry.envelopeId) && isUuidText(entry.messageId) && isUuidText(entry.chatId));
    FUZZ_CHECK(isCanonicalDecimal(entry.senderSecurityAccountId) && entry.seq > 0);
    FUZZ_CHECK(entry.copyRole == 1 || entry.copyRole == 2);
}

// Reads the bytes as the answer to one of five requests, since the reader is given the request
// along with the result. `which` picks the request and, for `create`, the intent's kind.
void readOutbound(const std::uint8_t* data, std::size_t size, std::uint8_t which) {
    const auto result = filled<VeskRuntimeAccountOutboundResultV3>(data, size);
    // The row that `complete` and `fail` refer to; its sequence and generation are set to 1 rather
    // than left at zero.
    AccountOutboundRow row;
    row.outboxId = id(1);
    row.state = 3;
    row.dispatchSequence = 1;
    row.dispatchGeneration = 1;
    row.payload = QByteArray("{}");
    row.kind = 1;
    OutboundIntent intent;
    intent.clientMessageId = id(2);
    // 3 and 5 share no factor, so `create`, chosen when `which % 5` is 0, meets each kind: 0, 5
    // and 10 give kinds 0, 2 and 1.
    intent.kind = which % 3;
    const AccountOutboundRequest requests[] = {
        AccountOutboundRequest::create(intent), AccountOutboundRequest::pending(QString()),
        AccountOutboundRequest::dispatch(id(1)), AccountOutboundRequest::complete(row, OutboundMessageRecord{}),
        AccountOutboundRequest::fail(row, 1)};
    const AccountOutboundRequest& request = requests[which % std::size(requests)];
    const RuntimeResult<AccountOutboundAnswer> answer = readAccountOutboundResult(0, *result, request, kGeneration);
    // An answer may be refused, or be accepted without a row; neither has anything to check.
    if (!answer.value || !answer.value->row) return;
    const AccountOutboundRow& read = *answer.value->row;
    FUZZ_CHECK(isUuidText(read.outboxId) && isUuidText(read.messageId) && isUuidText(read.submissionId));
    // The second bound does not depend on the kind, so it also catches a per-kind limit raised
    // above 49152.
    FUZZ_CHECK(read.payload.size() <= maxOutboundPayloadBytes(read.kind) && read.payload.size() <= 49152);
    FUZZ_CHECK(read.kind >= 1 && read.kind <= 4 && read.state >= 1 && read.state <= 5);
    if (read.preparation) FUZZ_CHECK(isUuidText(read.preparation->chatId) && read.preparation->relationRevision != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is no selector to read, and `--size` would wrap round to a huge
    // length.
    if (size == 0) return 0;
    // The remainder by 8 picks the reader, and the quotient, 0..31, is left as a second choice for
    // `readOutbound`. Byte 43 gives reader 3 and quotient 5, which is a `create` request with kind
    // 2.
    const std::uint8_t which = data[0];
    ++data;
    --size;
    switch (which % 8) {
    case 0: {
        // Inbox, adopt and history answers share this struct, so one filling is read all three
        // ways.
        const auto result = filled<VeskRuntimeAccountInboxResultV2>(data, size);
        const RuntimeResult<AccountInboxAnswer> answer = readAccountInboxResult(0, *result, kGeneration);
        if (answer.value && answer.value->entry) checkEntry(*answer.value->entry);
        const RuntimeResult<AccountAdoptOutcome> adopted = readAccountAdoptResult(0, *result);
        if (adopted.value) {
            FUZZ_CHECK(adopted.value->status >= 1 && adopted.value->status <= 11);
            // Relies on the order of AccountInboxState: `Rejected` and any value after it need a
            // reason of 1..4, and the values before it need 0.
            const bool rejected = adopted.value->entryState >= AccountInboxState::Rejected;
            FUZZ_CHECK(rejected ? adopted.value->rejectReason >= 1 && adopted.value->rejectReason <= 4
                                : adopted.value->rejectReason == 0);
        }
        // The last argument is a position the frontier may not fall behind: with status 1, a
        // frontier of 4 has to be refused and 5 may pass.
        const RuntimeResult<AccountHistoryAnswer> history = readAccountHistoryResult(0, *result, kGeneration, 5);
        if (history.value && history.value->status == 1) FUZZ_CHECK(history.value->frontier >= 5);
        break;
    }
    case 1: {
        const auto result = filled<VeskRuntimeAccountTrustResultV2>(data, size);
        // The last argument is true here, and then status 1 needs a nonzero trust revision. The
        // call below passes false over the same bytes and is held to no property beyond not
        // failing.
        const RuntimeResult<AccountTrustAnswer> command = readAccountTrustResult(0, *result, kGeneration, true);
        if (command.value && command.value->status == 1) FUZZ_CHECK(command.value->trustRevision != 0);
        (void)readAccountTrustResult(0, *result, kGeneration, false);
        break;
    }
    case 2: {
        const auto result = filled<VeskRuntimeAccountReportDisclosureResultV2>(data, size);
        const RuntimeResult<ReportDisclosure> disclosed = takeReportDisclosureResult(0, *result, kGeneration);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(result.get());
        // Comes before the look at `disclosed`, so a refused result has to be wiped as well as an
        // accepted one. Going byte by byte covers padding between fields too.
        FUZZ_CHECK(std::all_of(bytes, bytes + sizeof *result, [](std::uint8_t b) { return b == 0; }));
        if (disclosed.value) {
            for (const ReportEvidence& evidence : disclosed.value->evidence) {
                FUZZ_CHECK(isUuidText(evidence.accountEnvelopeId) && evidence.contentKey.size() == 32);
            }
        }
        break;
    }
    case 3:
        readOutbound(data, size, static_cast<std::uint8_t>(which / 8));
        break;
    case 4: {
        // Half of this case's bytes go to `readOutbound` as well, with quotients 16..31: byte 132
        // gives 16, which is the `pending` request. Bytes below 128 go on to the record reader.
        if (which & 0x80) {
            readOutbound(data, size, static_cast<std::uint8_t>(which / 8));
            break;
        }
        const auto result = filled<VeskRuntimeAccountOutboundReadResultV1>(data, size);
        const RuntimeResult<AccountOutboundRecordRead> read = readAccountOutboundReadResult(0, *result, kGeneration);
        if (read.value && read.value->status == 1) {
            FUZZ_CHECK(read.value->state >= 1 && read.value->state <= 5 && read.value->kind >= 1 &&
                       read.value->kind <= 4);
            // Holds both ways: state 4 without an ending fails, and so does an ending on any other
            // state.
            FUZZ_CHECK((read.value->state == 4) == (read.value->ending != AccountOutboundEnding::None));
        }
        break;
    }
    case 5: {
        const auto result = filled<VeskRuntimeLoadApplicationEventsResultV1>(data, size);
        // Sized by the result's own claim so that claim and buffer can agree, but capped, as a
        // fuzzed 64-bit size could ask for more memory than there is. A claim of 70000 gets 65536
        // bytes, so the reader also meets a mismatch.
        const QByteArray buffer(static_cast<qsizetype>(std::min<std::uint64_t>(result->payloadSize, 65536)), 'p');
        const RuntimeResult<std::optional<CriticalApplicationEvent>> loaded =
            readLoadedEvent(*result, static_cast<std::uint64_t>(buffer.size()), buffer);
        // The outer value says the result was readable, the inner one that it held an event;
        // readable without an event is a proper answer.
        if (loaded.value && *loaded.value) {
            FUZZ_CHECK((*loaded.value)->payload == buffer && !buffer.isEmpty());
            FUZZ_CHECK((*loaded.value)->generation != 0 && !(*loaded.value)->resumeCursor.isEmpty());
        }
        break;
    }
    case 6: {
        const auto result = filled<VeskRuntimeRecoverInboundResultV2>(data, size);
        const InboundRecovery recovery = readInboundRecovery(*result);
        if (recovery.outcome == static_cast<std::int32_t>(InboundRecoveryOutcome::CursorKnown)) {
            const qsizetype length = recovery.cursor.toUtf8().size();
            FUZZ_CHECK(length >= 1 && length <= 1024);
        }
        // Only these two outcomes may report skipped or failed envelopes; under any other, both
        // counts must be zero, so stray numbers from the struct do not get through.
        const bool counted = recovery.outcome == static_cast<std::int32_t>(InboundRecoveryOutcome::CursorKnown) ||
                             recovery.outcome == static_cast<std::int32_t>(InboundRecoveryOutcome::NoCursor);
        FUZZ_CHECK(counted || (recovery.skippedEnvelopes == 0 && recovery.failedEnvelopes == 0));
        break;
    }
    // Takes the one remainder left, 7. The 11 passed to the reader is the highest status it may
    // let through, and 0 is refused as well.
    default: {
        const auto result = filled<VeskRuntimeStatusResultV1>(data, size);
        const RuntimeResult<std::uint32_t> status = readLiveStatus(0, result->status, 11);
        if (status.value) FUZZ_CHECK(*status.value >= 1 && *status.value <= 11);
        break;
    }
    }
    return 0;
}
