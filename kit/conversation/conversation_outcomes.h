// The answers of the conversation service: a dispatch of an outgoing record (SendOutcome with the
// created row's id and the delivery epoch), a message mutation (MutationOutcome) and a photo read
// (AttachmentFileRead, with AttachmentSendOutcome and AttachmentFileStatus).
#pragma once

#include "kit/numbers.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace vesk::kit {

// What sendFile and sendPhoto answer; the projection shows the notice named beside each.
enum class AttachmentSendOutcome : std::uint32_t {
    Queued = 0,       // admitted; the upload starts (no notice)
    InvalidFile = 1,  // the file or photo bytes break a rule ("invalidFile")
    TooLarge = 2,     // the file is above 100 MiB ("fileTooLarge")
    NotAllowed = 3,   // no runtime, or the chat's send decision is not allowed ("fileFailed")
    Unconfirmed = 4,  // the admission gave no value, or status 3 without ready ("fileUnconfirmed")
    Failed = 5,       // any other refusal, or the photo was not stored ("fileFailed")
};

// What readFile found for a photo.
enum class AttachmentFileStatus : std::uint32_t {
    NotAvailable = 0,  // not a readable photo, or no stored copy yet
    TooLarge = 1,      // the stored copy is above 4 MiB
    ReadFailed = 2,    // no runtime, a failed lookup or read, or no bytes
    Ready = 3,
};

enum class SendOutcome : std::uint32_t {
    Queued = 0,
    Rejected = 1,     // the chat may not be written to, or the intent is not valid
    Skipped = 2,      // no own number, or the runtime skipped the create
    Unavailable = 3,  // no local runtime, or a stale generation
    Failed = 4,       // anything else
};
static_assert(numberOf(SendOutcome::Queued) == 0);
static_assert(numberOf(SendOutcome::Rejected) == 1);
static_assert(numberOf(SendOutcome::Skipped) == 2);
static_assert(numberOf(SendOutcome::Unavailable) == 3);
static_assert(numberOf(SendOutcome::Failed) == 4);

struct DispatchResult {
    SendOutcome outcome = SendOutcome::Failed;
    QString outboundId;      // the created outbox row's id; empty unless Queued
    std::uint64_t epoch = 0;  // deliveryEpoch() right after the create; 0 unless Queued
};

enum class MutationOutcome : std::uint32_t {
    Applied = 0,
    Pending = 1,   // queued, not yet settled
    Refused = 2,
    Rejected = 3,  // not allowed, or not valid
    Failed = 4,
};
static_assert(numberOf(MutationOutcome::Applied) == 0);
static_assert(numberOf(MutationOutcome::Pending) == 1);
static_assert(numberOf(MutationOutcome::Refused) == 2);
static_assert(numberOf(MutationOutcome::Rejected) == 3);
static_assert(numberOf(MutationOutcome::Failed) == 4);

// What readFile answers: contentIdentity (the stored copy's SHA-256, 64 lower-case hexadecimal
// characters) and bytes (the plaintext) are empty unless the status is Ready.
struct AttachmentFileRead {
    AttachmentFileStatus status = AttachmentFileStatus::ReadFailed;
    QString contentIdentity;
    QByteArray bytes;
};

}  // namespace vesk::kit
