/*
 * Sorts a runtime status number into a disposition, raising a WebSocketFailure for three of them
 * so that callers only have to handle the other four.
 */
#include "kit/account_sync/account_transport.h"

#include "kit/runtime/account_status.h"

namespace vesk::kit {

AccountDisposition checkedAccountDisposition(std::uint32_t status, AccountOperation operation, bool finalClass) {
    const AccountDisposition disposition = classifyAccountStatus(status, numberOf(operation), finalClass);
    switch (disposition) {
    case AccountDisposition::StaleLifecycle:
        // This case and the next two have no break because throwFailure raises; if it returned,
        // control would run on into the following case.
        throwFailure(WebSocketFailureKind::StaleLifecycle);
    case AccountDisposition::RetryLater:
        throwFailure(WebSocketFailureKind::TransportUnavailable);
    case AccountDisposition::RuntimeRejected:
        throwFailure(WebSocketFailureKind::RuntimeRejected);
    case AccountDisposition::Proceed:
    case AccountDisposition::NothingPending:
    case AccountDisposition::SkipItem:
    case AccountDisposition::RefuseRequest:
        break;
    }
    return disposition;
}

}  // namespace vesk::kit
