// AccountOutboundRuntime's attachment operations: admitting attachment routes, listing the routes
// whose upload has finished and turning one into a created outbox record with its descriptor.
// The route and its transfer are read through the transaction's attachment correlation; the store
// checks the route against the transfer and the record against the route again when it writes.
#include "account_runtime/account_outbound_runtime.h"

#include "account/account_attachment_route_rules.h"
#include "attachment/attachment_transfer.h"
#include "attachment_runtime/attachment_crypto_adapters.h"
#include "attachment_runtime/transfer_steps.h"
#include "core/enum_number.h"
#include "ports/account_security_transaction.h"

#include <algorithm>
#include <utility>

namespace vesk::runtime {
namespace {

using SecurityStatus = AccountSecurityStatus;
using TransferState = AttachmentTransferState;

// Builds an answer without a record, so a refusal never carries a half-filled one; queueAttachment
// adds the record itself on success.
AccountOutboundResult outcome(SecurityStatus status, std::string reason) {
    AccountOutboundResult result;
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

// Admission takes only routes that do not yet name an outbox record; that link is made later, by
// queueAttachment.
bool routeIsUnbound(const AccountAttachmentRoute& route) { return route.isValid() && route.outboxId.empty(); }

// The record carries only the route's intent, with ids, attempt and revision left at their
// defaults. That is enough for checkOwnAccount, which reads just the sender ids, and it is the
// start of the real record in queueAttachment.
AccountOutboundRecord recordFromTemplate(const AccountAttachmentRoute& route) {
    AccountOutboundRecord record;
    record.intent = route.intent;
    return record;
}

// The descriptor of a sender's crypto record: 5 when the exporter refuses the record, 6 when it
// fails.
SecurityStatus exportDescriptor(const AttachmentTransfer& transfer, SensitiveBytes& out) {
    AttachmentCryptoDescriptorExporter exporter;
    AttachmentCryptoBytesResult exported = exporter.exportDescriptor(transfer.opaqueCryptoRecord.bytes());
    if (exported.status == numberOf(AttachmentDescriptorExportStatus::kExported)) {
        out = std::move(exported.bytes);
        return SecurityStatus::ok;
    }
    // Only these two statuses are refusals of the record itself; any other outcome counts as a
    // failure of the export, which says nothing against the record.
    const bool refused = exported.status == numberOf(AttachmentDescriptorExportStatus::kReferenceMalformed) ||
                         exported.status == numberOf(AttachmentDescriptorExportStatus::kNotSenderReference);
    return refused ? SecurityStatus::rejected : SecurityStatus::failed;
}

// Both transfers must have a source: two missing sources do not count as the same one. The length
// must agree as well, so equal identities with lengths 10 and 12 still differ.
bool sameSource(const AttachmentTransfer& a, const AttachmentTransfer& b) {
    return a.source && b.source && a.source->contentIdentity == b.source->contentIdentity &&
           a.source->byteLength == b.source->byteLength;
}

bool sameDescriptorBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return std::ranges::equal(a, b);
}

}  // namespace

// Runs `work` in one store transaction. Only an ok from it asks for a commit; any other status
// returns false, so writes made before a later step failed are undone together.
AccountSecurityStatus AccountOutboundRuntime::runAttachmentTransaction(
    const std::function<AccountSecurityStatus(AccountSecurityTransaction&)>& work) {
    // Stays in place when the store never calls the work, so that case cannot read as ok.
    SecurityStatus answer = SecurityStatus::unavailable;
    const SecurityStatus transaction = store_.accountTransaction(profile_, [&](AccountSecurityTransaction& tx) {
        answer = work(tx);
        return answer == SecurityStatus::ok;
    });
    if (transaction == SecurityStatus::ok || transaction == SecurityStatus::rolledBack) return answer;
    return transaction;
}

// The last step of each admission, run in the caller's transaction. The message id and client id
// made here are the ones queueAttachment later finds again for the outbox record, so the message
// keeps its identity from admission to sending.
AccountSecurityStatus AccountOutboundRuntime::admitRouteMessage(AccountSecurityTransaction& tx,
                                                                const AccountAttachmentRoute& route) {
    const std::optional<std::string> messageId = ids_.nextId();
    const std::optional<std::string> clientMessageId = ids_.nextClientId();
    // Either id missing stops before anything is admitted; the failed status also undoes a
    // transfer created earlier in the same transaction.
    if (!messageId || !clientMessageId) return SecurityStatus::failed;
    return tx.admitAttachmentRoute(route, *messageId, *clientMessageId);
}

// Admits a route before its material exists: creates the transfer from the route and the chunk
// count, then admits the message. Repeating the call with the same route and count is answered ok
// without writing again.
AccountSecurityStatus AccountOutboundRuntime::admitAttachment(const AccountAttachmentRoute& route,
                                                              std::uint32_t chunkCount, RuntimeGeneration generation) {
    // The lease is a local held until the method returns, so it covers the whole transaction; a
    // generation that is no longer granted ends the call here.
    RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return SecurityStatus::staleGeneration;
    // The count must lie in 1..kAttachmentMaxChunkCount; 0 is refused like a count above the
    // maximum.
    if (!routeIsUnbound(route) || chunkCount < 1 || chunkCount > kAttachmentMaxChunkCount) {
        return SecurityStatus::invalid;
    }
    return runAttachmentTransaction([&](AccountSecurityTransaction& tx) {
        AccountAttachmentRoute stored;
        AttachmentTransfer storedTransfer;
        const SecurityStatus loaded = tx.hasAttachmentCorrelation(route.transferId, stored, storedTransfer);
        if (loaded == SecurityStatus::ok) {
            // The route is already known. A route admitted with 4 chunks and repeated with 4 is
            // ok; repeated with 5 it is a conflict, and the stored transfer stays as it is.
            return stored == route && storedTransfer.chunkCount == chunkCount ? SecurityStatus::ok
                                                                              : SecurityStatus::conflict;
        }
        if (loaded != SecurityStatus::notFound) return loaded;
        // Checked only for a new route: a repeat of one already stored was answered above,
        // whatever generation it carries. A new one must belong to the generation that holds the
        // lease.
        if (static_cast<std::uint64_t>(route.generation) != generation) return SecurityStatus::staleGeneration;
        // No signing key is chosen yet, hence generation 0 and no key; the check is mainly that
        // the sender is this profile's account and is not revoked.
        if (const SecurityStatus own = checkOwnAccount(tx, recordFromTemplate(route), 0, nullptr);
            own != SecurityStatus::ok) {
            return own;
        }
        const std::optional<AttachmentTransfer> transfer = createOutboundTransfer(
            route.transferId, static_cast<std::uint64_t>(route.generation), chunkCount, route.metadata);
        if (!transfer) return SecurityStatus::invalid;
        if (const SecurityStatus created = tx.createOutboundAttachmentTransfer(*transfer);
            created != SecurityStatus::ok) {
            return created;
        }
        return admitRouteMessage(tx, route);
    });
}

// Admits a route together with a finished transfer. Unlike admitAttachment it can compare content,
// so a repeat must agree in route, chunk count, attachment id, source and descriptor.
AccountSecurityStatus AccountOutboundRuntime::admitAttachmentMaterial(const AccountAttachmentRoute& route,
                                                                      const AttachmentTransfer& transfer,
                                                                      RuntimeGeneration generation, bool reuse) {
    RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return SecurityStatus::staleGeneration;
    // MaterialReady is taken in both modes; Uploaded only without `reuse`.
    const bool stateTaken = isInState(transfer, TransferState::MaterialReady) || (!reuse && isInState(transfer, TransferState::Uploaded));
    // Route and transfer come in separately, so id, generation and metadata are matched here;
    // otherwise a route could be stored with another attachment's transfer.
    if (!routeIsUnbound(route) || !transfer.isValid() || transfer.direction != kAttachmentOutbound || !stateTaken ||
        transfer.transferId != route.transferId || transfer.generation != static_cast<std::uint64_t>(route.generation) ||
        !transfer.source || !transfer.applicationMetadata || *transfer.applicationMetadata != route.metadata) {
        return SecurityStatus::invalid;
    }
    // Exported before the transaction opens, so a record that cannot give a descriptor is turned
    // away without touching the store. The bytes are then used to recognise a repeat.
    SensitiveBytes descriptor;
    if (const SecurityStatus exported = exportDescriptor(transfer, descriptor); exported != SecurityStatus::ok) {
        return exported;
    }
    return runAttachmentTransaction([&](AccountSecurityTransaction& tx) {
        AccountAttachmentRoute stored;
        AttachmentTransfer storedTransfer;
        const SecurityStatus loaded = tx.hasAttachmentCorrelation(route.transferId, stored, storedTransfer);
        if (loaded == SecurityStatus::ok) {
            if (!(stored == route) || storedTransfer.chunkCount != transfer.chunkCount ||
                storedTransfer.attachmentId != transfer.attachmentId || !sameSource(storedTransfer, transfer)) {
                return SecurityStatus::conflict;
            }
            SensitiveBytes storedDescriptor;
            // When the stored record cannot be exported there is nothing to compare with, so the
            // answer is failed and not conflict.
            if (exportDescriptor(storedTransfer, storedDescriptor) != SecurityStatus::ok) return SecurityStatus::failed;
            return sameDescriptorBytes(storedDescriptor.bytes(), descriptor.bytes()) ? SecurityStatus::ok
                                                                                     : SecurityStatus::conflict;
        }
        if (loaded != SecurityStatus::notFound) return loaded;
        if (static_cast<std::uint64_t>(route.generation) != generation) return SecurityStatus::staleGeneration;
        if (const SecurityStatus own = checkOwnAccount(tx, recordFromTemplate(route), 0, nullptr);
            own != SecurityStatus::ok) {
            return own;
        }
        if (const SecurityStatus created = tx.createOutboundAttachmentTransfer(transfer);
            created != SecurityStatus::ok) {
            return created;
        }
        // Follows the creation of the transfer because it refers to it by id. If it fails, the
        // transfer is rolled back with it.
        if (reuse) {
            if (const SecurityStatus decided = tx.recordAttachmentReuseDecision(transfer.transferId);
                decided != SecurityStatus::ok) {
                return decided;
            }
        }
        return admitRouteMessage(tx, route);
    });
}

// Admits a message for a route without creating a transfer. A route already stored with equal
// content is ok, one with other content is a conflict.
AccountSecurityStatus AccountOutboundRuntime::bindAttachment(const AccountAttachmentRoute& route,
                                                             RuntimeGeneration generation) {
    RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return SecurityStatus::staleGeneration;
    if (!routeIsUnbound(route)) return SecurityStatus::invalid;
    return runAttachmentTransaction([&](AccountSecurityTransaction& tx) {
        AccountAttachmentRoute stored;
        AttachmentTransfer storedTransfer;
        const SecurityStatus loaded = tx.hasAttachmentCorrelation(route.transferId, stored, storedTransfer);
        if (loaded == SecurityStatus::ok) return stored == route ? SecurityStatus::ok : SecurityStatus::conflict;
        if (loaded != SecurityStatus::notFound) return loaded;
        if (const SecurityStatus own = checkOwnAccount(tx, recordFromTemplate(route), 0, nullptr);
            own != SecurityStatus::ok) {
            return own;
        }
        return admitRouteMessage(tx, route);
    });
}

// Turns an uploaded attachment into an outbox record: checks the link, the upload state, the
// account and the relation, exports the descriptor, then binds route and record in one store call.
// From there the record is prepared and dispatched like a text message.
AccountOutboundResult AccountOutboundRuntime::queueAttachment(std::string_view transferId,
                                                              RuntimeGeneration generation) {
    RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return outcome(SecurityStatus::staleGeneration, "stale_generation");
    return runOutboundTransaction([&](AccountSecurityTransaction& tx, AccountOutboundResult& result) {
        // Returning false rolls the transaction back; runOutboundTransaction then hands on the
        // status and reason set here.
        const auto refuse = [&result](SecurityStatus status, const char* reason) {
            result = outcome(status, reason);
            return false;
        };
        AccountAttachmentRoute route;
        AttachmentTransfer transfer;
        if (const SecurityStatus loaded = tx.hasAttachmentCorrelation(transferId, route, transfer);
            loaded != SecurityStatus::ok) {
            return refuse(loaded, "attachment_route_unavailable");
        }
        // The route was queued before: the same record is returned, so calling twice does not send
        // twice. A record that is gone or does not fit the route means the link itself is broken.
        if (!route.outboxId.empty()) {
            AccountOutboundRecord queued;
            if (tx.findOutboxById(route.outboxId, queued) != SecurityStatus::ok ||
                !outboundRecordMatchesRoute(queued, route.intent)) {
                return refuse(SecurityStatus::unavailable, "attachment_link_corrupt");
            }
            result = outcome(SecurityStatus::ok, "");
            result.record = std::move(queued);
            return true;
        }
        if (!isInState(transfer, TransferState::Uploaded)) {
            return refuse(SecurityStatus::conflict, "attachment_not_uploaded");
        }

        AccountOutboundRecord record = recordFromTemplate(route);
        if (const SecurityStatus own = checkOwnAccount(tx, record, 0, nullptr); own != SecurityStatus::ok) {
            return refuse(own, "own_account_unavailable");
        }
        std::int64_t relationRevision = 0;
        if (const SecurityStatus relation = tx.directRelationRevision(record.intent.chatId, relationRevision);
            relation != SecurityStatus::ok) {
            // No relation row is a state of the chat, not a fault of the store, so it is reported
            // as conflict; other statuses pass through unchanged.
            return refuse(relation == SecurityStatus::notFound ? SecurityStatus::conflict : relation,
                          "relation_not_allowed");
        }
        // Overwrites the revision copied from the route, which dates from admission, with the one
        // valid at queueing.
        record.intent.relationRevision = static_cast<std::uint64_t>(relationRevision);
        if (const SecurityStatus exported = exportDescriptor(transfer, record.intent.attachmentDescriptor);
            exported != SecurityStatus::ok) {
            return refuse(exported, "attachment_export_failed");
        }
        // Takes the ids given at admission; only the outbox id is new. A missing message is an
        // inconsistency here, because admitting the route admits the message too, so notFound
        // becomes unavailable.
        if (const SecurityStatus found = tx.findAttachmentMessage(route, record.messageId, record.clientId);
            found != SecurityStatus::ok) {
            return refuse(found == SecurityStatus::notFound ? SecurityStatus::unavailable : found,
                          "attachment_message_unavailable");
        }
        std::optional<std::string> outboxId = ids_.nextId();
        if (!outboxId) return refuse(SecurityStatus::failed, "outbound_id_generation_failed");
        record.outboxId = std::move(*outboxId);
        if (const SecurityStatus bound = tx.bindAttachmentRouteOutbox(route, record); bound != SecurityStatus::ok) {
            return refuse(bound, "attachment_handoff_failed");
        }
        result = outcome(SecurityStatus::ok, "");
        result.record = std::move(record);
        return true;
    });
}

// Lists a page of routes after `afterTransferId`. `out` is cleared first and filled only when the
// listing succeeds, so a caller never sees routes left from an earlier call.
AccountSecurityStatus AccountOutboundRuntime::pendingAttachments(std::uint64_t limit, std::string_view afterTransferId,
                                                                 RuntimeGeneration generation,
                                                                 std::vector<AccountAttachmentRoute>& out) {
    out.clear();
    RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return SecurityStatus::staleGeneration;
    std::vector<AccountAttachmentRoute> listed;
    SecurityStatus listing = SecurityStatus::unavailable;
    const SecurityStatus transaction = store_.accountTransaction(profile_, [&](AccountSecurityTransaction& tx) {
        listing = tx.pendingAttachmentRoutes(limit, afterTransferId, listed);
        return true;
    });
    // The listing writes nothing, so a rollback loses nothing and the listing's own status still
    // counts.
    if (transaction != SecurityStatus::ok && transaction != SecurityStatus::rolledBack) return transaction;
    if (listing == SecurityStatus::ok) out = std::move(listed);
    return listing;
}

}  // namespace vesk::runtime
