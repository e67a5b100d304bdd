#include "kit/auth/send_decision_name.h"

#include "kit/numbers.h"

namespace vesk::kit {

QString sendDecisionName(std::int64_t code) {
    if (code == numberOf(SendDecision::Allowed)) return QStringLiteral("allowed");
    if (code == numberOf(SendDecision::RequestPending)) return QStringLiteral("request_pending");
    if (code == numberOf(SendDecision::NotAuthorized)) return QStringLiteral("not_authorized");
    if (code == numberOf(SendDecision::Blocked)) return QStringLiteral("blocked");
    if (code == numberOf(SendDecision::AccountDeleted)) return QStringLiteral("account_deleted");
    return {};
}

}  // namespace vesk::kit
