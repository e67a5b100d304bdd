// The account envelope: one copy of a message as the service wrote it (24 JSON keys), the client's
// bounds and ownership rule over it, and what its adoption into the runtime's account inbox answers.
//
// parseAccountEnvelope reads the JSON form strictly (types only, no text is trimmed or converted);
// isValidAccountEnvelope applies the bounds in UTF-8 bytes and the ownership rule: the copy is
// addressed to its owner (recipientUserId == copyOwnerUserId) and the owner is the signed-in user.
// The runtime decodes and checks header, ciphertext, nonce and the identifiers itself.
// vesk::kit::Runtime::adoptAccountEnvelope (runtime.h) sends only envelopes that pass.
#pragma once

#include "kit/runtime/request_texts.h"

#include <vesk/runtime.h>

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

struct AccountEnvelope {
    QString accountEnvelopeId;
    QString messageId;
    QString chatId;
    QString clientMessageId;
    QString senderUserId;
    QString senderDeviceId;
    QString recipientUserId;
    QString copyOwnerUserId;
    QString copyOwnerSecurityAccountId;
    QString senderSecurityAccountId;
    QString logicalRecipientUserId;
    QString logicalRecipientSecurityAccountId;
    std::uint32_t copyRole = 0;
    std::uint32_t senderSigningGeneration = 0;
    QString kind;
    QString scheme;
    std::uint32_t cryptoVersion = 0;
    std::uint32_t generation = 0;
    std::int64_t seq = 0;
    QString header;
    QString ciphertext;
    QString nonce;
    QString createdAt;
    QString deliveryState;
};

// The state of an envelope's entry in the runtime's account inbox.
enum class AccountInboxState : std::uint32_t {
    None = 0,             // no entry (the result carries none)
    Admitted = 1,         // waiting to be processed
    Blocked = 2,          // processing stopped with a reason; waiting to be processed again
    Applied = 3,          // the message is stored; an acknowledgement to the service is due
    Acknowledged = 4,     // the service confirmed the acknowledgement; settled
    Rejected = 5,         // a rejection to the service is due
    RejectConfirmed = 6,  // the rejection was confirmed; settled
};

// The value of an adoption: the account status (1..11), the entry's state and, for a rejected
// copy (states 5 and 6), the reason it was rejected with (AccountRejectReason, account_inbox.h;
// 0 otherwise). A copy adopted again answers its stored entry: so the state tells whether the
// device has settled and confirmed it before, and how.
struct AccountAdoptOutcome {
    std::uint32_t status = 0;
    AccountInboxState entryState = AccountInboxState::None;
    std::uint32_t rejectReason = 0;
};

// One envelope from its JSON object; none when a key of the format is missing or of another type,
// or a 32-bit integer lies outside 0..4294967295. Other keys are ignored.
std::optional<AccountEnvelope> parseAccountEnvelope(const QJsonObject& object);

// The client's bounds and ownership rule (exact, case-sensitive comparisons).
bool isValidAccountEnvelope(const AccountEnvelope& envelope, const QString& localUserId);

// The adopt request over `envelope`, its texts held by `views`; recipientUserId is not sent (it
// equals copyOwnerUserId).
VeskRuntimeAccountInboundRequestV2 accountInboundRequest(const AccountEnvelope& envelope, std::uint64_t generation,
                                                         RequestTexts& views);

}  // namespace vesk::kit
