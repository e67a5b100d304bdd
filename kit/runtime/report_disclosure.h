// The evidence of an abuse report: for each copy of the reported message its envelope id and the
// content key that opens it, which only the local runtime can disclose.
//
// The keys are secret. They leave the facade only inside ReportDisclosure; the C result struct is
// overwritten with zeros on every path after the call, and a refused answer zeroes the keys it
// had already copied before they are dropped. Callers wipe the value's keys (wipeEvidence) once sent.
#pragma once

#include "kit/runtime/request_texts.h"
#include "kit/runtime/runtime_result.h"

#include <vesk/runtime.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace vesk::kit {

enum class DisclosureOutcome : std::uint32_t {
    Disclosed = 0,          // status 1
    NothingToDisclose = 1,  // status 2
    StaleGeneration = 2,    // status 9
    Other = 3,              // any other status
};

struct ReportEvidence {
    QString accountEnvelopeId;  // a lower-case UUID
    QByteArray contentKey;      // exactly 32 bytes; secret
};

struct ReportDisclosure {
    DisclosureOutcome outcome = DisclosureOutcome::Other;
    std::uint32_t status = 0;
    QList<ReportEvidence> evidence;  // one or two entries when disclosed, else empty
};

VeskRuntimeAccountReportDisclosureRequestV2 reportDisclosureRequest(std::uint64_t generation, const QString& messageId,
                                                                    RequestTexts& views);

// Reads a disclosure result after the entry returned `returnCode`, then overwrites the whole
// struct with zeros (on every path).
RuntimeResult<ReportDisclosure> takeReportDisclosureResult(std::uint32_t returnCode,
                                                           VeskRuntimeAccountReportDisclosureResultV2& result,
                                                           std::uint64_t generation);

// Makes the list's storage its own (no other list shares it) and overwrites every content key with
// zeros where its bytes lie, also when another QByteArray of the caller shares them: every holder
// of a key is the caller's own. The list keeps its items.
void zeroEvidenceKeys(QList<ReportEvidence>& evidence);

// zeroEvidenceKeys, then releases the items.
void wipeEvidence(QList<ReportEvidence>& evidence);

// The outcome of a status.
DisclosureOutcome disclosureOutcomeOf(std::uint32_t status);

}  // namespace vesk::kit
