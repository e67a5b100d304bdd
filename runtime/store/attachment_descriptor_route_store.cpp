// Device-road descriptor routes: where the descriptor of an upload goes, bound once per transfer.
// Binding consumes the transfer's prepare intent (its metadata now travels with the route), and a
// repeated bind of an equal route consumes an intent written in between as well.
#include "core/enum_number.h"
#include "core/text_values.h"
#include "schema/sqlite_statement.h"
#include "store/attachment_transfer_rows.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <mutex>
#include <utility>

namespace vesk::runtime {
namespace {

using RouteBindStatus = AttachmentDescriptorRouteBindStatus;
using TransferState = AttachmentTransferState;

constexpr char kSelectRouteSql[] =
    "SELECT conversation_id,owner_user_number,owner_device_id,recipient_user_number,recipient_device_id,"
    "created_at,application_metadata FROM runtime_attachment_descriptor_routes WHERE transfer_id=?1;";
constexpr char kInsertDescriptorRouteSql[] =
    "INSERT INTO runtime_attachment_descriptor_routes(transfer_id,conversation_id,owner_user_number,"
    "owner_device_id,recipient_user_number,recipient_device_id,created_at,application_metadata)"
    " VALUES(?1,?2,?3,?4,?5,?6,?7,?8);";
constexpr char kDeleteRouteIntentSql[] = "DELETE FROM runtime_attachment_prepare_intents WHERE transfer_id=?1;";

// An upload may take a route before its descriptor is queued: states 0..5, and 13. Binding moves
// the metadata from the prepare intent into the route, so an upload that still needs its metadata
// (one without a source yet, or waiting to retry into such a state) cannot take a route: without
// its intent the stored transfer would break its invariant and no longer load.
bool takesRoute(const AttachmentTransfer& transfer) {
    const bool beforeQueued =
        transfer.state <= numberOf(TransferState::Uploaded) || transfer.state == numberOf(TransferState::RetryPending);
    if (transfer.direction != kAttachmentOutbound || !beforeQueued) {
        return false;
    }
    AttachmentTransfer consumed = transfer;
    consumed.applicationMetadata.reset();
    return consumed.isValid();
}

// unreadable: a text column of another class, or a second row; metadataNotBlob: the metadata
// column is not a BLOB (NULL among others).
enum class RouteRead { none, found, unreadable, metadataNotBlob, failed };

// The stored route's seven columns, as a route when the texts are TEXT and the metadata a BLOB.
RouteRead readStoredRoute(sqlite3* connection, std::string_view transferId, AttachmentDescriptorRoute& route) {
    sqlite::Statement row(connection, kSelectRouteSql);
    if (!row.bindText(1, transferId)) {
        return RouteRead::failed;
    }
    const int step = row.step();
    if (step == SQLITE_DONE) {
        return RouteRead::none;
    }
    if (step != SQLITE_ROW) {
        return RouteRead::failed;
    }
    if (row.columnType(6) != SQLITE_BLOB) {
        return RouteRead::metadataNotBlob;
    }
    for (int column = 0; column < 6; ++column) {
        if (row.columnType(column) != SQLITE_TEXT) {
            return RouteRead::unreadable;
        }
    }
    route = AttachmentDescriptorRoute{row.columnText(0), row.columnText(1), row.columnText(2), row.columnText(3),
                                      row.columnText(4), row.columnText(5), row.columnBytes(6)};
    const int next = row.step();
    if (next == SQLITE_ROW) {
        return RouteRead::unreadable;
    }
    return next == SQLITE_DONE ? RouteRead::found : RouteRead::failed;
}

bool sameRoute(const AttachmentDescriptorRoute& stored, const AttachmentDescriptorRoute& given) {
    const std::optional<std::string> createdAt = parseUtcTimestamp(given.createdAt);
    return createdAt && stored.createdAt == *createdAt && stored.conversationId == given.conversationId &&
           stored.ownerUserNumber == given.ownerUserNumber && stored.ownerDeviceId == given.ownerDeviceId &&
           stored.recipientUserNumber == given.recipientUserNumber &&
           stored.recipientDeviceId == given.recipientDeviceId &&
           stored.applicationMetadata == given.applicationMetadata;
}

bool insertRoute(sqlite3* connection, std::string_view transferId, const AttachmentDescriptorRoute& route) {
    sqlite::Statement statement(connection, kInsertDescriptorRouteSql);
    return statement.bindText(1, transferId) && statement.bindText(2, route.conversationId) &&
           statement.bindText(3, route.ownerUserNumber) && statement.bindText(4, route.ownerDeviceId) &&
           statement.bindText(5, route.recipientUserNumber) && statement.bindText(6, route.recipientDeviceId) &&
           statement.bindTimestamp(7, route.createdAt) && statement.bindBytes(8, route.applicationMetadata) &&
           statement.step() == SQLITE_DONE;
}

bool deleteIntent(sqlite3* connection, std::string_view transferId) {
    sqlite::Statement statement(connection, kDeleteRouteIntentSql);
    return statement.bindText(1, transferId) && statement.step() == SQLITE_DONE;
}

// The bind's decision inside its transaction; kFailed rolls back, anything else commits.
RouteBindStatus bindRouteInTransaction(sqlite3* connection, const AttachmentTransferTarget& target,
                                       const AttachmentDescriptorRoute& route) {
    const AttachmentTransferRead stored = readAttachmentTransfer(connection, target.transferId);
    if (stored.code == RecordLoadStatus::none) {
        return RouteBindStatus::kTransferNotFound;
    }
    if (stored.code != RecordLoadStatus::found) {
        return RouteBindStatus::kFailed;
    }
    if (stored.transfer->generation != target.generation) {
        return RouteBindStatus::kGenerationMismatch;
    }
    if (!takesRoute(*stored.transfer)) {
        return RouteBindStatus::kInvalid;
    }
    AttachmentDescriptorRoute existing;
    switch (readStoredRoute(connection, target.transferId, existing)) {
    case RouteRead::found:
        if (!sameRoute(existing, route)) {
            return RouteBindStatus::kConflict;
        }
        return deleteIntent(connection, target.transferId) ? RouteBindStatus::kAlreadyBound : RouteBindStatus::kFailed;
    case RouteRead::unreadable:
    case RouteRead::metadataNotBlob:  // a stored NULL metadata never equals a given route
        return RouteBindStatus::kConflict;
    case RouteRead::failed:
        return RouteBindStatus::kFailed;
    case RouteRead::none:
        break;
    }
    return insertRoute(connection, target.transferId, route) && deleteIntent(connection, target.transferId)
               ? RouteBindStatus::kBound
               : RouteBindStatus::kFailed;
}

}  // namespace

AttachmentDescriptorRouteBindStatus SqliteRuntimeStore::bindAttachmentDescriptorRoute(
    const AttachmentTransferTarget& target, const AttachmentDescriptorRoute& route) {
    if (target.transferId.empty() || target.generation == 0 || !route.isValid()) {
        return RouteBindStatus::kInvalid;
    }
    RouteBindStatus status = RouteBindStatus::kFailed;
    const SelfContainedWrite end = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        status = bindRouteInTransaction(connection, target, route);
        return status != RouteBindStatus::kFailed;
    });
    return end == SelfContainedWrite::committed ? status : RouteBindStatus::kFailed;
}

