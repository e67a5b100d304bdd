// The fixture of the attachment operation and entry tests: the sender party's real store, crypto
// and account runtime, the composition's attachment operations, and the host's attachment storage
// reached through its C callback table over in-memory files holding one 300000-byte photo.
#pragma once

#include "composition/attachment_operations.h"

#include "attachment/media_cache_rules.h"
#include "core/enum_number.h"
#include "crypto_engine/crypto_core_handle.h"
#include "handle/host_attachment_storage.h"
#include "runtime/account_runtime/outbound_runtime_support.h"
#include "runtime/store/account/route_test_support.h"
#include "runtime/support/c_attachment_storage_table.h"
#include "runtime/support/recording_event_sink.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime::testing::outbound_runtime {

inline constexpr std::uint64_t kFileBytes = 300000;  // two chunks
inline constexpr const char* kPhotoPath = "host/photo.jpg";
inline constexpr const char* kSource = "source:photo-1";

// Sets the attachment operations on top of the sender's account runtime, with the storage reached
// through the same kind of callback table a host supplies. Tests act through ops_ and read the
// results straight from the store.
class AttachmentFixture : public OutboundRuntimeTest {
public:
    void SetUp() override {
        OutboundRuntimeTest::SetUp();
        // A fatal failure in the base SetUp ends that function alone, and the lines below
        // dereference the store it prepares.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(crypto_.valid());
        // Queues message and client ids 1 to 8 in order, so tests can predict them.
        for (std::uint64_t n = 1; n <= 8; ++n) {
            ids_.ids.push_back(routes::messageIdFor(n));
            ids_.clientIds.push_back(routes::clientIdFor(n));
        }
        host_.storage.hostFiles[kPhotoPath] = std::vector<std::uint8_t>(kFileBytes, 0x42);
        // Built here and not as a plain member because the store is ready only after the base
        // SetUp.
        ops_.emplace(*store_, lifecycle_, crypto_, secureKeys_, ids_, events_, std::string(kProfile));
        ASSERT_TRUE(ops_->installAttachmentStorage(makeHostAttachmentStorage(host_.request())));
    }

    AccountAttachmentRoute route(const std::string& transferId = "transfer-1", std::uint64_t number = 1) const {
        AccountAttachmentRoute value = routes::makeRoute(transferId, number);
        // Replaces the generation from makeRoute with the fixture's own, so that the route belongs
        // to the running account.
        value.generation = static_cast<std::int64_t>(generation_);
        return value;
    }

    AttachmentTransfer stored(const std::string& transferId) {
        AttachmentTransferLoadResult loaded = store_->loadAttachmentTransfer(transferId);
        EXPECT_EQ(loaded.status, RecordLoadStatus::found) << loaded.reason;
        // On a failed load the test goes on with an empty transfer, already marked as failed.
        return loaded.transfer.value_or(AttachmentTransfer{});
    }

    // Encrypts every chunk of the prepared uploads; they end Uploading.
    void encryptAll() {
        // Each call does one step. The bound of 20 leaves room for 19 working steps and the one
        // that finds nothing to do, and keeps a recovery that never settles from hanging the test.
        for (int step = 0; step < 20; ++step) {
            const AttachmentServiceResult recovered = ops_->recoverAttachmentPrepare(generation_);
            if (recovered.status == AttachmentServiceStatus::kNothingToDo) return;
            ASSERT_TRUE(recovered.status == AttachmentServiceStatus::kChunkDone ||
                        recovered.status == AttachmentServiceStatus::kPhaseAdvanced ||
                        recovered.status == AttachmentServiceStatus::kDone)
                << recovered.reason;
        }
        FAIL() << "recovery did not finish";
    }

    // The reuse material the cache entry of `source` gives, as the client learns it.
    MediaReuseMaterial materialOf(const std::string& source) {
        const MediaCacheStoreResult found = store_->lookupMediaSource(source);
        EXPECT_TRUE(found.entry.has_value()) << found.reason;
        // A separate service over the fixture's store and keys. It answers with material already
        // stored for the entry and otherwise creates it, so this call can itself add to the store.
        AttachmentCryptoMaterialCreator creator(&crypto_);
        MediaReuseService reuse(*store_, secureKeys_, crypto_, creator);
        MediaReuseResult resolved = reuse.resolveMaterial(found.entry.value_or(MediaCacheEntry{}));
        EXPECT_EQ(resolved.status, MediaReuseStatus::kReady) << resolved.reason;
        return resolved.material.value_or(MediaReuseMaterial{});
    }

    CAttachmentStorageTable host_;
    CryptoCoreHandle crypto_;
    RecordingEventSink events_;
    // Declared last and so destroyed first, while the storage table, crypto handle and event sink
    // it was given still exist.
    std::optional<AttachmentOperations> ops_;
};

}  // namespace vesk::runtime::testing::outbound_runtime
