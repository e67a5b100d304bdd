// Moves one outgoing account message (a text, an edit or a revoke) from its creation through
// sealing and dispatch to the service's acceptance or its abandonment.
//
// Attachments: a photo or file travels as an outbound transfer tied to its account message by an
// attachment route. Admitting a route (admitAttachment, admitAttachmentMaterial, bindAttachment)
// shows the outgoing attachment message at once; once the transfer is uploaded, queueAttachment
// turns the route into a created record carrying the exported descriptor and binds the two.
// Admissions and queueing are idempotent: the same route again answers 0 and writes nothing, a
// different route for the transfer answers 3, and a queued route answers the record it made.
//
// Short-lived: built per call over the ports; every piece of state is in the store, but for the
// derived key pairs of the key cache its owner may lend it (without one, prepare derives them
// afresh). Each
// operation takes a lease on the caller's generation first, so nothing of a stopped generation
// touches storage, then runs as exactly one account-security transaction of the profile.
#pragma once

#include "account_runtime/account_key_cache.h"
#include "ports/account_attachment_route.h"
#include "ports/account_limits.h"
#include "ports/account_outbound_result.h"
#include "ports/account_security_key.h"
#include "ports/account_security_status.h"
#include "ports/account_security_store_port.h"
#include "ports/attachment_transfer_record.h"
#include "ports/outbox_id_generator_port.h"
#include "ports/runtime_lifecycle_port.h"
#include "ports/secure_key_storage_port.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

class AccountSecurityTransaction;

// The sender's standing: 0, 4 when the bootstrap is missing or names another account, the own
// trust record is revoked or names another user, or the own key entry of `signingGeneration` is
// revoked or (when `ownKey` is given) holds other keys; another status of a failed read.
AccountSecurityStatus checkOwnAccount(AccountSecurityTransaction& transaction, const AccountOutboundRecord& record,
                                      std::int32_t signingGeneration, const AccountSecurityKey* ownKey);

// Raises the revision by one and stores the record as a compare-and-set on the old revision. On
// success the result carries the saved record; otherwise the result is replaced by the failure.
bool saveOutboundRecord(AccountSecurityTransaction& transaction, AccountOutboundRecord& record,
                        AccountOutboundResult& result, RuntimeGeneration generation);

class AccountOutboundRuntime {
public:
    // `keyCache` (may be null) outlives the runtime; its owner has it watch the lifecycle's ends.
    AccountOutboundRuntime(AccountSecurityStorePort& store, SecureKeyStoragePort& secureKeys,
                           RuntimeLifecyclePort& lifecycle, OutboxIdGeneratorPort& ids, std::string profile,
                           AccountKeyCache* keyCache = nullptr);

    AccountOutboundResult create(const AccountOutboundIntent& intent, RuntimeGeneration generation);
    AccountOutboundResult prepare(std::string_view outboxId, const AccountOutboundCapabilities& capabilities,
                                  RuntimeGeneration generation);
    AccountOutboundResult dispatch(std::string_view outboxId, RuntimeGeneration generation);
    // An accepted edit or revoke is applied to its message. An accepted revoke also gives up, in
    // the same transaction, every edit of that message still waiting (states 1 to 3): failed for
    // good with kOutboundWithdrawnReason, since the person took it back and nothing was refused,
    // and the store takes their words as it does from every record that ends after its message
    // was revoked; a late answer for such an edit no longer matches its attempt and changes nothing.
    AccountOutboundResult complete(const AccountOutboundAttempt& attempt, const AccountOutboundAcceptance& acceptance,
                                   RuntimeGeneration generation);
    // A refused or unanswered send of the current attempt, by its AccountOutboundFailure: kept
    // prepared (acceptance unknown, an uninterpreted refusal below the limit) or given up for good.
    // An edit refused because its message is revoked is given up as withdrawn, not refused, when
    // this device knows a revoke of that message (AccountSecurityTransaction::knowsRevokeOf); its
    // words go once the message is stored as revoked (at once when it is already, else when the
    // revoke's acceptance is recorded), as from every record that ended before the revoke.
    AccountOutboundResult fail(const AccountOutboundAttempt& attempt, std::uint32_t failure,
                               RuntimeGeneration generation);
    AccountSecurityStatus pending(std::uint64_t limit, std::string_view afterOutboxId, RuntimeGeneration generation,
                                  std::vector<AccountOutboundRecord>& out);
    // The record `outboxId` names, in whatever state, given up and accepted ones included; status
    // notFound when there is none (an erased or never made id). Reads only: nothing is written,
    // nothing announced.
    AccountOutboundResult read(std::string_view outboxId, RuntimeGeneration generation);

    // --- Attachments -------------------------------------------------------------------------
    // A new transfer of `chunkCount` (1..8192) chunks is created from the route and admitted.
    AccountSecurityStatus admitAttachment(const AccountAttachmentRoute& route, std::uint32_t chunkCount,
                                          RuntimeGeneration generation);
    // A transfer whose material exists (MaterialReady) or that is already Uploaded is adopted; with
    // `reuse` (MaterialReady only) the reuse decision is recorded for it.
    AccountSecurityStatus admitAttachmentMaterial(const AccountAttachmentRoute& route,
                                                  const AttachmentTransfer& transfer, RuntimeGeneration generation,
                                                  bool reuse);
    // The route for a transfer already in the store.
    AccountSecurityStatus bindAttachment(const AccountAttachmentRoute& route, RuntimeGeneration generation);
    // The record in state created for the route of an uploaded transfer.
    AccountOutboundResult queueAttachment(std::string_view transferId, RuntimeGeneration generation);
    // Unbound routes whose transfer is Uploaded, after `afterTransferId`, at most `limit` (1..100).
    AccountSecurityStatus pendingAttachments(std::uint64_t limit, std::string_view afterTransferId,
                                             RuntimeGeneration generation, std::vector<AccountAttachmentRoute>& out);
    // --- end of attachments ------------------------------------------------------------------

private:
    using Work = std::function<bool(AccountSecurityTransaction&, AccountOutboundResult&)>;

    // The own key pairs of `keyGeneration`: from the cache when there is one, else derived afresh.
    AccountSecurityStatus ownKeys(crypto::CryptoCoreContext* context, RuntimeGeneration generation,
                                  std::int32_t keyGeneration, DerivedAccountKeys& out);

    // The transaction and its outcome mapping; the caller holds the lease.
    AccountOutboundResult runOutboundTransaction(const Work& work);
    bool prepareWork(AccountSecurityTransaction& transaction, AccountOutboundResult& result,
                     std::string_view outboxId, const AccountOutboundCapabilities& capabilities,
                     RuntimeGeneration generation);

    // Attachments: one transaction committed only when `work` answers ok; its status is the answer.
    AccountSecurityStatus runAttachmentTransaction(
        const std::function<AccountSecurityStatus(AccountSecurityTransaction&)>& work);
    // Stores the route unbound and shows its outgoing message under fresh ids.
    AccountSecurityStatus admitRouteMessage(AccountSecurityTransaction& transaction,
                                            const AccountAttachmentRoute& route);

    AccountSecurityStorePort& store_;
    SecureKeyStoragePort& secureKeys_;
    RuntimeLifecyclePort& lifecycle_;
    OutboxIdGeneratorPort& ids_;
    std::string profile_;
    AccountKeyCache* keyCache_;
};

}  // namespace vesk::runtime