AttachmentDescriptorRouteLoadResult SqliteRuntimeStore::loadAttachmentDescriptorRoute(std::string_view transferId) {
    if (transferId.empty()) {
        return {RecordLoadStatus::failed, std::nullopt, "invalid_attachment_descriptor_transfer_id"};
    }
    AttachmentDescriptorRouteLoadResult result{RecordLoadStatus::failed, std::nullopt, {}};
    const bool ran = runReadOutsideTransaction(*state_, [&](sqlite3* connection) {
        AttachmentTransferRead stored = readAttachmentTransfer(connection, transferId);
        if (stored.code == RecordLoadStatus::none) {
            result.status = RecordLoadStatus::none;
            return;
        }
        if (stored.code != RecordLoadStatus::found) {
            result.reason = "attachment_descriptor_transfer_read_failed";
            return;
        }
        AttachmentDescriptorRoute route;
        switch (readStoredRoute(connection, transferId, route)) {
        case RouteRead::none:
            result.status = RecordLoadStatus::none;
            return;
        case RouteRead::failed:
        case RouteRead::metadataNotBlob:
            result.reason = "attachment_descriptor_route_read_failed";
            return;
        case RouteRead::unreadable:
            result.reason = "attachment_descriptor_route_invalid";
            return;
        case RouteRead::found:
            break;
        }
        if (!route.isValid()) {
            result.reason = "attachment_descriptor_route_invalid";
            return;
        }
        result.status = RecordLoadStatus::found;
        result.route.emplace(std::move(*stored.transfer), std::move(route));
    });
    if (!ran) {
        return {RecordLoadStatus::failed, std::nullopt, "attachment_descriptor_transaction_open"};
    }
    return result;
}

}  // namespace vesk::runtime
