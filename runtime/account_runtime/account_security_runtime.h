// The receiving side of the account road and the gate to the trust records: adopts the account
// envelopes the client fetched, processes them into messages, confirms the service's answers to
// their acknowledgement or rejection, lists what still needs work, keeps the history frontier,
// and reads and changes trust.
//
// Short-lived: built per call over the ports; all state is in the store, but for the derived key
// pairs of the key cache its owner may lend it (without one, each call derives them afresh). Each operation takes a
// lease on the caller's generation before anything else, so nothing of a stopped generation
// touches storage, checks its input, then runs as exactly one account-security transaction of
// the profile. A refusal that writes nothing still commits.
#pragma once

#include "account_runtime/account_key_cache.h"
#include "ports/account_inbound_envelope_v2.h"
#include "ports/account_inbound_record.h"
#include "ports/account_report_disclosure.h"
#include "ports/account_security_result.h"
#include "ports/account_security_status.h"
#include "ports/account_security_store_port.h"
#include "ports/account_trust_command.h"
#include "ports/runtime_lifecycle_port.h"
#include "ports/secure_key_storage_port.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

class AccountSecurityTransaction;

class AccountSecurityRuntime {
public:
    // `keyCache` (may be null) outlives the runtime; its owner has it watch the lifecycle's ends.
    AccountSecurityRuntime(AccountSecurityStorePort& store, SecureKeyStoragePort& secureKeys,
                           RuntimeLifecyclePort& lifecycle, std::string profile,
                           AccountKeyCache* keyCache = nullptr);

    // Stores the copy in the inbox (state 1), or answers the stored entry for a byte-equal
    // re-delivery. `pendingLimit` bounds the entries not yet in state 4 or 6 (1..1000); with
    // `deliveryClosed` the envelope is marked closed and an applied or rejected entry settles.
    AccountSecurityResult adopt(const AccountInboundEnvelopeV2& envelope, RuntimeGeneration generation,
                                std::uint64_t pendingLimit, bool deliveryClosed);
    AccountSecurityResult process(std::string_view accountEnvelopeId, RuntimeGeneration generation);
    // The service confirmed the acknowledgement (an entry in state 3 or 4 moves to 4) or the
    // rejection (5 or 6 to 6) of the entry whose message id and seq are these.
    AccountSecurityResult confirmAck(std::string_view accountEnvelopeId, std::string_view messageId, std::int64_t seq,
                                     RuntimeGeneration generation);
    AccountSecurityResult confirmReject(std::string_view accountEnvelopeId, std::string_view messageId,
                                        std::int64_t seq, RuntimeGeneration generation);
    // Entries after `afterSeq` in seq order, at most `limit` (1..100): with `settled` those whose
    // answer is still owed to the service (3, 5), otherwise those still to process (1, 2). `out`
    // is emptied first and filled only on success.
    AccountSecurityStatus pending(bool settled, std::uint64_t limit, RuntimeGeneration generation,
                                  std::vector<AccountInboundRecord>& out, std::int64_t afterSeq);
    // `out` is 0 unless the answer is 0.
    AccountSecurityStatus historyFrontier(RuntimeGeneration generation, std::int64_t& out);
    // Keeps the larger of the stored and the new frontier (> 0) and answers it in `out`.
    AccountSecurityStatus advanceHistoryFrontier(std::int64_t frontier, RuntimeGeneration generation,
                                                 std::int64_t& out);
    // The trust record of a security account; an empty user id accepts any record's user.
    AccountSecurityResult readTrust(std::string_view subjectUserId, std::string_view subjectSecurityAccountId,
                                    RuntimeGeneration generation);
    AccountSecurityResult trust(const AccountTrustCommand& command, RuntimeGeneration generation);

    // The content key of each copy of a received message that a report may disclose: the
    // message's own copy and, for an edited message, the copy of the edit that is shown. Only
    // copies this account received from another account, applied and still shown, from a sender
    // still trusted with the copy's signing key. Writes nothing; all entries or none.
    AccountReportDisclosureResult discloseForReport(std::string_view messageId, RuntimeGeneration generation);

private:
    using Work = std::function<bool(AccountSecurityTransaction&, AccountSecurityResult&)>;
    using StatusWork = std::function<AccountSecurityStatus(AccountSecurityTransaction&)>;

    // The transaction and its outcome mapping; the caller holds the lease. A transaction that
    // neither committed nor was rolled back by the work answers its status and `failureReason`.
    AccountSecurityResult runTransaction(std::string_view failureReason, const Work& work);
    // For the bare-status operations: commits when the work answers 0.
    AccountSecurityStatus runStatusTransaction(const StatusWork& work);

    AccountSecurityStorePort& store_;
    SecureKeyStoragePort& secureKeys_;
    RuntimeLifecyclePort& lifecycle_;
    std::string profile_;
    // The derived key pairs processing uses, kept for the current generation; not owned.
    AccountKeyCache* keyCache_;
};

}  // namespace vesk::runtime
