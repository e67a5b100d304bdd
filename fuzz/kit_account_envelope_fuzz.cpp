// The account envelope reader over arbitrary bytes, as the account sync reads a fetched envelope
// and a sent message's acknowledgement. Properties: an envelope that parses survives writing its
// fields back as JSON and parsing them again unchanged; a valid envelope holds the ownership rule
// and its bounds; the adopt request's views carry exactly the envelope's UTF-8 bytes.
#include "fuzz_check.h"
#include "kit/json/json_document.h"
#include "kit/runtime/account_envelope.h"
#include "kit/runtime/account_outbound.h"
#include "kit/runtime/runtime_text.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace vesk::kit;

namespace {

// The reverse of `parseAccountEnvelope` for the round trip. Its keys have to cover each field that
// `same` compares: a field left out here would be missing from the second parse, and the
// comparison could fail although the reader is right.
QJsonObject written(const AccountEnvelope& e) {
    QJsonObject o;
    // Pointers into `e` spare copying the texts, ciphertext included; they are used only while the
    // caller's envelope is alive.
    const std::pair<const char*, const QString*> texts[] = {
        {"accountEnvelopeId", &e.accountEnvelopeId},
        {"messageId", &e.messageId},
        {"chatId", &e.chatId},
        {"clientMessageId", &e.clientMessageId},
        {"senderUserId", &e.senderUserId},
        {"senderDeviceId", &e.senderDeviceId},
        {"recipientUserId", &e.recipientUserId},
        {"copyOwnerUserId", &e.copyOwnerUserId},
        {"copyOwnerSecurityAccountId", &e.copyOwnerSecurityAccountId},
        {"senderSecurityAccountId", &e.senderSecurityAccountId},
        {"logicalRecipientUserId", &e.logicalRecipientUserId},
        {"logicalRecipientSecurityAccountId", &e.logicalRecipientSecurityAccountId},
        {"kind", &e.kind},
        {"scheme", &e.scheme},
        {"header", &e.header},
        {"ciphertext", &e.ciphertext},
        {"nonce", &e.nonce},
        {"createdAt", &e.createdAt},
        {"deliveryState", &e.deliveryState}};
    for (const auto& [key, value] : texts) o.insert(QLatin1String(key), *value);
    // The casts choose QJsonValue's 64-bit integer constructor, so a large `seq` is not rounded
    // through a double and an unsigned field does not make the call ambiguous.
    o.insert(QLatin1String("copyRole"), static_cast<qint64>(e.copyRole));
    o.insert(QLatin1String("senderSigningGeneration"), static_cast<qint64>(e.senderSigningGeneration));
    o.insert(QLatin1String("cryptoVersion"), static_cast<qint64>(e.cryptoVersion));
    o.insert(QLatin1String("generation"), static_cast<qint64>(e.generation));
    o.insert(QLatin1String("seq"), static_cast<qint64>(e.seq));
    return o;
}

// Compares field by field, so a field added to the envelope goes unchecked until it is named both
// here and in `written`.
bool same(const AccountEnvelope& a, const AccountEnvelope& b) {
    return a.accountEnvelopeId == b.accountEnvelopeId && a.messageId == b.messageId && a.chatId == b.chatId &&
           a.clientMessageId == b.clientMessageId && a.senderUserId == b.senderUserId &&
           a.senderDeviceId == b.senderDeviceId && a.recipientUserId == b.recipientUserId &&
           a.copyOwnerUserId == b.copyOwnerUserId && a.copyOwnerSecurityAccountId == b.copyOwnerSecurityAccountId &&
           a.senderSecurityAccountId == b.senderSecurityAccountId &&
           a.logicalRecipientUserId == b.logicalRecipientUserId &&
           a.logicalRecipientSecurityAccountId == b.logicalRecipientSecurityAccountId && a.copyRole == b.copyRole &&
           a.senderSigningGeneration == b.senderSigningGeneration && a.kind == b.kind && a.scheme == b.scheme &&
           a.cryptoVersion == b.cryptoVersion && a.generation == b.generation && a.seq == b.seq &&
           a.header == b.header && a.ciphertext == b.ciphertext && a.nonce == b.nonce && a.createdAt == b.createdAt &&
           a.deliveryState == b.deliveryState;
}

// Tells whether a view handed to the runtime holds the UTF-8 form of `text`. The text is encoded
// afresh, so contents are compared and not addresses.
bool carries(const VeskRuntimeText& view, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // An empty text must be passed as a null pointer with length 0, not as a pointer to an empty
    // buffer. Returning here also keeps memcmp from being given a null pointer.
    if (bytes.isEmpty()) return view.data == nullptr && view.length == 0;
    // The length is compared first, so memcmp reads no further than the view claims to reach.
    return view.length == static_cast<std::uint64_t>(bytes.size()) &&
           std::memcmp(view.data, bytes.constData(), bytes.size()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QJsonObject> object = parseJsonObject(bytes);
    if (!object) return 0;

    // The same object is offered to the acknowledgement reader and then to the envelope reader;
    // failing the first does not end the run. "sent" is necessary for a sent record but need not
    // be enough, so the check goes one way.
    if (const std::optional<OutboundMessageRecord> ack = outboundMessageJson(*object)) {
        if (isSentOutboundRecord(*ack)) FUZZ_CHECK(ack->status == QLatin1String("sent"));
    }

    const std::optional<AccountEnvelope> envelope = parseAccountEnvelope(*object);
    if (!envelope) return 0;
    // Qt writes an unpaired surrogate as a replacement character, so only sound texts round-trip.
    const QJsonObject fields = written(*envelope);
    // One unsound text skips the round trip for the whole envelope, but the validity and view
    // checks further down still run.
    bool sound = true;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.value().isString() && !isValidUtf16(it.value().toString())) sound = false;
    }
    if (sound) {
        // Goes through real JSON bytes rather than handing `fields` straight to the parser, so
        // escaping and number formatting are part of the round trip.
        const std::optional<QJsonObject> again = parseJsonObject(QJsonDocument(fields).toJson(QJsonDocument::Compact));
        FUZZ_CHECK(again);
        const std::optional<AccountEnvelope> reparsed = parseAccountEnvelope(*again);
        FUZZ_CHECK(reparsed && same(*envelope, *reparsed));
    }

