// Routes, records and transfers for the attachment route tests, and a migrated database on which
// they are admitted, bound and sent through real account transactions.
#pragma once

#include "attachment/attachment_transfer.h"
#include "inbox_test_support.h"

#include "ports/account_attachment_route.h"
#include "ports/account_outbound_record.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::runtime::testing::routes {

using Status = AccountSecurityStatus;
using State = AttachmentTransferState;

inline constexpr const char* kTransferId = "transfer-1";
// The time of the outgoing message until the server's acceptance replaces it.
inline constexpr const char* kRouteCreatedAt = "2024-04-30T09:00:00Z";
inline constexpr const char* kRouteCreatedAtCanonical = "2024-04-30T09:00:00.000000Z";

// An unbound route of `transferId` (generation 7, metadata 01 02, the fixture's "attachment"
// intent without descriptor) whose submission id is numberedUuid('1', number).
AccountAttachmentRoute makeRoute(std::string transferId = kTransferId, std::uint64_t number = 1);

// The message ids a route of `number` is admitted with: numberedUuid('7'/'8', number).
std::string messageIdFor(std::uint64_t number);
std::string clientIdFor(std::uint64_t number);

// A created outbox record (state 1, revision 1) made from the route of `number`: its intent with a
// descriptor and `relationRevision`, outbox id numberedUuid('6', number) and the admitted ids.
AccountOutboundRecord recordFor(const AccountAttachmentRoute& route, std::uint64_t number = 1,
                                std::uint64_t relationRevision = 4);

class RouteDatabaseTest : public inbox::InboxDatabaseTest {
protected:
    // The migrated copy, already bound to kProfile, so that a transaction changes only what its
    // operations change.
    void SetUp() override;

    // An upload of the transfer fixtures (generation 7, metadata 01 02) walked to `state` and
    // stored as a new row; `keepMetadata` false stores it without its metadata.
    void storeTransfer(const std::string& transferId, State state, bool keepMetadata = true);
    // A download of the transfer fixtures, waiting to be downloaded.
    void storeIncoming(const std::string& transferId);
    // Rewrites the stored transfer as the fixture upload at `state`, without metadata.
    void moveTransfer(const std::string& transferId, State state);
    std::optional<AttachmentTransfer> transfer(const std::string& transferId);

    Status admit(const AccountAttachmentRoute& route, std::uint64_t number = 1);
    Status bind(const AccountAttachmentRoute& route, const AccountOutboundRecord& record);
    // Stores the next revision of `record` after `change` through the transaction's updateOutbox.
    Status advance(AccountOutboundRecord& record, const std::function<void(AccountOutboundRecord&)>& change);

    // Columns of the outgoing message of `transferId`, joined by '|': state, created_at.
    std::optional<std::string> message(const std::string& transferId);
};

}  // namespace vesk::runtime::testing::routes
