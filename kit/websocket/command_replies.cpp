/*
 * Interprets an "error" reply to a command: whether its code is well formed, what the refusal
 * means, and which send decision it carries. rejectCommand ends the waiting command by the verdict
 * of classifyErrorReply. adoptRefusedSendDecision takes the RefusalDecision read from the payload
 * and, once the runtime has stored it, has refusalDecisionEvent turn it into an event frame. The
 * functions share no state.
 */
#include "kit/websocket/command_replies.h"

#include "kit/auth/send_decision_name.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_readers.h"
#include "kit/limits.h"
#include "kit/numbers.h"

#include <QJsonDocument>

#include <optional>

namespace vesk::kit {

// Compares with ASCII ranges, so letters and digits of other scripts fail: "RATE_1" passes,
// "rate_1" and an empty code do not.
bool isErrorReplyCode(const QString& code) {
    if (code.isEmpty() || code.size() > kMaxErrorCodeChars) return false;
    for (const QChar character : code) {
        const char16_t unit = character.unicode();
        const bool allowed = (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'Z') || unit == u'_';
        if (!allowed) return false;
    }
    return true;
}

bool isAccountUnavailableCode(const QString& code) {
    return code == QLatin1String("ACCOUNT_ENVELOPE_NOT_FOUND") || code == QLatin1String("ACCOUNT_FEATURE_DISABLED");
}

ErrorReplyVerdict classifyErrorReply(const QString& code, bool retryable) {
    if (code == QLatin1String("UNAUTHORIZED")) return ErrorReplyVerdict::SignedOut;
    // The account codes override the flag: "ACCOUNT_FEATURE_DISABLED" with retryable true is still
    // Refused.
    if (isAccountUnavailableCode(code) || !retryable) return ErrorReplyVerdict::Refused;
    return ErrorReplyVerdict::Retry;
}

RefusalDecision readRefusalDecision(const QJsonObject& payload) {
    RefusalDecision refusal;
    const std::optional<QString> chatId = readJsonText(payload.value(QLatin1String("chatId")));
    const QJsonValue decision = payload.value(QLatin1String("messageSendDecision"));
    // Without a usable chatId the decision is not examined at all; Unreadable is reported only for
    // a decision object whose chat is known.
    if (!chatId || !isUuidText(chatId->toLower()) || !decision.isObject()) return refusal;

    const QJsonObject fields = decision.toObject();
    const std::optional<QString> codeText = readJsonText(fields.value(QLatin1String("code")));
    const std::optional<SendDecisionCode> code = codeText ? decodeSendDecisionCode(*codeText) : std::nullopt;
    const std::optional<std::int64_t> relationRevision =
        readJsonPositiveInteger(fields.value(QLatin1String("relationRevision")));
    const std::optional<std::int64_t> decisionVersion =
        readJsonPositiveInteger(fields.value(QLatin1String("decisionVersion")));
    if (!code || !relationRevision || !decisionVersion) {
        refusal.reading = RefusalDecisionReading::Unreadable;
        return refusal;
    }
    refusal.reading = RefusalDecisionReading::Complete;
    // Lower case matters because adoptRefusedSendDecision compares this id with the waiting
    // command's chatId by exact equality.
    refusal.chatId = chatId->toLower();
    refusal.decision = SendDecision{static_cast<std::int32_t>(numberOf(*code)),
                                    static_cast<std::uint64_t>(*relationRevision),
                                    static_cast<std::uint64_t>(*decisionVersion)};
    // Kept whole, so the event also carries fields that are not decoded here.
    refusal.received = fields;
    return refusal;
}

QByteArray refusalDecisionEvent(const RefusalDecision& refusal) {
    const QJsonObject payload{{QStringLiteral("chatId"), refusal.chatId},
                              {QStringLiteral("messageSendDecision"), refusal.received}};
    const QJsonObject frame{{QStringLiteral("type"), QStringLiteral("chat.message_send_decision")},
                            {QStringLiteral("payload"), payload}};
    return QJsonDocument(frame).toJson(QJsonDocument::Compact);
}

}  // namespace vesk::kit
