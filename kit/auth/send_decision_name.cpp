/*
 * Maps send decision codes to their texts and back by scanning one table, so the two directions
 * cannot drift apart. A code without a row is written as empty text and cannot be read back.
 */
#include "kit/auth/send_decision_name.h"
#include "kit/numbers.h"

#include <QString>

#include <array>

namespace vesk::kit {
namespace {

struct NamedCode {
    SendDecisionCode code;
    QLatin1String name;
};

constexpr std::array<NamedCode, 5> kNames{{
    {SendDecisionCode::Allowed, QLatin1String("allowed")},
    {SendDecisionCode::RequestPending, QLatin1String("request_pending")},
    {SendDecisionCode::NotAuthorized, QLatin1String("not_authorized")},
    {SendDecisionCode::Blocked, QLatin1String("blocked")},
    {SendDecisionCode::AccountDeleted, QLatin1String("account_deleted")},
}};

}  // namespace

QString sendDecisionName(std::int64_t code) {
    for (const NamedCode& named : kNames) {
        // Compares numbers instead of casting the input to the enum, so 0, -1 or 6 simply matches
        // no row.
        if (code == numberOf(named.code)) return QString(named.name);
    }
    return {};
}

std::optional<SendDecisionCode> decodeSendDecisionCode(const QString& text) {
    for (const NamedCode& named : kNames) {
        if (text == named.name) return named.code;
    }
    return std::nullopt;
}

}  // namespace vesk::kit