    // Tries the envelope's own copy owner as the local user, which lets fuzzed input meet the
    // ownership rule, and then a fixed id, for which an envelope may be valid only if it names
    // that id as both recipient and owner.
    for (const QString& local : {envelope->copyOwnerUserId, QStringLiteral("b2200000-0000-4000-8000-00000000000b")}) {
        if (!isValidAccountEnvelope(*envelope, local)) continue;
        FUZZ_CHECK(envelope->recipientUserId == local && envelope->copyOwnerUserId == local);
        FUZZ_CHECK(envelope->cryptoVersion == 2 && envelope->scheme == QLatin1String("vesk-account-v2"));
        // Both limits are in UTF-8 bytes, so a text of non-ASCII characters reaches them with
        // fewer characters than the number suggests.
        FUZZ_CHECK(envelope->ciphertext.toUtf8().size() <= 22140 && envelope->header.toUtf8().size() <= 512);
    }
    // A view is only a pointer and a length, so `texts` stays in scope until the last view has
    // been compared.
    RequestTexts texts;
    // Built from any envelope that parsed, valid or not: the views must match the fields even
    // where `isValidAccountEnvelope` would refuse them.
    const VeskRuntimeAccountInboundRequestV2 request = accountInboundRequest(*envelope, 1, texts);
    FUZZ_CHECK(carries(request.accountEnvelopeId, envelope->accountEnvelopeId));
    FUZZ_CHECK(carries(request.kind, envelope->kind));
    FUZZ_CHECK(carries(request.ciphertext, envelope->ciphertext));
    FUZZ_CHECK(carries(request.copyOwnerUserId, envelope->copyOwnerUserId));
    FUZZ_CHECK(request.sequence == envelope->seq && request.copyRole == envelope->copyRole);
    // Only the exact text "pending" gives 0; any other delivery state, an unknown one included,
    // has to come out as 1.
    FUZZ_CHECK(request.delivered == (envelope->deliveryState == QLatin1String("pending") ? 0u : 1u));
    return 0;
}
