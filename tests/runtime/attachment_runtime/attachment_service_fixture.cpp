/*
 * Puts the store and the in-memory storage into known states for the attachment tests. SetUp
 * clears the tables involved and the storage. From there a test builds either an upload that
 * already has its source and material, or a received download whose descriptor is exported,
 * encoded and imported again. For a download the plaintext and the sender's record are kept, so
 * that its chunks can be encrypted on demand and fed to the download service until all are stored.
 */
#include "attachment_service_fixture.h"

#include "attachment/attachment_transfer.h"
#include "attachment/media_cache_rules.h"
#include "core/enum_number.h"
#include "crypto/base64.h"

#include <string_view>

namespace vesk::runtime::testing {

std::vector<std::uint8_t> patternBytes(std::uint64_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::uint64_t i = 0; i < size; ++i) {
        // i * 31 repeats every 256 bytes, and i >> 12 adds one more every 4096, so byte 0 is seed
        // and byte 4096 is seed + 1. Neighbouring blocks therefore differ. The sum is cut to 8
        // bits.
        bytes[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12) + seed);
    }
    return bytes;
}

void AttachmentServiceTest::SetUp() {
    ASSERT_TRUE(handle.valid());
    // Assigned in place, so services that hold a reference to this storage stay valid, while
    // stored files, host files and forced failures of an earlier case are gone.
    storage = MemoryAttachmentStorage();
    // Cases within a test share one store and call SetUp between them, so leftover rows have to
    // go, or resumeNext and recoverNext could pick them up.
    ASSERT_EQ(execOnStore(store(),
                          "DELETE FROM account_inbound_attachment_descriptors; DELETE FROM account_security_inbox;"
                          " DELETE FROM runtime_inbound_attachment_artifacts;"
                          " DELETE FROM runtime_attachment_artifact_cleanup;"
                          " DELETE FROM runtime_attachment_upload_attempts;"
                          " DELETE FROM runtime_attachment_transfers;"
                          " DELETE FROM runtime_media_source_aliases; DELETE FROM runtime_media_reuse_materials;"
                          " DELETE FROM runtime_media_cache_entries;"),
              SQLITE_OK);
}

AttachmentTransfer AttachmentServiceTest::load(const std::string& id) {
    AttachmentTransferLoadResult loaded = store().loadAttachmentTransfer(id);
    EXPECT_EQ(loaded.status, RecordLoadStatus::found) << loaded.reason;
    return loaded.transfer ? std::move(*loaded.transfer) : AttachmentTransfer{};
}

AttachmentTransfer AttachmentServiceTest::materialReadyUpload(const std::string& id, std::uint64_t size,
                                                              std::uint32_t chunkCount) {
    const std::vector<std::uint8_t> metadata{'m', 'e', 't', 'a'};
    // 0 means derive the count from the size; another value is taken as given, even if it does not
    // fit the size.
    const std::uint32_t count = chunkCount != 0 ? chunkCount : static_cast<std::uint32_t>(mediaChunkCountFor(size));
    std::optional<AttachmentTransfer> created = createOutboundTransfer(id, kServiceGeneration, count, metadata);
    EXPECT_TRUE(created.has_value());
    if (!created) return {};
    EXPECT_EQ(store().createAttachmentTransfer(*created).status, AttachmentTransferStoreStatus::Applied);
    const AttachmentTransferTarget target{id, kServiceGeneration};
    const std::string path = "host/" + id;
    storage.hostFiles[path] = patternBytes(size, static_cast<std::uint8_t>(id.size()));
    EXPECT_EQ(preflight.storeSource(target, path).status, AttachmentTransferStoreStatus::Applied);
    const AttachmentMaterialResult material = creator.createMaterial(size, metadata);
    EXPECT_EQ(material.status, AttachmentMaterialStatus::kCreated);
    EXPECT_EQ(preflight.attachMaterial(target, material.attachmentId, material.opaqueCryptoRecord.bytes()).status,
              AttachmentTransferStoreStatus::Applied);
    // Loaded again, because the local copy is the transfer as it was before the source and
    // material were attached.
    return load(id);
}

