// The store as inbound delivery sees it: an explicit transaction in which the advanced crypto
// session and the processed inbound record are written together. The transaction operations
// behave as told in outbox_prepared_store_port.h.
//
// The outcome steps (the two projection commits, the unsupported content and the attachment
// descriptor) work only in an explicit transaction the calling thread owns, before any step of
// it: each records the transaction's one step on success, and each refuses (failed) once a step
// is recorded. They never roll back themselves: any answer but committed leaves the owner to roll
// the transaction back. Each moves a received envelope to processed with its delivery
// acknowledgement owed.
#pragma once

#include "ports/attachment_transfer_record.h"
#include "ports/inbound_envelope_record.h"
#include "ports/message_content_record.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vesk::runtime {

// The answers of the outcome steps; the unsupported content answers only committed or failed,
// the attachment descriptor never conflict.
enum class InboundOutcomeStatus : std::uint32_t {
    committed = 0,
    rejected = 1,  // invalid arguments, or the envelope no longer received
    failed = 2,    // refused (no owned transaction, or a step already recorded) or failed
    conflict = 3,  // the envelope is in another conversation, or another message holds its ids
};

// The answers of the delivery transitions outside the explicit transaction.
enum class InboundDeliveryTransition : std::uint32_t {
    applied = 0,
    alreadyApplied = 1,   // already in the requested condition; nothing changed
    notFound = 2,
    otherState = 3,       // also: the acknowledgement waits for a one-time prekey consumption
    otherGeneration = 4,
    failed = 5,           // invalid, refused inside an explicit transaction, or failed
};

class InboundDeliveryStorePort {
public:
    virtual ~InboundDeliveryStorePort() = default;

    virtual const void* storageIdentity() const = 0;
    // One envelope with its crypto context, only in a shape the pipelines can act on: a stored
    // row outside it fails as corrupt and is never returned in part. Refused inside an explicit
    // transaction ("inbound_state_transaction_open").
    virtual InboundEnvelopeLoadResult loadInboundEnvelope(std::string_view envelopeId) = 0;
    virtual bool beginTransaction(std::string_view label) = 0;
    // commitInboundProjection with the body copied (the copy is wiped afterwards) and no reply.
    virtual InboundOutcomeStatus commitInboundProjectionView(std::string_view envelopeId, const DirectMessageIds& ids,
                                                             const MessageContentView& content) = 0;
    // Shows the decrypted message as "inbound-envelope:" + envelope id, taking message id, time
    // and generation from the envelope. A message already shown from the history replay with the
    // same ids, body and reply counts as committed; any other holder of its ids is a conflict.
    virtual InboundOutcomeStatus commitInboundProjection(std::string_view envelopeId, const DirectMessageIds& ids,
                                                         const MessageContent& content) = 0;
    // Keeps a plaintext the runtime cannot turn into a message, with the code saying why.
    virtual InboundOutcomeStatus recordUnsupportedMessageContent(std::string_view envelopeId,
                                                                 std::span<const std::uint8_t> plaintext,
                                                                 std::string_view errorCode) = 0;
    // Stores the download of an attachment message ("inbound-envelope:" + envelope id, inbound,
    // awaiting download) with its descriptor and message correlation.
    virtual InboundOutcomeStatus recordInboundAttachmentDescriptor(std::string_view envelopeId,
                                                                   const DirectMessageIds& ids,
                                                                   const AttachmentTransfer& transfer,
                                                                   std::span<const std::uint8_t> metadata) = 0;
    // Records that the received establishing envelope, whose session key is the transaction's
    // label, consumed this device's one-time prekey; comes before the outcome step. True also when
    // the same prekey is already recorded for it.
    virtual bool recordOneTimePrekeyConsumption(std::string_view envelopeId, std::uint32_t prekeyId) = 0;
    virtual bool commitTransaction() = 0;
    virtual void rollbackTransaction() = 0;
    // The server has the delivery acknowledgement: clears it once no one-time prekey consumption
    // of the envelope is recorded any more.
    virtual InboundDeliveryTransition clearDeliveryAckPending(std::string_view envelopeId,
                                                              std::uint64_t generation) = 0;
    // Ends a received envelope without a message (closed), or by a terminal failure, with `code`.
    virtual InboundDeliveryTransition closeInboundEnvelope(std::string_view envelopeId, std::uint64_t generation,
                                                           std::string_view code) = 0;
    virtual InboundDeliveryTransition failInboundEnvelopeTerminal(std::string_view envelopeId,
                                                                  std::uint64_t generation,
                                                                  std::string_view code) = 0;

protected:
    InboundDeliveryStorePort() = default;
    InboundDeliveryStorePort(const InboundDeliveryStorePort&) = default;
    InboundDeliveryStorePort& operator=(const InboundDeliveryStorePort&) = default;
};

}  // namespace vesk::runtime
