/*
 * Plays the service's side of a dispatch: a submission goes in, an acceptance and two delivered
 * copies come out. accept() parses the submission, makes up the envelope ids and the time, and
 * fills both copies through one lambda. request() later lays a copy out as the C adopt request,
 * whose texts are views into that copy. The id counter, the clock and the sequences live in the
 * service object, so deliveries that should follow one another have to go through the same object.
 */
#include "account_c_loopback_service.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace vesk::runtime::testing {

VeskRuntimeAccountInboundRequestV2 DeliveredCopy::request(std::uint64_t runtimeGeneration) const {
    // Takes the text by reference: a by-value parameter would leave the view pointing at a buffer
    // that is gone on return.
    const auto view = [](const std::string& text) { return VeskRuntimeText{text.data(), text.size()}; };
    VeskRuntimeAccountInboundRequestV2 r{};
    r.size = sizeof r;
    r.version = 2;
    // This is the generation of the receiver's open handle; envelopeGeneration below is the one
    // read from the sealed artifact.
    r.generation = runtimeGeneration;
    r.accountEnvelopeId = view(accountEnvelopeId);
    r.messageId = view(messageId);
    r.clientMessageId = view(clientMessageId);
    r.chatId = view(chatId);
    r.kind = view(kind);
    r.senderUserId = view(senderUserId);
    r.senderSecurityAccountId = view(senderSecurityAccountId);
    r.senderDeviceId = view(senderDeviceId);
    r.logicalRecipientUserId = view(logicalRecipientUserId);
    r.logicalRecipientSecurityAccountId = view(logicalRecipientSecurityAccountId);
    r.copyOwnerUserId = view(copyOwnerUserId);
    r.copyOwnerSecurityAccountId = view(copyOwnerSecurityAccountId);
    r.header = view(header);
    r.ciphertext = view(ciphertext);
    r.nonce = view(nonce);
    r.createdAt = view(createdAt);
    r.scheme = view(scheme);
    r.cryptoVersion = cryptoVersion;
    r.copyRole = copyRole;
    r.senderSigningGeneration = senderSigningGeneration;
    r.envelopeGeneration = generation;
    r.delivered = 0;  // a new delivery: the service waits for its acknowledgement
    r.sequence = seq;
    return r;
}

std::string CLoopbackService::nextId() {
    char text[40];
    // The counter is raised first and fills the last group as twelve hex digits, so the first id
    // ends in 000000000001. The 36 characters and the terminator fit the 40 bytes.
    std::snprintf(text, sizeof text, "5e000000-0000-4000-8000-%012llx", static_cast<unsigned long long>(++ids_));
    return text;
}

std::optional<CDelivery> CLoopbackService::accept(const VeskRuntimeAccountOutboundResultV3& dispatched) {
    if (dispatched.hasSubmission != 1) return std::nullopt;
    const std::string text(reinterpret_cast<const char*>(dispatched.submission), dispatched.submissionLength);
    // With exceptions off, a broken text gives a discarded value, which is_object() then turns
    // away. The value() reads further down fall back only when a key is absent; a member of
    // another type still throws.
    const nlohmann::json submission = nlohmann::json::parse(text, nullptr, false);
    if (!submission.is_object() || !submission.contains("accountArtifact")) return std::nullopt;
    const std::string kind = submission.value("kind", "");
    const bool mutation = kind == "edit" || kind == "revoke";

    CDelivery delivery;
    DeliveredAcceptance& acceptance = delivery.acceptance;
    // A mutation names the message it changes; its own id travels as the client id.
    acceptance.messageId = submission.value("messageId", "");
    acceptance.clientMessageId = submission.value(mutation ? "clientMutationId" : "clientMessageId", "");
    acceptance.chatId = submission.value("chatId", "");
    acceptance.senderAccountEnvelopeId = nextId();
    acceptance.recipientAccountEnvelopeId = nextId();
    char createdAt[32];
    // The seconds come from a counter: the first delivery is stamped :00, the second :01, and the
    // sixty-first :00 again.
    std::snprintf(createdAt, sizeof createdAt, "2026-12-17T10:00:%02lluZ",
                  static_cast<unsigned long long>(clock_++ % 60));
    acceptance.createdAt = createdAt;
    acceptance.status = "sent";
    // An edit answers with the revision it makes.
    acceptance.revision = kind == "edit" ? submission.value("expectedRevision", 0u) + 1 : 0;

    const auto copy = [&](const nlohmann::json& artifact, const std::string& envelopeId, std::uint32_t role,
                          const std::string& ownerUserId, const std::string& ownerSecurityId) {
        DeliveredCopy c;
        c.accountEnvelopeId = envelopeId;
        c.messageId = acceptance.messageId;
        c.clientMessageId = acceptance.clientMessageId;
        c.chatId = acceptance.chatId;
        c.kind = kind;
        c.senderUserId = dispatched.senderUserId;
        c.senderSecurityAccountId = submission.value("senderSecurityAccountId", "");
        // CProfile::intentTo puts its device id into intentReferenceId, and the record's field of
        // that name is read here as the sending device.
        c.senderDeviceId = dispatched.intentReferenceId;
        c.logicalRecipientUserId = submission.value("logicalRecipientUserId", "");
        c.logicalRecipientSecurityAccountId = submission.value("logicalRecipientSecurityAccountId", "");
        c.copyOwnerUserId = ownerUserId;
        c.copyOwnerSecurityAccountId = ownerSecurityId;
        c.copyRole = role;
        c.senderSigningGeneration = submission.value("senderSigningGeneration", 0u);
        c.generation = artifact.value("generation", 0u);
        c.scheme = artifact.value("scheme", "");
        c.cryptoVersion = artifact.value("cryptoVersion", 0u);
        c.header = artifact.value("header", "");
        c.ciphertext = artifact.value("ciphertext", "");
        c.nonce = artifact.value("nonce", "");
        // An account not seen before starts at 0, so its first copy gets sequence 1, and accounts
        // count independently of each other.
        c.seq = ++seqs_[ownerSecurityId];
        c.createdAt = acceptance.createdAt;
        return c;
    };
    // Indexing a const JSON object needs the key to exist; the contains() check at the top
    // guarantees it.
    const nlohmann::json& artifacts = submission["accountArtifact"];
    delivery.recipientCopy = copy(artifacts.value("recipientCopy", nlohmann::json::object()),
                                  acceptance.recipientAccountEnvelopeId, 2,
                                  submission.value("logicalRecipientUserId", ""),
                                  submission.value("logicalRecipientSecurityAccountId", ""));
    delivery.senderCopy = copy(artifacts.value("senderCopy", nlohmann::json::object()),
                               acceptance.senderAccountEnvelopeId, 1, dispatched.senderUserId,
                               submission.value("senderSecurityAccountId", ""));
    return delivery;
}

}  // namespace vesk::runtime::testing