AttachmentServiceTest::Download AttachmentServiceTest::storedDownload(const std::string& envelopeId,
                                                                      std::uint64_t size) {
    Download download;
    download.plaintext = patternBytes(size, static_cast<std::uint8_t>(envelopeId.size() + 5));
    AttachmentMaterialResult material = creator.createMaterial(size, std::vector<std::uint8_t>{'i', 'n'});
    EXPECT_EQ(material.status, AttachmentMaterialStatus::kCreated);
    const AttachmentCryptoBytesResult descriptor = exporter.exportDescriptor(material.opaqueCryptoRecord.bytes());
    EXPECT_EQ(descriptor.status, numberOf(AttachmentDescriptorExportStatus::kExported));
    const std::string body = std::string(kAttachmentDescriptorBodyPrefix) +
                             crypto::base64Encode(descriptor.bytes.data(), descriptor.bytes.size());
    AttachmentDescriptorImportResult imported = importer.importDescriptor(envelopeId, kServiceGeneration, body);
    EXPECT_EQ(imported.status, AttachmentDescriptorImportStatus::kImported);
    if (!imported.transfer) return download;
    download.transfer = std::move(*imported.transfer);
    // The sender's record has to survive this call, since encryptedChunk encrypts each chunk with
    // it.
    download.senderRecord = std::move(material.opaqueCryptoRecord);
    EXPECT_EQ(store().createAttachmentTransfer(download.transfer).status, AttachmentTransferStoreStatus::Applied);
    const std::string& id = download.transfer.transferId;
    // The descriptor row names the inbox row by envelope id and the transfer by its id. seq is one
    // above the highest so far, 1 in an empty table, so several downloads can be stored in one
    // test. The metadata 'in' repeats what the material was created with.
    EXPECT_EQ(execOnStore(store(),
                          "INSERT INTO account_security_inbox(profile,envelope_id,message_id,seq,immutable,state,reason,"
                          "sender_id,client_id) VALUES('profile','" + envelopeId + "','message-" + envelopeId +
                              "',(SELECT coalesce(max(seq),0)+1 FROM account_security_inbox),X'01',3,'','sender-user',"
                              "'client-" + envelopeId + "');"
                              "INSERT INTO account_inbound_attachment_descriptors(profile,transfer_id,account_envelope_id,"
                              "message_id,conversation_id,client_message_id,sender_user_id,sender_device_id,"
                              "reply_to_message_id,created_at,generation,application_metadata) VALUES('profile','" + id +
                              "','" + envelopeId + "','message-" + envelopeId + "','conv','client-" + envelopeId +
                              "','sender-user','sender-device',NULL,'2024-03-01T10:00:00.000000Z',7,CAST('in' AS BLOB));"),
              SQLITE_OK);
    return download;
}

std::vector<std::uint8_t> AttachmentServiceTest::encryptedChunk(const Download& download, std::uint32_t index) {
    const std::uint64_t offset = std::uint64_t{index} * kChunkBytes;
    // With 2 * kChunkBytes + 5 bytes, index 2 leaves 5. The index must be below the chunk count,
    // as an offset past the end would wrap the unsigned subtraction.
    const std::uint64_t length = std::min<std::uint64_t>(kChunkBytes, download.plaintext.size() - offset);
    const std::span<const std::uint8_t> plaintext(download.plaintext.data() + offset, length);
    const AttachmentCryptoBytesResult encrypted = encryptor.encryptChunk(download.senderRecord.bytes(), index, plaintext);
    EXPECT_EQ(encrypted.status, numberOf(AttachmentChunkEncryptStatus::kEncrypted));
    return std::vector<std::uint8_t>(encrypted.bytes.bytes().begin(), encrypted.bytes.bytes().end());
}

bool AttachmentServiceTest::downloadAll(const Download& download) {
    for (;;) {
        // resumeNext picks the transfer, and its id is not compared with the download passed in,
        // so no other download may be due while this runs.
        const AttachmentDownloadStepResult step = downloads.resumeNext();
        if (step.status == AttachmentDownloadStepStatus::kAllDownloaded) return true;
        if (step.status != AttachmentDownloadStepStatus::kChunkDue || !step.download) return false;
        const std::vector<std::uint8_t> body = encryptedChunk(download, step.download->chunkIndex);
        const AttachmentInboundResult stored = downloads.storeDownloadedChunk(
            *step.download, numberOf(AttachmentFetchOutcome::kReceived), body, {});
        if (stored.status != AttachmentInboundStatus::kChunkStored) return false;
    }
}

}  // namespace vesk::runtime::testing
