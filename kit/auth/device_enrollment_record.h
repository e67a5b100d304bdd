// The runtime's device-enrolment record as the client reads it, and the two other halves of the
// enrolment's C conversation: the completion request that hands the service's verdict back, and
// the reading of the completion's stage. Used by the facade's enrolment calls and by a runtime
// opened before a session exists.
//
// Contract (readCeremonyResult): a result struct is outside input. A record is handed out only
// when every rule holds: return code 0; device id at most 1024 bytes, body at most 16384 bytes,
// status 1..10; the body copied out through the runtime's own copy function with exactly the
// announced length; the device id empty or a lower-case UUID; a Ready record with a revision,
// device id, body and the expected generation (or any non-zero generation when none is
// expected); any other status with generation and revision both 0. A record that breaks a rule
// is MalformedAnswer and nothing of it is copied (the bounds are checked before the copy).
//
// Contract (fillAccountRequestV3): the request's views point into the byte arrays passed in,
// which must outlive the call the request is given to; an empty value is a null view.
#pragma once

#include "kit/numbers.h"
#include "kit/runtime/runtime_result.h"

#include <vesk/runtime.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

struct DeviceEnrollmentRecord {
    DeviceEnrollmentStatus status = DeviceEnrollmentStatus::Failed;
    QString deviceId;        // lower-case UUID, or empty
    QByteArray requestBody;  // the JSON body the runtime wrote for the service; sent unchanged
    std::uint64_t generation = 0;  // the runtime generation of a Ready record
    std::uint64_t revision = 0;    // the enrolment operation of a Ready record; never 0 then

    bool operator==(const DeviceEnrollmentRecord&) const = default;
};

// The record of a load (or recovery preparation) answered with `returned` and `result`.
RuntimeResult<DeviceEnrollmentRecord> readCeremonyResult(std::uint32_t returned,
                                                         const VeskRuntimeLoadDeviceEnrollmentResultV2& result,
                                                         std::optional<std::uint64_t> expectedGeneration);

// The completion request: header version 3, then the fields in the C order.
VeskRuntimeCompleteDeviceEnrollmentRequestV3 fillAccountRequestV3(std::uint64_t generation,
                                                                  const DeviceEnrollmentRecord& record,
                                                                  EnrollmentAnswerClass answerClass,
                                                                  DeviceEnrollmentErrorCode code,
                                                                  const QByteArray& profileName,
                                                                  const QByteArray& recordDeviceId,
                                                                  const QByteArray& confirmedDeviceId);

// The completion's answer: a non-zero return is InterfaceError with that code; a stage outside
// 1..8 is MalformedAnswer with the stage; otherwise the stage.
RuntimeResult<EnrollmentCompletionStage> stageResult(std::uint32_t returned, std::uint32_t stage);

}  // namespace vesk::kit
