// The outbound entries: creating, preparing, dispatching, completing, failing, listing and reading
// the account messages this device sends, their edits and revocations, and the account routes of
// outgoing attachments. Every one but the read answers the same result: the outbound record, the
// submission to send and the service's acceptance; the read answers a record's state, kind and
// ending alone.
//
// Request views are checked for length and pointer only (a NUL byte is passed on for the runtime
// to judge). A result is written only when the whole answer fits: a known kind, ids of at most 36
// characters (security ids 19), a text of at most 4868 bytes and a submission of at most 49152;
// otherwise it is refused as unavailable with the result zeroed.
#pragma once

#include <vesk/runtime.h>

#include "handle/account_entry_frame.h"
#include "ports/account_attachment_route.h"
#include "ports/account_outbound_acceptance.h"
#include "ports/account_outbound_intent.h"
#include "ports/account_outbound_result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

// The intent of an outbound create (kind "text"); none when relationRevision is 0 or a view does
// not fit.
std::optional<AccountOutboundIntent> outboundIntentOf(const VeskRuntimeAccountOutboundRequestV2& request);

// The intent of a mutation create (kind "revoke" for mutation kind 1, "edit" for 2); none for
// another kind, a text over 4765 bytes, a reply id, a target over 36 bytes, an expected revision
// over 2147483646 or an accepted revision.
std::optional<AccountOutboundIntent> mutationIntentOf(const VeskRuntimeAccountMutationRequestV3& request);

struct AccountOutboundPreparation {
    std::string outboxId;
    AccountOutboundCapabilities capabilities;
};

// prepare's outbox id and capabilities (value 1 the peer's trust revision, value 2 the record's
// revision); none when a view does not fit or a flag is above 1.
std::optional<AccountOutboundPreparation> outboundPreparationOf(const VeskRuntimeAccountOutboundRequestV2& request);

// The attempt complete and fail name.
std::optional<AccountOutboundAttempt> outboundAttemptOf(const VeskRuntimeAccountOutboundRequestV2& request);

// The acceptance an outbound complete carries (revision 0).
std::optional<AccountOutboundAcceptance> outboundAcceptanceOf(const VeskRuntimeAccountOutboundRequestV2& request);

// The route an attachment bind names.
std::optional<AccountAttachmentRoute> attachmentRouteOf(const VeskRuntimeAccountAttachmentRequestV2& request);

// The status, the record, its acceptance and, on success, the submission.
AccountWork writeOutboundResult(const AccountOutboundResult& answer, VeskRuntimeAccountOutboundResultV3& result);

// A read's status and, when found, the record's state, kind and, given up, how it ended
// (withdrawn for the failure code kOutboundWithdrawnReason, refused for any other).
AccountWork writeOutboundRead(const AccountOutboundResult& answer, VeskRuntimeAccountOutboundReadResultV1& result);

}  // namespace vesk::runtime
