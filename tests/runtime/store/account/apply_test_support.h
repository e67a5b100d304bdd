// Opened account copies and a migrated database for the tests of applying account messages: the
// recipient copies of the inbox tests, and this device's own sender copies sealed as the outbound
// test records' prepared part says.
#pragma once

#include "inbox_test_support.h"

#include "ports/account_inbound_envelope_v2.h"
#include "ports/account_opened_attachment_message.h"
#include "ports/account_opened_message.h"
#include "ports/account_outbound_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::runtime::testing::apply {

using Status = AccountSecurityStatus;

inline constexpr std::int64_t kGeneration = 7;
inline constexpr const char* kCanonicalCreatedAt = "2024-05-01T10:00:00.000000Z";
// The service's time on this device's own copies, and its canonical form.
inline constexpr const char* kServiceTime = "2024-05-01T10:00:05.5Z";
inline constexpr const char* kCanonicalServiceTime = "2024-05-01T10:00:05.500000Z";
inline constexpr const char* kOwnEnvelopeId = "b0000000-0000-4000-8000-00000000000b";
inline constexpr const char* kUploadId = "upload-1";

// A recipient copy of kind "attachment" numbered as inbox::textCopy.
AccountInboundEnvelopeV2 attachmentCopy(std::uint64_t number);

// The sender's copy (copy role 1) of outbound::kMessageId that outbound::preparedPart sealed: its
// sender copy's generation, header, ciphertext and nonce, with kServiceTime.
AccountInboundEnvelopeV2 ownCopy(std::string_view kind);

AccountOpenedMessage openedText(const AccountInboundEnvelopeV2& envelope, std::string_view body);
// The copy's download: 2 chunks, the envelope's transfer id, generation `generation`.
AccountOpenedAttachmentMessage openedAttachment(const AccountInboundEnvelopeV2& envelope,
                                                std::int64_t generation = kGeneration);

// An outbox record of `intent` in state 3 (prepared) at revision 2.
AccountOutboundRecord preparedRecord(AccountOutboundIntent intent);

class ApplyTest : public inbox::InboxDatabaseTest {
protected:
    Status admit(const AccountInboundEnvelopeV2& envelope);

    // Applies as the account runtime does: commits only after status 0, else rolls back.
    Status applyText(const AccountInboundEnvelopeV2& envelope, const AccountOpenedMessage& message,
                     std::int64_t generation = kGeneration);
    Status applyAttachment(const AccountInboundEnvelopeV2& envelope, const AccountOpenedAttachmentMessage& message,
                           std::int64_t generation = kGeneration);

    // Puts the entry into `state` with `reason`, as earlier transitions would have left it. Both
    // work on the stored state column, so the tests using them check the stored number on purpose.
    void forceInbox(const AccountInboundEnvelopeV2& envelope, int state, const std::string& reason = "");
    std::optional<std::int64_t> inboxState(const AccountInboundEnvelopeV2& envelope) const;

    std::optional<std::string> text(const std::string& sql) const { return database_.queryText(sql); }
    std::optional<std::int64_t> integer(const std::string& sql) const { return database_.queryInt(sql); }
    // "SELECT <column> FROM runtime_projections WHERE message_id='<messageId>'".
    std::optional<std::string> projectionText(std::string_view messageId, std::string_view column) const;
    std::optional<std::int64_t> projectionInt(std::string_view messageId, std::string_view column) const;
};

}  // namespace vesk::runtime::testing::apply
