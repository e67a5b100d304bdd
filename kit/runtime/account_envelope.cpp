/*
 * Takes one account envelope from JSON to the runtime's inbox. parseAccountEnvelope checks
 * presence and types and fills the struct, isValidAccountEnvelope checks sizes, ownership, scheme
 * and delivery state, and accountInboundRequest lays the fields out as the C request.
 * Runtime::adoptAccountEnvelope runs the last two and passes the answer to readAccountAdoptResult;
 * parsing is left to its caller, so a parsed envelope is not yet a valid one.
 */
#include "kit/runtime/account_envelope.h"
#include "kit/runtime/account_status.h"

#include "kit/json/json_readers.h"
#include "kit/runtime/account_inbox.h"
#include "kit/runtime/account_limits.h"
#include "kit/runtime/runtime_call_frame.h"
#include "kit/runtime/request_texts.h"
#include "kit/runtime/runtime.h"

#include <QJsonValue>
#include <QLatin1String>

#include <limits>

namespace vesk::kit {
namespace {

const QLatin1String kScheme("vesk-account-v2");
const QLatin1String kAttachmentKind("attachment");
const QLatin1String kPending("pending");

// Counts UTF-8 bytes and not QString's UTF-16 units, since the limits are in bytes: "é" has one
// unit but counts as 2.
qsizetype envelopeUtf8Size(const QString& text) { return text.toUtf8().size(); }

// The lower bound makes an empty identifier fail; fields that may be empty are compared with their
// maximum directly.
bool hasBytes(const QString& text, qsizetype max) {
    const qsizetype size = envelopeUtf8Size(text);
    return size >= 1 && size <= max;
}

bool readString(const QJsonObject& object, const char* key, QString& out) {
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing key yields an undefined value, which is no string either, so absence and a wrong
    // type fail alike. The number 5 is not turned into "5".
    if (!value.isString()) return false;
    out = value.toString();
    return true;
}

bool readUnsigned32(const QJsonObject& object, const char* key, std::uint32_t& out) {
    const std::optional<std::int64_t> value = readJsonInteger(object.value(QLatin1String(key)));
    // The range is checked on the 64-bit value, before narrowing: 4294967295 passes, while
    // 4294967296 would otherwise wrap to 0 and look valid.
    if (!value || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(*value);
    return true;
}

}  // namespace

std::optional<AccountEnvelope> parseAccountEnvelope(const QJsonObject& object) {
    AccountEnvelope e;
    const std::optional<std::int64_t> seq = readJsonInteger(object.value(QLatin1String("seq")));
    if (!seq) return std::nullopt;
    e.seq = *seq;
    const bool strings =
        readString(object, "accountEnvelopeId", e.accountEnvelopeId) && readString(object, "messageId", e.messageId) &&
        readString(object, "chatId", e.chatId) && readString(object, "clientMessageId", e.clientMessageId) &&
        readString(object, "senderUserId", e.senderUserId) && readString(object, "senderDeviceId", e.senderDeviceId) &&
        readString(object, "recipientUserId", e.recipientUserId) &&
        readString(object, "copyOwnerUserId", e.copyOwnerUserId) &&
        readString(object, "copyOwnerSecurityAccountId", e.copyOwnerSecurityAccountId) &&
        readString(object, "senderSecurityAccountId", e.senderSecurityAccountId) &&
        readString(object, "logicalRecipientUserId", e.logicalRecipientUserId) &&
        readString(object, "logicalRecipientSecurityAccountId", e.logicalRecipientSecurityAccountId) &&
        readString(object, "kind", e.kind) && readString(object, "scheme", e.scheme) &&
        readString(object, "header", e.header) && readString(object, "ciphertext", e.ciphertext) &&
        readString(object, "nonce", e.nonce) && readString(object, "createdAt", e.createdAt) &&
        readString(object, "deliveryState", e.deliveryState);
    // The chain above stops at the first key that fails and leaves the envelope partly filled, so
    // it is dropped as a whole.
    if (!strings) return std::nullopt;
    const bool integers = readUnsigned32(object, "copyRole", e.copyRole) &&
                          readUnsigned32(object, "senderSigningGeneration", e.senderSigningGeneration) &&
                          readUnsigned32(object, "cryptoVersion", e.cryptoVersion) &&
                          readUnsigned32(object, "generation", e.generation);
    if (!integers) return std::nullopt;
    return e;
}

bool isValidAccountEnvelope(const AccountEnvelope& e, const QString& localUserId) {
    for (const QString* id : {&e.accountEnvelopeId, &e.messageId, &e.clientMessageId, &e.chatId, &e.senderUserId,
                              &e.senderDeviceId, &e.logicalRecipientUserId, &e.copyOwnerUserId}) {
        if (!hasBytes(*id, kMaxAccountIdBytes)) return false;
    }
    for (const QString* number :
         {&e.senderSecurityAccountId, &e.logicalRecipientSecurityAccountId, &e.copyOwnerSecurityAccountId}) {
        if (!hasBytes(*number, kMaxSecurityAccountIdBytes)) return false;
    }
    // Together the two comparisons make all three ids equal, which is why the request can leave
    // recipientUserId out.
    if (e.recipientUserId != e.copyOwnerUserId || e.copyOwnerUserId != localUserId) return false;
    if (e.scheme != kScheme || e.cryptoVersion != kAccountCryptoVersion) return false;
    // These fields have an upper bound alone, so an empty kind or header passes here.
    if (envelopeUtf8Size(e.kind) > kMaxEnvelopeKindBytes || envelopeUtf8Size(e.header) > kMaxEnvelopeHeaderBytes) {
        return false;
    }
    // The kind chooses the bound, compared exactly: "Attachment" with a capital letter gets the
    // ordinary envelope limit.
    const qsizetype ciphertextBound =
        e.kind == kAttachmentKind ? kMaxAttachmentCiphertextBytes : kMaxEnvelopeCiphertextBytes;
    if (envelopeUtf8Size(e.ciphertext) > ciphertextBound) return false;
    if (envelopeUtf8Size(e.nonce) > kMaxEnvelopeNonceBytes || envelopeUtf8Size(e.createdAt) > kMaxCreatedAtBytes) {
        return false;
    }
    return e.deliveryState == kPending || e.deliveryState == QLatin1String("delivered") ||
           e.deliveryState == QLatin1String("rejected");
}

// The request refers to texts held by `views`, so `views` has to outlive the request's use.
VeskRuntimeAccountInboundRequestV2 accountInboundRequest(const AccountEnvelope& e, std::uint64_t generation,
                                                         RequestTexts& views) {
    auto r = runtime_call::framed<VeskRuntimeAccountInboundRequestV2>(2);
    r.generation = generation;
    r.accountEnvelopeId = views.text(e.accountEnvelopeId);
    r.messageId = views.text(e.messageId);
    r.clientMessageId = views.text(e.clientMessageId);
    r.chatId = views.text(e.chatId);
    r.kind = views.text(e.kind);
    r.senderUserId = views.text(e.senderUserId);
    r.senderSecurityAccountId = views.text(e.senderSecurityAccountId);
    r.senderDeviceId = views.text(e.senderDeviceId);
    r.logicalRecipientUserId = views.text(e.logicalRecipientUserId);
    r.logicalRecipientSecurityAccountId = views.text(e.logicalRecipientSecurityAccountId);
    r.copyOwnerUserId = views.text(e.copyOwnerUserId);
    r.copyOwnerSecurityAccountId = views.text(e.copyOwnerSecurityAccountId);
    r.header = views.text(e.header);
    r.ciphertext = views.text(e.ciphertext);
    r.nonce = views.text(e.nonce);
    r.createdAt = views.text(e.createdAt);
    r.scheme = views.text(e.scheme);
    r.cryptoVersion = e.cryptoVersion;
    r.copyRole = e.copyRole;
    r.senderSigningGeneration = e.senderSigningGeneration;
    r.envelopeGeneration = e.generation;
    // The flag tells "pending" from the rest: a validated envelope marked "rejected" sends 1, just
    // as "delivered" does.
    r.delivered = e.deliveryState == kPending ? 0u : 1u;
    r.sequence = e.seq;
    return r;
}

RuntimeResult<AccountAdoptOutcome> Runtime::adoptAccountEnvelope(const AccountEnvelope& envelope, bool bounded,
                                                                 RuntimeGeneration generation) {
    using Result = RuntimeResult<AccountAdoptOutcome>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    // Checked before the generation, so an invalid envelope answers invalid input even when its
    // generation is stale as well.
    if (!isValidAccountEnvelope(envelope, QString::fromUtf8(localUserId()))) {
        return Result::failed(runtime_call::invalidInput());
    }
    if (checkGeneration(generation)) {
        // A stale generation is a successful result carrying a status, not a failure; callers must
        // look at the status as well. The runtime is not called.
        return Result::success(AccountAdoptOutcome{numberOf(AccountStatus::StaleGeneration), AccountInboxState::None});
    }
    // Declared before the request and kept until the function returns, so the texts stay in place
    // throughout the runtime call.
    RequestTexts texts;
    const VeskRuntimeAccountInboundRequestV2 request = accountInboundRequest(envelope, generation.value, texts);
    auto result = runtime_call::framed<VeskRuntimeAccountInboxResultV2>(2);
    // Both entries take the same request and result; `bounded` merely picks which one runs.
    const auto entry = bounded ? entries_.accountAdoptV2 : entries_.accountAdoptExtendedV2;
    // The reader takes `result` by reference, so it sees what the call wrote whichever argument is
    // evaluated first.
    return readAccountAdoptResult(entry(handle_, &request, &result), result);
}

}  // namespace vesk::kit
