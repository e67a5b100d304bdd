// The account outbox as the facade reports and drives it: one row per outgoing message or message
// change, the requests of runAccountOutbound (create, pending, dispatch, prepare, complete,
// mutation complete, fail), the read of one row as it stands (readAccountOutbound), what the
// conversation service asks to send, and the service's acknowledgement of a sent row.
//
// Rows come from the heap result VeskRuntimeAccountOutboundResultV3: the record's revision (the
// word at offset 32) is kept as the preparation's relationRevision and handed back unchanged as
// the prepare request's record revision (capabilityValue2). A dispatched payload holds at most
// 32768 bytes for a text row and 49152 for attachment, edit and revoke rows.
#pragma once

#include "kit/runtime/request_texts.h"
#include "kit/runtime/runtime_result.h"

#include <vesk/runtime.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// The state of an outbox row.
enum class AccountOutboundState : std::int32_t {
    Created = 1,            // needs preparation
    PreparationFailed = 2,  // needs preparation again
    Prepared = 3,           // ready to dispatch
    Failed = 4,
    Completed = 5,
};

// What an outbox row sends.
enum class AccountOutboundKind : std::uint32_t {
    Text = 1,
    Attachment = 2,
    Edit = 3,
    Revoke = 4,
};

// What an intent asks for.
enum class OutboundIntentKind : std::int32_t {
    Message = 0,
    Revoke = 1,
    Edit = 2,
};

// The operations of runAccountOutbound.
enum class AccountOutboundOperation : std::int32_t {
    Create = 0,
    Pending = 1,
    Dispatch = 2,
    Prepare = 3,
    Complete = 4,
    CompleteMutation = 5,
    Fail = 6,
};

// What the account sync needs to prepare a row: read for rows in state 1 or 2.
struct AccountOutboundPreparation {
    std::uint64_t relationRevision = 0;  // the record's revision; non-zero
    QString chatId;
    QString recipientUserId;  // empty or a lower-case UUID
    QString recipientNumber;  // 1..19 bytes
};

struct AccountOutboundRow {
    QString outboxId;
    std::int32_t state = 0;
    std::uint64_t dispatchSequence = 0;
    std::uint64_t dispatchGeneration = 0;
    QByteArray payload;  // a dispatch answer only
    std::uint32_t kind = 0;
    QString submissionId;
    QString messageId;
    std::optional<AccountOutboundPreparation> preparation;
};

struct AccountOutboundAnswer {
    std::uint32_t status = 0;
    std::optional<AccountOutboundRow> row;
};

// How a given-up row (state 4) ended; None for every other state.
enum class AccountOutboundEnding : std::uint32_t {
    None = 0,
    Refused = 1,    // the service refused it for good, or its limit of failures was reached
    Withdrawn = 2,  // an edit given up because the person revoked its message
};

// One row as it stands, read by its outbox id (readAccountOutbound): status 1 with the row's state
// (1..5), kind (1..4) and ending; status 2 when no row has that id; any other status, nothing more.
struct AccountOutboundRecordRead {
    std::uint32_t status = 0;
    std::int32_t state = 0;
    std::uint32_t kind = 0;
    AccountOutboundEnding ending = AccountOutboundEnding::None;
};

struct OutboundIntent {
    QString clientMessageId;  // for a change, the id of the change
    QString chatId;
    QString senderUserId;
    QString senderNumber;
    QString senderDeviceId;
    QString recipientNumber;
    QString text;
    std::uint64_t relationRevision = 0;
    QString replyToMessageId;
    std::int32_t kind = 0;  // OutboundIntentKind
    QString targetMessageId;
    std::int32_t expectedRevision = 0;

    bool isValid() const;
};

// The service's acknowledgement of a sent message or change.
struct OutboundMessageRecord {
    QString messageId;
    QString clientMessageId;
    QString chatId;
    QString senderAccountEnvelopeId;
    QString recipientAccountEnvelopeId;
    QString createdAt;
    QString status;
};

struct AccountOutboundRequest {
    std::int32_t kind = static_cast<std::int32_t>(AccountOutboundOperation::Pending);
    QString id;  // the cursor (pending) or the outbox id (dispatch)
    AccountOutboundRow row;
    QString preparedPrimary;
    QString preparedSecondary;
    bool preparedFirstFlag = false;
    bool preparedSecondFlag = false;
    std::uint64_t preparedNumber = 0;
    OutboundMessageRecord sent;
    std::int32_t failureCode = 0;
    OutboundIntent intent;
    std::int32_t mutationRevision = 0;

    static AccountOutboundRequest create(const OutboundIntent& intent);
    static AccountOutboundRequest pending(const QString& cursor);
    static AccountOutboundRequest dispatch(const QString& outboxId);
    static AccountOutboundRequest prepare(const AccountOutboundRow& row, const QString& primary,
                                          const QString& secondary, bool firstFlag, bool secondFlag,
                                          std::uint64_t number);
    static AccountOutboundRequest complete(const AccountOutboundRow& row, const OutboundMessageRecord& sent);
    static AccountOutboundRequest completeMutation(const AccountOutboundRow& row, const OutboundMessageRecord& sent,
                                                   std::int32_t revision);
    static AccountOutboundRequest fail(const AccountOutboundRow& row, std::int32_t failureCode);

    // The outbox id the request names: the id for pending and dispatch, the row's otherwise.
    QString rowId() const;
};

// The acknowledgement's seven string keys; none when one is missing or not a string.
std::optional<OutboundMessageRecord> outboundMessageJson(const QJsonObject& object);
// Five lower-case UUIDs, createdAt at most 64 UTF-8 bytes, status "sent".
bool isSentOutboundRecord(const OutboundMessageRecord& record);

// The request's argument checks (before the generation check).
bool isValidOutboundRequest(const AccountOutboundRequest& request);

// The C request of a checked request; `mutation` is filled (around `base`) for create with a
// revoke or edit intent and for mutation complete, whose entries take the version-3 request.
struct OutboundCall {
    VeskRuntimeAccountOutboundRequestV2 base{};
    VeskRuntimeAccountMutationRequestV3 mutation{};
    bool usesMutation = false;
};
OutboundCall accountOutboundCall(const AccountOutboundRequest& request, std::uint64_t generation, RequestTexts& views);

// An outbound result after the entry returned `returnCode`.
RuntimeResult<AccountOutboundAnswer> readAccountOutboundResult(std::uint32_t returnCode,
                                                               const VeskRuntimeAccountOutboundResultV3& result,
                                                               const AccountOutboundRequest& request,
                                                               std::uint64_t generation);

// A read's result after the entry returned `returnCode`: malformed unless it echoes `generation`,
// carries an account status and, with status 1, a state of 1..5, a kind of 1..4 and an ending that
// is set exactly for state 4.
RuntimeResult<AccountOutboundRecordRead> readAccountOutboundReadResult(
    std::uint32_t returnCode, const VeskRuntimeAccountOutboundReadResultV1& result, std::uint64_t generation);

// The payload bound of a row kind.
std::int64_t maxOutboundPayloadBytes(std::uint32_t kind);

}  // namespace vesk::kit
