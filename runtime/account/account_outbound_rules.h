// The rules that make an outgoing account message or mutation, its outbox record and the sealed
// copies it carries valid, and the comparisons that tell a repeat from a conflicting request.
//
// The outbox codec, the attachment routes and the outbound projections accept only what these
// validators accept, so every stored record satisfies them. All functions are pure, never throw
// and may run on any thread.
#pragma once

#include "ports/account_artifact.h"
#include "ports/account_limits.h"
#include "ports/account_outbound_acceptance.h"
#include "ports/account_outbound_intent.h"
#include "ports/account_outbound_prepared.h"
#include "ports/account_outbound_record.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk::runtime {

inline constexpr std::string_view kOutboundKindText = "text";
inline constexpr std::string_view kOutboundKindAttachment = "attachment";
inline constexpr std::string_view kOutboundKindEdit = "edit";
inline constexpr std::string_view kOutboundKindRevoke = "revoke";
inline constexpr std::string_view kAcceptanceStatusSent = "sent";
// The failure code of an edit given up because the person revoked its message: the revoke was
// accepted before it, or the service answered the edit that its message is revoked while this
// device knew the revoke. The person took the edit back, the service refused nothing.
inline constexpr std::string_view kOutboundWithdrawnReason = "withdrawn_by_revoke";
// The failure code of a record the service refused for good as invalid: "INVALID_INPUT", and for a
// mutation the refusals of its target.
inline constexpr std::string_view kOutboundInvalidInputReason = "invalid_input";

// "edit" and "revoke": kinds that change an earlier message instead of sending a new one.
bool isOutboundMutationKind(std::string_view kind);

// Both intents are mutations of one message: the same chat and the same target message.
bool mutatesSameMessage(const AccountOutboundIntent& a, const AccountOutboundIntent& b);

// The failure code of a mutation of kind `kind` that the service refused because its message is
// revoked. Only the message's author may revoke it, so an edit of a message whose revoke this
// device knows (`revokeKnown`: a revoke of it in the outbox, in any state, or the message stored
// as revoked) was withdrawn by the person: kOutboundWithdrawnReason, as when the revoke's
// acceptance gives it up. Any other (an edit with no revoke known, a revoke) was refused:
// kOutboundInvalidInputReason.
std::string_view revokedMessageFailureCode(std::string_view kind, bool revokeKnown);

// The kind rules alone:
// - "edit"/"revoke": no descriptor, no reply id, a non-nil UUID target; a revoke has revision 0
//   and no body; an edit has revision 1..2147483646 and a body of 1..4765 bytes without NUL;
// - otherwise no target and revision 0, then "text": no descriptor, body 1..4868 bytes without
//   NUL; "attachment": no body, a descriptor of 1..16455 bytes that the version-2 message
//   container encoder accepts with the chat id, the submission id and the reply id (if any);
// - any other kind is invalid.
bool isValidOutboundContent(const AccountOutboundIntent& intent);

// Ids in their shapes (submission, chat, sender user and device: non-nil UUIDs; recipient user
// and reply: empty or non-nil UUIDs; both security ids decimal ids), sender and recipient
// differing in user id and in security id, and the content rules.
bool isValidOutboundIntent(const AccountOutboundIntent& intent);

// One sealed copy for a record of `kind`: generation 1..2147483647, a parsable sender header of
// 1..512 bytes, a nonce of 16 characters decoding to 12 bytes, and a ciphertext of canonical
// padded Base64 decoding to 16..P bytes (P = accountPayloadLimit(kind)).
bool isValidAccountArtifact(const AccountArtifact& artifact, std::string_view kind);

// Empty, or (only for kinds other than "edit" and "revoke") 4..3360 characters of canonical
// padded Base64 of a notification box that parses.
bool isValidNotificationEnvelope(const AccountOutboundPrepared& prepared, std::string_view kind);

// The intent rules, the record's ids and counters, the shape each state requires, a prepared
// part consistent with the intent (its submission JSON rewritten byte for byte), and an
// acceptance that answers exactly this record.
bool isValidOutboundRecord(const AccountOutboundRecord& record);

// Every intent field equal, byte for byte.
bool sameOutboundSubmission(const AccountOutboundIntent& a, const AccountOutboundIntent& b);
bool sameOutboundSubmission(const AccountOutboundRecord& a, const AccountOutboundRecord& b);

// The seven texts and the revision equal.
bool sameOutboundAcceptance(const AccountOutboundAcceptance& a, const AccountOutboundAcceptance& b);

}  // namespace vesk::runtime
