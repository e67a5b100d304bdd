// The account inbox as the facade reports it: one entry per adopted envelope, the answers of the
// inbox operations, the copies pass over both inbox queues and the history frontier.
//
// The readers below check one result struct against its request and are the only place that
// turns the runtime's inbox results into values: a status outside 1..11, a generation echo other
// than the request's, or an entry that breaks its bounds is MalformedAnswer with the status as
// code. vesk::kit::Runtime's inbox operations (runtime.h) call them; the copies pass is written
// over one inbox step, so that it can be driven by any source of answers.
#pragma once

#include "kit/runtime/account_envelope.h"
#include "kit/runtime/runtime_result.h"

#include <vesk/runtime.h>

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace vesk::kit {

// Operations of vesk::kit::Runtime::runAccountInbox.
enum class AccountInboxOperation : std::uint32_t {
    Pending = 1,        // the next entry of a queue after a seq
    Process = 2,        // process one entry
    ConfirmAck = 3,     // the service confirmed the acknowledgement
    ConfirmReject = 4,  // the service confirmed the rejection
};

// The queue a pending call looks at (its mode byte).
enum class AccountInboxQueue : std::uint8_t {
    Processing = 0,  // entries to process: states 1 and 2
    Answers = 1,     // answers due: states 3 and 5
};

// Why the runtime rejected a copy (entries in states 5 and 6).
enum class AccountRejectReason : std::uint32_t {
    None = 0,
    Signature = 1,       // "signature_rejected"
    Authentication = 2,  // "authentication_rejected"
    Content = 3,         // "content_rejected"
    Mutation = 4,        // "mutation_rejected"
};

// Whose copy of a message an entry is (AccountInboxEntry::copyRole).
enum class AccountCopyRole : std::uint32_t {
    Sender = 1,     // the sender's own copy
    Recipient = 2,  // the recipient's copy
};

struct AccountInboxEntry {
    QString envelopeId;
    QString messageId;
    std::int64_t seq = 0;  // > 0, unique per profile
    AccountInboxState state = AccountInboxState::None;
    QString chatId;
    QString senderUserId;
    QString senderSecurityAccountId;  // canonical decimal
    std::uint32_t senderSigningGeneration = 0;
    std::uint32_t copyRole = 0;  // AccountCopyRole
    bool trustMissing = false;   // a blocked recipient copy whose sender is not trusted
    std::uint32_t rejectReason = 0;
};

struct AccountInboxAnswer {
    std::uint32_t status = 0;
    std::optional<AccountInboxEntry> entry;
};

struct AccountCopiesPass {
    std::uint32_t status = 0;  // the status that ended the pass; 1 when it ran normally
    std::int64_t cursor = 0;   // seq of the last entry handled (the start when none was)
    std::uint64_t unsettled = 0;
    QList<AccountInboxEntry> toAcknowledge;  // state 3, seq order
    bool drained = false;                    // nothing left up to the upper bound
    QList<AccountInboxEntry> trustMissing;   // processings answered 5 with the trust flag
    QList<AccountInboxEntry> toReject;       // state 5, seq order
    std::uint32_t deferredCrypto = 0;        // processings answered 7
    std::uint32_t deferredStorage = 0;       // processings answered 8
};

struct AccountHistoryAnswer {
    std::uint32_t status = 0;
    std::int64_t frontier = 0;  // status 1 only
};

// The inbox request of one operation (texts held by `views`).
VeskRuntimeAccountInboxRequestV2 accountInboxRequest(std::uint64_t generation, const QString& firstText,
                                                     const QString& secondText, std::int64_t number, std::uint8_t mode,
                                                     RequestTexts& views);

// A pending, process or confirm result after the entry returned `returnCode`.
RuntimeResult<AccountInboxAnswer> readAccountInboxResult(std::uint32_t returnCode,
                                                         const VeskRuntimeAccountInboxResultV2& result,
                                                         std::uint64_t generation);
// An adopt result: no generation echo and no entry texts are read; the rejection reason is read
// with the state (1..4 for states 5 and 6, 0 for every other).
RuntimeResult<AccountAdoptOutcome> readAccountAdoptResult(std::uint32_t returnCode,
                                                          const VeskRuntimeAccountInboxResultV2& result);
// A history result; `target` is the advance's target, none for a frontier read.
RuntimeResult<AccountHistoryAnswer> readAccountHistoryResult(std::uint32_t returnCode,
                                                             const VeskRuntimeAccountInboxResultV2& result,
                                                             std::uint64_t generation,
                                                             std::optional<std::int64_t> target);

// One inbox call of the copies pass: Pending (envelope id empty, the queue) or Process (the
// entry's envelope id, seq 0).
using AccountInboxStep = std::function<RuntimeResult<AccountInboxAnswer>(
    AccountInboxOperation operation, const QString& envelopeId, std::int64_t seq, AccountInboxQueue queue)>;

// The pass itself, arguments already checked (after >= 0, upTo >= after, limit 1..32).
RuntimeResult<AccountCopiesPass> runAccountCopiesPass(std::int64_t after, int limit, std::int64_t upTo,
                                                      const AccountInboxStep& step);

}  // namespace vesk::kit
