// The attachment services over a real store file, the real crypto core and the in-memory
// attachment storage. One store per test suite; every test starts with no transfers and a fresh
// storage. Uploads and downloads are made the way the product makes them: an upload through the
// preflight and real material, a download by importing the descriptor of a real upload.
#pragma once

#include "attachment_runtime/attachment_chunk_recovery.h"
#include "attachment_runtime/attachment_crypto_adapters.h"
#include "attachment_runtime/attachment_descriptor_importer.h"
#include "attachment_runtime/attachment_download_service.h"
#include "attachment_runtime/attachment_transfer_preflight.h"
#include "core/enum_number.h"
#include "crypto_engine/crypto_core_handle.h"
#include "runtime/store/store_test_support.h"
#include "runtime/support/memory_attachment_storage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vesk::runtime::testing {

inline constexpr std::uint64_t kServiceGeneration = 7;
inline constexpr std::uint64_t kChunkBytes = kAttachmentPlaintextChunkBytes;

// `size` bytes of a fixed pattern, with `seed` varying it.
std::vector<std::uint8_t> patternBytes(std::uint64_t size, std::uint8_t seed = 0);

// A transfer state as the number AttachmentTransfer::state holds.
constexpr std::uint32_t stateOf(AttachmentTransferState state) { return numberOf(state); }

class AttachmentServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fixture_ = std::make_unique<StoreFixture>(); }
    static void TearDownTestSuite() { fixture_.reset(); }
    void SetUp() override;

    static SqliteRuntimeStore& store() { return fixture_->store(); }

    // An upload of `size` bytes in MaterialReady: stored, its source stored from a host file and
    // its material created. `chunkCount` other than 0 overrides the chunk count the size needs.
    AttachmentTransfer materialReadyUpload(const std::string& id, std::uint64_t size, std::uint32_t chunkCount = 0);

    // A stored download in AwaitingDownload of a file of `size` bytes, imported from the
    // descriptor of a real upload, with the account descriptor the artifact recording needs. The
    // file's plaintext is `plaintext`; `senderRecord` is the sender's reference, to encrypt with.
    struct Download {
        AttachmentTransfer transfer;
        std::vector<std::uint8_t> plaintext;
        SensitiveBytes senderRecord;
        AttachmentTransferTarget target() const { return {transfer.transferId, transfer.generation}; }
    };
    Download storedDownload(const std::string& envelopeId, std::uint64_t size);
    // The encrypted chunk `index` of the download's file.
    std::vector<std::uint8_t> encryptedChunk(const Download& download, std::uint32_t index);
    // Fetches every chunk through resumeNext and reports it received; true when each was stored.
    bool downloadAll(const Download& download);

    // The stored transfer (fails the test when it cannot be loaded).
    AttachmentTransfer load(const std::string& id);

    MemoryAttachmentStorage storage;
    CryptoCoreHandle handle;
    AttachmentCryptoMaterialCreator creator{&handle};
    AttachmentCryptoChunkEncryptor encryptor{&handle};
    AttachmentCryptoDescriptorExporter exporter;
    AttachmentCryptoDescriptorImporter importer;
    AttachmentCryptoChunkDecryptor decryptor{&handle};
    AttachmentTransferPreflight preflight{store(), storage};
    AttachmentChunkRecovery recovery{store(), storage, preflight, encryptor};
    AttachmentDownloadService downloads{store(), store(), storage, decryptor};

private:
    inline static std::unique_ptr<StoreFixture> fixture_;
};

}  // namespace vesk::runtime::testing
