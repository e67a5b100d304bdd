/*
 * Builds attachment routes and the outbox records made from them, and drives them through
 * committed or rolled back account transactions. One `number` ties the values together: the
 * submission, outbox, message and client ids all come from it, each with its own digit, so
 * recordFor and admit agree on the message ids without passing them along. Transfers are written
 * straight to their rows, while admit, bind and advance go through the account transaction. SetUp
 * has to succeed before any of these are used.
 */
#include "route_test_support.h"

#include "runtime/account/outbound_test_records.h"
#include "runtime/store/transfer_store_support.h"
#include "store/attachment_transfer_rows.h"

#include <utility>

namespace vesk::runtime::testing::routes {

AccountAttachmentRoute makeRoute(std::string transferId, std::uint64_t number) {
    AccountAttachmentRoute route;
    route.transferId = std::move(transferId);
    route.generation = static_cast<std::int64_t>(kGeneration);
    route.intent = outbound::attachmentIntent();
    // The route's intent carries no descriptor; recordFor adds one when it makes the outbox
    // record.
    route.intent.attachmentDescriptor = SensitiveBytes();
    route.intent.submissionId = outbound::numberedUuid('1', number);
    route.createdAt = kRouteCreatedAt;
    route.metadata = {0x01, 0x02};
    return route;
}

std::string messageIdFor(std::uint64_t number) {
    return outbound::numberedUuid('7', number);
}

std::string clientIdFor(std::uint64_t number) {
    return outbound::numberedUuid('8', number);
}

AccountOutboundRecord recordFor(const AccountAttachmentRoute& route, std::uint64_t number,
                                std::uint64_t relationRevision) {
    // Works on a copy of the intent, so the route passed in keeps its missing descriptor and can
    // still be given to bind afterwards.
    AccountOutboundIntent intent = route.intent;
    intent.attachmentDescriptor = outbound::attachmentDescriptor(9);
    intent.relationRevision = relationRevision;
    AccountOutboundRecord record = outbound::createdRecord(std::move(intent));
    record.outboxId = outbound::numberedUuid('6', number);
    record.messageId = messageIdFor(number);
    record.clientId = clientIdFor(number);
    return record;
}

void RouteDatabaseTest::SetUp() {
    InboxDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    // An empty transaction is enough to bind the profile. Without it the first transaction of a
    // test would also write that binding and blur what its own operation changed.
    ASSERT_EQ(run([](AccountSecurityTransaction&) { return true; }), Status::ok);
}

void RouteDatabaseTest::storeIncoming(const std::string& transferId) {
    ASSERT_TRUE(writeAttachmentTransferRow(db(), inboundTransfer(transferId, State::AwaitingDownload), true))
        << transferId << ": " << database_.lastError();
}

void RouteDatabaseTest::storeTransfer(const std::string& transferId, State state, bool keepMetadata) {
    AttachmentTransfer value = outboundTransfer(transferId, state);
    if (!keepMetadata) value.applicationMetadata.reset();
    ASSERT_TRUE(writeAttachmentTransferRow(db(), value, true)) << transferId << ": " << database_.lastError();
}

void RouteDatabaseTest::moveTransfer(const std::string& transferId, State state) {
    AttachmentTransfer value = outboundTransfer(transferId, state);
    value.applicationMetadata.reset();
    ASSERT_TRUE(updateAttachmentTransferRow(db(), value)) << transferId << ": " << database_.lastError();
}

std::optional<AttachmentTransfer> RouteDatabaseTest::transfer(const std::string& transferId) {
    return readAttachmentTransfer(db(), transferId).transfer;
}

Status RouteDatabaseTest::admit(const AccountAttachmentRoute& route, std::uint64_t number) {
    return committed(
        [&](auto& tx) { return tx.admitAttachmentRoute(route, messageIdFor(number), clientIdFor(number)); });
}

Status RouteDatabaseTest::bind(const AccountAttachmentRoute& route, const AccountOutboundRecord& record) {
    return committed([&](auto& tx) { return tx.bindAttachmentRouteOutbox(route, record); });
}

Status RouteDatabaseTest::advance(AccountOutboundRecord& record,
                                  const std::function<void(AccountOutboundRecord&)>& change) {
    // The change is made on a copy with the revision raised by one: a record at revision 1 is
    // offered as revision 2, with 1 as the revision expected in the store. `change` runs after the
    // increment, so it can also overwrite the revision.
    AccountOutboundRecord next = record;
    ++next.revision;
    change(next);
    // As the runtime does: a refused save rolls the whole transaction back.
    Status status = Status::unavailable;
    const Status outcome = run([&](AccountSecurityTransaction& tx) {
        status = tx.updateOutbox(next, record.revision, 7);
        return status == Status::ok;
    });
    // The callback's false turns into rolledBack, so the transaction's outcome must follow the
    // answer of updateOutbox.
    EXPECT_EQ(outcome, status == Status::ok ? Status::ok : Status::rolledBack);
    // The caller's record moves on only after a stored save; after a refusal it still matches the
    // row, and advance can be called again with it.
    if (status == Status::ok) record = std::move(next);
    return status;
}

std::optional<std::string> RouteDatabaseTest::message(const std::string& transferId) {
    // The kind and direction conditions keep out other messages that name the same transfer. In
    // SQL a NULL in either column makes the whole joined text NULL.
    return database_.queryText("SELECT state||'|'||created_at FROM runtime_projections WHERE kind=2 AND "
                               "direction=0 AND attachment_transfer_id='" + transferId + "'");
}

}  // namespace vesk::runtime::testing::routes
