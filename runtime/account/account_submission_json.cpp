/*
 * Builds the submission and artifact texts by appending straight to one string, with no document
 * tree in between. writeOutboundSubmissionJson chooses a member order from the kind of the record
 * and places the pair made by artifactPair near the end; that pair in turn holds two
 * writeAccountArtifactJson objects. Finished objects go in through raw(), because escaping them
 * again would turn them into string values. The order of the calls is the order of the members, so
 * moving one changes the bytes.
 */
#include "account/account_submission_json.h"

#include "account/account_outbound_rules.h"

#include <cstdint>

namespace vesk::runtime {
namespace {

// Appends one object to a string it holds by reference, so that string must outlive it. The
// constructor writes the opening brace, but no destructor writes the closing one: the text is
// complete only after close().
class JsonObject {
public:
    explicit JsonObject(std::string& out) : out_(out) { out_.push_back('{'); }

    void text(std::string_view key, std::string_view value) {
        name(key);
        out_ += escapeJsonString(value);
    }
    void number(std::string_view key, std::uint64_t value) {
        name(key);
        out_ += std::to_string(value);
    }
    // A value already written as JSON.
    void raw(std::string_view key, std::string_view json) {
        name(key);
        out_ += json;
    }
    void close() { out_.push_back('}'); }

private:
    void name(std::string_view key) {
        // The comma goes in front of each member but the first, so close() has no trailing comma
        // to remove.
        if (!first_) out_.push_back(',');
        first_ = false;
        out_ += escapeJsonString(key);
        out_.push_back(':');
    }

    std::string& out_;
    bool first_ = true;
};

// Numbers are written unsigned; a signed field is taken at its 32-bit pattern.
std::uint64_t unsignedOf(std::int32_t value) {
    // Narrowing to 32 bits first matters for negatives: -1 becomes 4294967295, while widening it
    // directly would give 18446744073709551615.
    return static_cast<std::uint32_t>(value);
}

std::string artifactPair(const AccountOutboundPrepared& prepared) {
    std::string json;
    JsonObject pair(json);
    pair.raw("senderCopy", writeAccountArtifactJson(prepared.senderCopy));
    pair.raw("recipientCopy", writeAccountArtifactJson(prepared.recipientCopy));
    pair.close();
    return json;
}

// The short escape of a byte, or 0 when it has none.
char shortEscapeOf(unsigned char byte) {
    switch (byte) {
        case '\t': return 't';
        case '\n': return 'n';
        case '\r': return 'r';
        default: return 0;
    }
}

}  // namespace

std::string escapeJsonString(std::string_view bytes, JsonControlForm form) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() + 2);
    out.push_back('"');
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass the test for
        // control bytes below; as unsigned it is copied.
        const auto byte = static_cast<unsigned char>(c);
        const char shortEscape = form == JsonControlForm::shortForms ? shortEscapeOf(byte) : 0;
        if (shortEscape != 0) {
            out.push_back('\\');
            out.push_back(shortEscape);
        } else if (byte < 0x20) {
            out += "\\u00";
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0f]);
        } else {
            if (byte == '"' || byte == '\\') out.push_back('\\');
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

std::string writeAccountArtifactJson(const AccountArtifact& artifact) {
    std::string json;
    JsonObject object(json);
    object.number("generation", artifact.generation);
    object.text("scheme", "vesk-account-v2");
    object.number("cryptoVersion", 2);
    object.text("ciphertext", artifact.ciphertext);
    object.text("nonce", artifact.nonce);
    object.text("header", artifact.header);
    object.close();
    return json;
}

std::string writeOutboundSubmissionJson(const AccountOutboundRecord& record) {
    // Tested before anything is written, since the prepared part is dereferenced just below.
    if (!record.prepared) return {};
    const AccountOutboundIntent& intent = record.intent;
    const AccountOutboundPrepared& prepared = *record.prepared;

    std::string json;
    JsonObject object(json);
    if (isOutboundMutationKind(intent.kind)) {
        // A mutation names the message it changes here; the record's own messageId is not written
        // in this branch.
        object.text("messageId", intent.targetMessageId);
        object.text("clientMutationId", record.clientId);
        object.text("chatId", intent.chatId);
        object.text("kind", intent.kind);
        if (intent.kind == kOutboundKindEdit) object.number("expectedRevision", unsignedOf(intent.expectedRevision));
        // Zero leaves the member out instead of writing 0. Here it follows kind, while in the
        // message order it comes before kind.
        if (intent.relationRevision != 0) object.number("relationRevision", intent.relationRevision);
    } else {
        object.text("messageId", record.messageId);
        object.text("clientMessageId", record.clientId);
        object.text("chatId", intent.chatId);
        if (intent.relationRevision != 0) object.number("relationRevision", intent.relationRevision);
        object.text("kind", intent.kind);
    }
    object.text("senderSecurityAccountId", intent.senderSecurityAccountId);
    object.text("logicalRecipientUserId", prepared.logicalRecipientUserId);
    object.text("logicalRecipientSecurityAccountId", intent.recipientSecurityAccountId);
    object.number("senderSigningGeneration", unsignedOf(prepared.senderSigningGeneration));
    // Mutations never carry a notification envelope.
    if (!isOutboundMutationKind(intent.kind) && !prepared.notificationEnvelope.empty()) {
        object.text("notificationEnvelope", prepared.notificationEnvelope);
    }
    object.raw("accountArtifact", artifactPair(prepared));
    object.close();
    return json;
}

}  // namespace vesk::runtime
