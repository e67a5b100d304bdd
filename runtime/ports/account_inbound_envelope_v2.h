// A received account copy, exactly as the service delivered it.
//
// Identifier texts (envelope, message, client message, chat, user and device ids) are non-nil
// lower-case UUID texts; security account ids are canonical decimal texts. `ciphertext` and
// `nonce` are padded Base64. The inbox stores the copy unchanged, so nothing here is normalised;
// only a revoke of its message later overwrites its ciphertext and nonce (erased_sealed_copy.h).
#pragma once

#include <cstdint>
#include <string>

namespace vesk::runtime {

// Whose copy an envelope is; the cryptographic core's copy roles, number for number.
enum class AccountCopyRole : std::uint32_t {
    sender = 1,     // the sender's own copy (owner = sender)
    recipient = 2,  // the recipient's copy
};

struct AccountInboundEnvelopeV2 {
    std::string accountEnvelopeId;  // the copy's id at the service; key of its inbox entry
    std::string messageId;          // shared by the sender's and the recipient's copy
    std::string clientMessageId;    // for an edit or revoke: the mutation's id
    std::string chatId;
    std::string kind;               // "text", "edit", "revoke" or "attachment"; others are carried
    std::string senderUserId;
    std::string senderSecurityAccountId;
    std::string senderDeviceId;
    std::string logicalRecipientUserId;
    std::string logicalRecipientSecurityAccountId;
    std::string copyOwnerUserId;             // the account this copy is sealed to
    std::string copyOwnerSecurityAccountId;
    std::uint32_t copyRole = 0;                 // an AccountCopyRole as delivered; the core refuses any other number
    std::uint32_t senderSigningGeneration = 0;  // of the sender's signing key
    std::uint32_t generation = 0;               // of the owner's encryption key
    std::int64_t seq = 0;                       // position in this account's delivery sequence
    std::string header;      // sender header JSON
    std::string ciphertext;  // sealed bytes with their 16-byte tag
    std::string nonce;       // 12 bytes, 16 characters
    std::string createdAt;   // as the service states it, printable ASCII

    // The rules every stored or processed copy meets: the crypto core accepts its message binding
    // both with the message id and with the envelope id in its place; sender and logical
    // recipient differ in user id and in security id; seq > 0; `createdAt` is 1..64 bytes of
    // 0x20..0x7E; the header is at most 512 bytes and parses as a sender header; ciphertext and
    // nonce decode within the kind's payload limit. Pure.
    bool isValid() const;
};

}  // namespace vesk::runtime
