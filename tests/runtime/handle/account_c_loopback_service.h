// The smallest stand-in for the service's account road that two profiles driven through the C
// interface need: it takes what the dispatch entry handed out (the record and its submission
// text) and answers the acceptance and the two copies the service would deliver, in the shapes the
// complete and adopt entries take.
//
// It carries the sealed artifacts of the submission verbatim (generation, header, ciphertext,
// nonce), as the service must: it can neither read nor re-seal them. Everything else comes from
// the submission, the record and the ids of the acceptance it makes up.
#pragma once

#include <vesk/runtime.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vesk::runtime::testing {

// One delivered copy, owning the texts its adopt request points at.
struct DeliveredCopy {
    std::string accountEnvelopeId;
    std::string messageId;
    std::string clientMessageId;
    std::string chatId;
    std::string kind;
    std::string senderUserId;
    std::string senderSecurityAccountId;
    std::string senderDeviceId;
    std::string logicalRecipientUserId;
    std::string logicalRecipientSecurityAccountId;
    std::string copyOwnerUserId;
    std::string copyOwnerSecurityAccountId;
    std::string header;
    std::string ciphertext;
    std::string nonce;
    std::string createdAt;
    std::string scheme;
    std::uint32_t cryptoVersion = 0;
    std::uint32_t copyRole = 0;
    std::uint32_t senderSigningGeneration = 0;
    std::uint32_t generation = 0;
    std::int64_t seq = 0;

    // The adopt request over this copy's texts; valid while the copy is.
    VeskRuntimeAccountInboundRequestV2 request(std::uint64_t runtimeGeneration) const;
};

struct DeliveredAcceptance {
    std::string messageId;
    std::string clientMessageId;
    std::string chatId;
    std::string senderAccountEnvelopeId;
    std::string recipientAccountEnvelopeId;
    std::string createdAt;
    std::string status;
    std::uint32_t revision = 0;  // an edit's new revision
};

struct CDelivery {
    DeliveredAcceptance acceptance;
    DeliveredCopy recipientCopy;
    DeliveredCopy senderCopy;
};

class CLoopbackService {
public:
    // `dispatched` is a dispatch entry's result with its submission; none when the submission
    // does not parse.
    std::optional<CDelivery> accept(const VeskRuntimeAccountOutboundResultV3& dispatched);

private:
    std::string nextId();

    std::uint64_t ids_ = 0;
    std::map<std::string, std::int64_t> seqs_;  // each account's delivery sequence
    std::uint64_t clock_ = 0;
};

}  // namespace vesk::runtime::testing
