// The smallest stand-in for the service's account road that two profiles need to talk: it
// accepts one dispatched submission and hands out the two copies the service would deliver, and
// keeps the encrypted chunks of uploaded attachments for their download.
//
// It carries the sealed artifacts verbatim (generation, header, ciphertext, nonce), as the
// service must: it can neither read nor re-seal them. Everything else comes from the submission
// and from the ids of the acceptance it makes up.
#pragma once

#include "attachment_runtime/attachment_upload_records.h"
#include "ports/account_inbound_envelope_v2.h"
#include "ports/account_outbound_acceptance.h"
#include "ports/account_outbound_record.h"
#include "ports/attachment_transfer_record.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vesk::runtime::testing::main_road {

struct Delivery {
    AccountOutboundAcceptance acceptance;
    AccountInboundEnvelopeV2 recipientCopy;  // for the peer's inbox
    AccountInboundEnvelopeV2 senderCopy;     // for the sender's own inbox (its other devices)
};

class LoopbackService {
public:
    // `record` is the dispatched outbox record (state 3, prepared). The acceptance time is the
    // stand-in's next whole second, or `createdAt` when given.
    Delivery accept(const AccountOutboundRecord& record, std::string createdAt = {});

    // Keeps the chunk under its attachment id and index and answers the receipt for it.
    AttachmentChunkUploadOutcome keepChunk(const AttachmentChunkUpload& upload);
    // The kept chunk; empty when none was uploaded.
    std::vector<std::uint8_t> chunk(const AttachmentId& attachmentId, std::uint32_t index) const;
    std::size_t chunkCount() const { return chunks_.size(); }

private:
    std::string nextId();
    std::int64_t nextSeq(const std::string& securityId) { return ++seqs_[securityId]; }

    std::uint64_t ids_ = 0;
    std::map<std::string, std::int64_t> seqs_;  // each account's delivery sequence
    std::uint64_t clock_ = 0;
    std::map<std::pair<AttachmentId, std::uint32_t>, std::vector<std::uint8_t>> chunks_;
};

}  // namespace vesk::runtime::testing::main_road
