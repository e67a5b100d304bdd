// Turns one admitted account inbox entry into a message of its conversation, inside the caller's
// account-security transaction.
//
// Every decision is written onto the entry itself: applied (3), blocked for a reason that may
// clear later (2), or rejected for good (5). An entry whose delivery the service has already
// closed is settled in the same call (4 or 6). Rejection is kept for the four reasons the inbox
// accepts for state 5 (a copy that can never become valid); everything else blocks, so a later
// call retries it from the start.
#pragma once

#include "account_runtime/account_key_cache.h"
#include "account_runtime/derived_account_keys.h"
#include "crypto/account/account_seal.h"
#include "crypto/sender_header.h"
#include "ports/account_inbound_record.h"
#include "ports/account_security_result.h"
#include "ports/account_security_status.h"
#include "ports/runtime_lifecycle_port.h"
#include "ports/secure_key_storage_port.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

class AccountSecurityTransaction;

// The entry being processed and the result the processing builds for it.
struct InboxEntryProcessing {
    AccountSecurityTransaction& transaction;
    AccountInboundRecord& record;
    AccountSecurityResult& result;
};

// Processes the entry of `accountEnvelopeId` and writes `result`. Answers true to commit: after
// every decision that was persisted (applied, blocked or rejected, whatever the block's status),
// for an entry that is missing or already settled, and for an id the store refuses. False rolls
// back: a failed apply, a decision that could not be persisted, a failed settlement.
// With `keyCache` the account key pairs come from it (the master is still loaded every time);
// without, they are derived for this call and wiped when it ends.
bool processInboxEntry(AccountSecurityTransaction& transaction, SecureKeyStoragePort& secureKeys,
                       std::string_view accountEnvelopeId, AccountSecurityResult& result,
                       RuntimeGeneration generation, AccountKeyCache* keyCache = nullptr);

// Marks the entry blocked with `reason`. True with the result {status, reason, the entry in
// state 2}; false with {7, "blocked_reason_persist_failed"} and no record when the inbox refuses.
bool blockInboxEntry(InboxEntryProcessing& entry, AccountSecurityStatus status, std::string_view reason);

// Marks the entry rejected with `reason` (one of the four rejection reasons) and settles it when
// the delivery is closed. True with {0, "", the entry in state 5 or 6}; false with
// {7, "reject_reason_persist_failed"} or {7, "delivery_closed_settle_failed"} and no record.
bool rejectInboxEntry(InboxEntryProcessing& entry, std::string_view reason);

// For an entry in state 3 or 5 whose envelope the service has closed: confirms it (state 4 or 6
// in the store and in `record`). Other states and open envelopes: 0, nothing changes. Otherwise
// the failing store status.
AccountSecurityStatus settleClosedDelivery(AccountSecurityTransaction& transaction, AccountInboundRecord& record);

// The decoded artifacts of a copy that its open request points into; they must outlive it.
struct AccountOpenArtifacts {
    crypto::SenderHeader header{};
    std::vector<std::uint8_t> ciphertext;
    std::vector<std::uint8_t> nonce;
};

// Parses the copy's sender header, decodes its ciphertext and nonce into `artifacts` and points
// `request` at them, at the copy's context (which views the envelope's texts), at the owner's
// encryption key pair in `own` and at the sender's signing key `signer`. False when the header,
// the ciphertext or the nonce does not decode.
bool accountOpenRequestOf(const AccountInboundEnvelopeV2& envelope, const DerivedAccountKeys& own,
                          std::span<const std::uint8_t> signer, AccountOpenArtifacts& artifacts,
                          crypto::AccountOpenRequest& request);

// What a refused open of the crypto core means for the entry.
struct AccountOpenFailure {
    bool reject = false;  // true: reject with `reason`; false: block with `status` and `reason`
    AccountSecurityStatus status = AccountSecurityStatus::failed;
    std::string reason;
};

// 4: reject "signature_rejected"; 5: reject "authentication_rejected"; 3: block 5
// "account_binding_rejected"; any other value below 6: block 5 "account_crypto_rejected"; 6 and
// above: block 6 with `providerReason`.
AccountOpenFailure classifyOpenFailure(std::int32_t coreStatus, std::string_view providerReason);

}  // namespace vesk::runtime
