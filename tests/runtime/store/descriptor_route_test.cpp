// Device-road descriptor routes: bound once per upload, consuming its prepare intent; loaded with
// their transfer.
#include "transfer_store_fixture.h"

#include <string>

namespace vesk::runtime::testing {
namespace {

using TransferState = AttachmentTransferState;
using BindStatus = AttachmentDescriptorRouteBindStatus;

// The default time has no fraction, so tests can see the store bring it to six digits. The two
// users and the two devices differ because a bind refuses equal ones.
AttachmentDescriptorRoute route(std::string createdAt = "2024-01-02T03:04:05Z") {
    return {"conversation", "100", "device-a", "200", "device-b", std::move(createdAt), {0x01, 0x02}};
}

class AttachmentDescriptorRoutes : public TransferStoreTest {
protected:
    // The base set-up runs first; clearing the routes as well lets every test start with its
    // transfers unbound.
    void SetUp() override {
        TransferStoreTest::SetUp();
        ASSERT_EQ(execOnStore(store(), "DELETE FROM runtime_attachment_descriptor_routes;"), SQLITE_OK);
    }
    // A failed query gives -1, which cannot be mistaken for the expected counts of 0 or 1.
    static std::int64_t intents() {
        return queryInt(connection(), "SELECT count(*) FROM runtime_attachment_prepare_intents;").value_or(-1);
    }
};

TEST_F(AttachmentDescriptorRoutes, BindsOnceWithTheCanonicalTimeAndConsumesTheIntent) {
    ASSERT_TRUE(insertTransfer(store(), outboundTransfer("t", TransferState::MaterialReady)));
    ASSERT_EQ(intents(), 1);
    EXPECT_EQ(store().bindAttachmentDescriptorRoute({"t", kGeneration}, route()), BindStatus::kBound);
    EXPECT_EQ(queryText(connection(), "SELECT created_at FROM runtime_attachment_descriptor_routes;"),
              "2024-01-02T03:04:05.000000Z");
    EXPECT_EQ(intents(), 0);

    // The intent is put back by hand to show that a repeated bind removes it too, not just the
    // first one.
    ASSERT_EQ(execOnStore(store(), "INSERT INTO runtime_attachment_prepare_intents VALUES('t',X'09');"), SQLITE_OK);
    // The same moment written with six fraction digits counts as the same route, so times are
    // compared in their canonical form and not as the caller wrote them.
    EXPECT_EQ(store().bindAttachmentDescriptorRoute({"t", kGeneration}, route("2024-01-02T03:04:05.000000Z")),
              BindStatus::kAlreadyBound);
    EXPECT_EQ(intents(), 0);

    AttachmentDescriptorRoute other = route();
    // One differing field is enough for a conflict. The load below still finds device-b, so the
    // bound route was not replaced.
    other.recipientDeviceId = "device-c";
    EXPECT_EQ(store().bindAttachmentDescriptorRoute({"t", kGeneration}, other), BindStatus::kConflict);

    const AttachmentDescriptorRouteLoadResult loaded = store().loadAttachmentDescriptorRoute("t");
    EXPECT_EQ(loaded.status, RecordLoadStatus::found);
    ASSERT_TRUE(loaded.route.has_value());
    EXPECT_EQ(loaded.route->first.transferId, "t");
    EXPECT_EQ(loaded.route->second.createdAt, "2024-01-02T03:04:05.000000Z");
    EXPECT_EQ(loaded.route->second.recipientDeviceId, "device-b");
    EXPECT_EQ(loaded.route->second.applicationMetadata, (std::vector<std::uint8_t>{0x01, 0x02}));
}

TEST_F(AttachmentDescriptorRoutes, BindAnswersByRequestTransferAndState) {
    AttachmentTransfer retrying = outboundTransfer("retry", TransferState::Uploading);
    // The failure is applied to the transfer in memory before it is inserted, so the row is stored
    // already waiting for a retry.
    ASSERT_EQ(failTransferRetryable(retrying, {"retry", kGeneration, "net"}), AttachmentTransferTransitionStatus::Applied);
    ASSERT_TRUE(insertTransfer(store(), retrying));
    // Without a source its metadata is all the upload has: it keeps its intent and takes no route.
    ASSERT_TRUE(insertTransfer(store(), outboundTransfer("new", TransferState::AwaitingSource)));
    ASSERT_TRUE(insertTransfer(store(), outboundTransfer("done", TransferState::Completed)));
    ASSERT_TRUE(insertTransfer(store(), inboundTransfer("in", TransferState::AwaitingDownload)));
    ASSERT_TRUE(insertTransfer(store(), outboundTransfer("bad-time", TransferState::Uploading)));
    AttachmentDescriptorRoute sameDevice = route();
    sameDevice.recipientDeviceId = sameDevice.ownerDeviceId;
    AttachmentDescriptorRoute sameUser = route();
    sameUser.recipientUserNumber = sameUser.ownerUserNumber;
    struct Case {
        const char* name;
        AttachmentTransferTarget target;
        AttachmentDescriptorRoute route;
        BindStatus status;
    };
    // The first case binds the retry transfer, and the later cases on it still answer kInvalid or
    // kGenerationMismatch. Bad arguments and a wrong generation are thus reported ahead of the
    // route already there. The bad-time case has its own unbound transfer, so the time is its only
    // obstacle, and it answers kFailed rather than kInvalid.
    const Case cases[] = {
        {"retry pending", {"retry", kGeneration}, route(), BindStatus::kBound},
        {"completed", {"done", kGeneration}, route(), BindStatus::kInvalid},
        {"awaiting its source", {"new", kGeneration}, route(), BindStatus::kInvalid},
        {"download", {"in", kGeneration}, route(), BindStatus::kInvalid},
        {"equal device ids", {"retry", kGeneration}, sameDevice, BindStatus::kInvalid},
        {"equal user numbers", {"retry", kGeneration}, sameUser, BindStatus::kInvalid},
        {"generation 0", {"retry", 0}, route(), BindStatus::kInvalid},
        {"other generation", {"retry", kGeneration + 1}, route(), BindStatus::kGenerationMismatch},
        {"absent", {"none", kGeneration}, route(), BindStatus::kTransferNotFound},
        {"time that does not parse", {"bad-time", kGeneration}, route("yesterday"), BindStatus::kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store().bindAttachmentDescriptorRoute(c.target, c.route), c.status);
    }
    // Of the ten calls just the first stored a route.
    EXPECT_EQ(queryInt(connection(), "SELECT count(*) FROM runtime_attachment_descriptor_routes;"), 1);
    // SQLite reports a nonzero autocommit value when no transaction is open, so the refused binds
    // left none behind.
    EXPECT_NE(sqlite3_get_autocommit(connection()), 0);
}

TEST_F(AttachmentDescriptorRoutes, LoadReportsMissingAndDamagedRoutes) {
    ASSERT_TRUE(insertTransfer(store(), outboundTransfer("t", TransferState::Uploading)));
    const AttachmentDescriptorRouteLoadResult none = store().loadAttachmentDescriptorRoute("t");
    EXPECT_EQ(none.status, RecordLoadStatus::none);
    EXPECT_FALSE(none.route.has_value());
    // A transfer without a route and a transfer that does not exist give the same answer, none; an
    // empty id is refused with a reason.
    EXPECT_EQ(store().loadAttachmentDescriptorRoute("absent").status, RecordLoadStatus::none);
    EXPECT_EQ(store().loadAttachmentDescriptorRoute("").reason, "invalid_attachment_descriptor_transfer_id");

    // The row is written directly with NULL metadata. The load must fail on it rather than pass it
    // off as empty metadata.
    ASSERT_EQ(execOnStore(store(), "INSERT INTO runtime_attachment_descriptor_routes VALUES('t','c','100','d-a','200',"
                                   "'d-b','2024-01-02T03:04:05.000000Z',NULL);"),
              SQLITE_OK);
    const AttachmentDescriptorRouteLoadResult nullMetadata = store().loadAttachmentDescriptorRoute("t");
    EXPECT_EQ(nullMetadata.status, RecordLoadStatus::failed);
    EXPECT_EQ(nullMetadata.reason, "attachment_descriptor_route_read_failed");
    EXPECT_FALSE(nullMetadata.route.has_value());
    // A bind does not overwrite the damaged row. It answers conflict, and the stored ids differ
    // from route() as well.
    EXPECT_EQ(store().bindAttachmentDescriptorRoute({"t", kGeneration}, route()), BindStatus::kConflict);

    // With the NULL gone the row can be read, but both device ids are now d-b, which a bind would
    // refuse too. The reason therefore changes from a read failure to an invalid route.
    ASSERT_EQ(execOnStore(store(), "UPDATE runtime_attachment_descriptor_routes SET application_metadata=X'',"
                                   "owner_device_id='d-b';"),
              SQLITE_OK);
    EXPECT_EQ(store().loadAttachmentDescriptorRoute("t").reason, "attachment_descriptor_route_invalid");

    ASSERT_TRUE(store().beginTransaction("session"));
    EXPECT_EQ(store().loadAttachmentDescriptorRoute("t").reason, "attachment_descriptor_transaction_open");
    // The open transaction is reported as kFailed here, although the same call answered kConflict
    // before it began.
    EXPECT_EQ(store().bindAttachmentDescriptorRoute({"t", kGeneration}, route()), BindStatus::kFailed);
    store().rollbackTransaction();
}

}  // namespace
}  // namespace vesk::runtime::testing
