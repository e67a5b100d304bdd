/*
 * Fetches the envelope ids and content keys that back an abuse report and keeps the secret keys
 * from lingering in memory. Runtime::discloseReportEvidence checks its input, builds the request
 * and makes the C call; takeReportDisclosureResult then validates the answer and copies the
 * entries out while a ResultWipe guard stands ready to zero the struct. The copied keys belong to
 * the caller, who clears them with wipeEvidence, the same routine that clears a half-read answer.
 */
#include "kit/runtime/report_disclosure.h"

#include "kit/http/value_checks.h"
#include "kit/numbers.h"
#include "kit/runtime/account_limits.h"
#include "kit/runtime/account_status.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_call_frame.h"
#include "kit/runtime/runtime_text.h"
#include "kit/wipe_bytes.h"

namespace vesk::kit {
namespace {

// Zeroes the result struct when the reading ends, whichever way it ends.
class ResultWipe {
public:
    explicit ResultWipe(VeskRuntimeAccountReportDisclosureResultV2& result) : result_(result) {}
    // Covers the whole struct, so entries beyond entryCount are zeroed too.
    ~ResultWipe() { wipeBytes(&result_, sizeof result_); }
    ResultWipe(const ResultWipe&) = delete;
    ResultWipe& operator=(const ResultWipe&) = delete;

private:
    // A reference, so the result must outlive the guard.
    VeskRuntimeAccountReportDisclosureResultV2& result_;
};

}  // namespace

void zeroEvidenceKeys(QList<ReportEvidence>& evidence) {
    // Gives this list its own items, but copied QByteArrays still share their bytes: a list that
    // shared the storage keeps its items and finds their keys zeroed as well.
    evidence.detach();
    for (const ReportEvidence& item : std::as_const(evidence)) {
        // Where the bytes lie: detaching would wipe a fresh copy and leave the shared bytes alone.
        wipeBytes(const_cast<char*>(item.contentKey.constData()), static_cast<std::size_t>(item.contentKey.size()));
    }
}

void wipeEvidence(QList<ReportEvidence>& evidence) {
    // Zeroing comes first, because clearing releases the key bytes without overwriting them.
    zeroEvidenceKeys(evidence);
    evidence.clear();
}

DisclosureOutcome disclosureOutcomeOf(std::uint32_t status) {
    switch (static_cast<AccountStatus>(status)) {
    case AccountStatus::Done:
        return DisclosureOutcome::Disclosed;
    case AccountStatus::NotFound:
        return DisclosureOutcome::NothingToDisclose;
    case AccountStatus::StaleGeneration:
        return DisclosureOutcome::StaleGeneration;
    default:
        // Also takes numbers that are no AccountStatus at all; takeReportDisclosureResult refuses
        // those before it asks for an outcome.
        return DisclosureOutcome::Other;
    }
}

// The returned struct points into views, which must stay alive until the C call is over.
VeskRuntimeAccountReportDisclosureRequestV2 reportDisclosureRequest(std::uint64_t generation, const QString& messageId,
                                                                    RequestTexts& views) {
    auto r = runtime_call::framed<VeskRuntimeAccountReportDisclosureRequestV2>(2);
    r.generation = generation;
    r.messageId = views.text(messageId);
    return r;
}

RuntimeResult<ReportDisclosure> takeReportDisclosureResult(std::uint32_t returnCode,
                                                           VeskRuntimeAccountReportDisclosureResultV2& result,
                                                           std::uint64_t generation) {
    // Declared before the first return, so refusals and failing return codes wipe the struct too.
    const ResultWipe wipe(result);
    // Relies on returnFailure giving a failure for each non-zero code.
    if (returnCode != 0) return RuntimeResult<ReportDisclosure>::failed(*runtime_call::returnFailure(returnCode));
    const bool done = result.status == numberOf(AccountStatus::Done);
    // The generation is compared only for Done, the one status whose entries are read. Keys from
    // another generation are refused before any is copied.
    if (!isAccountStatus(result.status) || (done && result.generation != generation)) {
        return RuntimeResult<ReportDisclosure>::failed(runtime_call::malformedAnswer(result.status));
    }
    ReportDisclosure disclosure;
    disclosure.outcome = disclosureOutcomeOf(result.status);
    // Keeps the raw status, since several statuses fall together into the outcome Other.
    disclosure.status = result.status;
    if (!done) return RuntimeResult<ReportDisclosure>::success(std::move(disclosure));
    // Bounds the index into result.entries below. Done with 0 entries is malformed as well,
    // because a disclosure has at least one.
    if (result.entryCount < 1 || result.entryCount > kMaxDisclosureEntries) {
        return RuntimeResult<ReportDisclosure>::failed(runtime_call::malformedAnswer(1));
    }
    for (std::uint32_t i = 0; i < result.entryCount; ++i) {
        const VeskRuntimeAccountDisclosureEntryV2& entry = result.entries[i];
        const std::optional<QString> id = fixedArrayText(entry.envelopeId, sizeof entry.envelopeId);
        if (!id || !isUuidText(*id)) {
            // Keys of earlier entries are already copied: if entry 1 has a bad id, the key of
            // entry 0 is zeroed here before the list is dropped.
            wipeEvidence(disclosure.evidence);
            return RuntimeResult<ReportDisclosure>::failed(runtime_call::malformedAnswer(result.status));
        }
        // Makes a deep copy, as the entry is zeroed on return. The length is explicit because a
        // key may contain zero bytes.
        disclosure.evidence.append(
            ReportEvidence{*id, QByteArray(reinterpret_cast<const char*>(entry.disclosureKey), kDisclosureKeyBytes)});
    }
    return RuntimeResult<ReportDisclosure>::success(std::move(disclosure));
}

RuntimeResult<ReportDisclosure> Runtime::discloseReportEvidence(const QString& messageId,
                                                                RuntimeGeneration generation) {
    using Result = RuntimeResult<ReportDisclosure>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    if (!isUuidText(messageId)) return Result::failed(runtime_call::invalidInput());
    // The handle was checked above, so a failure here can only mean a stale generation, which is
    // answered as a value without a call.
    if (checkGeneration(generation)) {
        ReportDisclosure stale;
        stale.outcome = DisclosureOutcome::StaleGeneration;
        stale.status = numberOf(AccountStatus::StaleGeneration);
        return Result::success(std::move(stale));
    }
    RequestTexts texts;
    const VeskRuntimeAccountReportDisclosureRequestV2 request =
        reportDisclosureRequest(generation.value, messageId, texts);
    auto result = runtime_call::framed<VeskRuntimeAccountReportDisclosureResultV2>(2);
    const std::uint32_t returned = entries_.accountReportDisclosureV2(handle_, &request, &result);
    return takeReportDisclosureResult(returned, result, generation.value);
}

}  // namespace vesk::kit
