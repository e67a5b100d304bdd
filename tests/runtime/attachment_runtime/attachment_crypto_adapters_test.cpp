// The attachment crypto ports over the real crypto core: size checks before the core, a sealed
// chunk opened through an imported descriptor, and the importer's reading of message bodies.
#include "attachment_runtime/attachment_crypto_adapters.h"
#include "attachment_runtime/attachment_descriptor_importer.h"
#include "core/enum_number.h"
#include "crypto/base64.h"
#include "crypto_engine/crypto_core_handle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::runtime {
namespace {

// Runs the attachment crypto adapters against the real core, following a file from sender to
// recipient. The creator makes an opaque record, the encryptor seals chunks with it and the
// exporter turns it into a descriptor that travels as base64 text behind a fixed prefix. The
// importer reads that text back into a transfer whose own record lets the decryptor open the
// chunks. The remaining tests cover input limits, refusals and malformed message bodies. Several
// results carry their status as a plain number, hence the numberOf calls in the comparisons.
class AttachmentCryptoAdapters : public ::testing::Test {
protected:
    // A "vesk-attachment-descriptor-v1:" body announcing a fresh file of `size` bytes.
    std::string descriptorBody(std::uint64_t size) {
        // The metadata bytes 1, 2, 3 are looked for again at the end of
        // ImporterReadsMessageBodies, so the two places must change together.
        const AttachmentMaterialResult material = creator.createMaterial(size, std::vector<std::uint8_t>{1, 2, 3});
        EXPECT_EQ(material.status, AttachmentMaterialStatus::kCreated);
        const AttachmentCryptoBytesResult descriptor = exporter.exportDescriptor(material.opaqueCryptoRecord.bytes());
        EXPECT_EQ(descriptor.status, numberOf(AttachmentDescriptorExportStatus::kExported));
        return std::string(kAttachmentDescriptorBodyPrefix) +
               crypto::base64Encode(descriptor.bytes.data(), descriptor.bytes.size());
    }

    // Declared before the adapters that hold its address. Members are destroyed in reverse order,
    // so the handle outlives them. The exporter and importer take no handle.
    CryptoCoreHandle handle;
    AttachmentCryptoMaterialCreator creator{&handle};
    AttachmentCryptoChunkEncryptor encryptor{&handle};
    AttachmentCryptoChunkDecryptor decryptor{&handle};
    AttachmentCryptoDescriptorExporter exporter;
    AttachmentCryptoDescriptorImporter importer;
};

TEST_F(AttachmentCryptoAdapters, SizeChecksAnswerBeforeTheCore) {
    // Metadata may be up to 16384 bytes long. This case sits on the limit and the next one is a
    // single byte over it.
    EXPECT_EQ(creator.createMaterial(100, std::vector<std::uint8_t>(16384, 1)).status,
              AttachmentMaterialStatus::kCreated);
    EXPECT_EQ(creator.createMaterial(100, std::vector<std::uint8_t>(16385, 1)).status,
              AttachmentMaterialStatus::kInvalid);
    // A file of zero bytes is refused, and so is a creator without a core handle, which answers
    // kInvalid instead of using the null pointer.
    EXPECT_EQ(creator.createMaterial(0, {}).status, AttachmentMaterialStatus::kInvalid);
    EXPECT_EQ(AttachmentCryptoMaterialCreator(nullptr).createMaterial(100, {}).status,
              AttachmentMaterialStatus::kInvalid);

    // A 100-byte file is a single chunk, so chunk 0 must be given exactly 100 bytes of plaintext.
    // The calls below each break one input and leave the others valid.
    const AttachmentMaterialResult material = creator.createMaterial(100, {});
    const std::vector<std::uint8_t> plaintext(100, 7);
    EXPECT_EQ(encryptor.encryptChunk(material.opaqueCryptoRecord.bytes(), 0, {}).status,
              numberOf(AttachmentChunkEncryptStatus::kFailed));
    EXPECT_EQ(encryptor.encryptChunk({}, 0, plaintext).status, numberOf(AttachmentChunkEncryptStatus::kFailed));
    EXPECT_EQ(decryptor.decryptChunk(material.opaqueCryptoRecord.bytes(), 0, {}).status,
              AttachmentChunkDecryptStatus::kFailed);
    EXPECT_EQ(exporter.exportDescriptor({}).status, numberOf(AttachmentDescriptorExportStatus::kFailed));
    // The core's refusals: a plaintext of another length than the plan's chunk, a reference that
    // is not one.
    EXPECT_EQ(encryptor.encryptChunk(material.opaqueCryptoRecord.bytes(), 0, std::vector<std::uint8_t>(99, 7)).status,
              numberOf(AttachmentChunkEncryptStatus::kFailed));
    // Eighty bytes that do not form a reference get a status of their own, whereas the empty
    // reference above gets the general kFailed.
    EXPECT_EQ(encryptor.encryptChunk(std::vector<std::uint8_t>(80, 1), 0, plaintext).status,
              numberOf(AttachmentChunkEncryptStatus::kReferenceMalformed));
}

TEST_F(AttachmentCryptoAdapters, ChunkSealedBySenderOpensThroughImportedDescriptor) {
    // One byte over a full chunk gives two chunks, the second holding a single byte. That keeps
    // the sealed data small, and 1 byte plus 29 of overhead gives the 30 checked below.
    const AttachmentMaterialResult material = creator.createMaterial(kAttachmentPlaintextChunkBytes + 1, {});
    ASSERT_EQ(material.status, AttachmentMaterialStatus::kCreated);
    EXPECT_EQ(material.chunkCount, 2U);
    const std::vector<std::uint8_t> last{0x42};
    // Only chunk 1 is sealed, and it is later opened without chunk 0, so chunks can be handled in
    // any order as long as the index matches.
    const AttachmentCryptoBytesResult sealed = encryptor.encryptChunk(material.opaqueCryptoRecord.bytes(), 1, last);
    ASSERT_EQ(sealed.status, numberOf(AttachmentChunkEncryptStatus::kEncrypted));
    EXPECT_EQ(sealed.bytes.size(), 30U);

    const AttachmentCryptoBytesResult descriptor = exporter.exportDescriptor(material.opaqueCryptoRecord.bytes());
    ASSERT_EQ(descriptor.status, numberOf(AttachmentDescriptorExportStatus::kExported));
    const AttachmentDescriptorImportResult imported = importer.importDescriptor(
        "env", 3,
        std::string(kAttachmentDescriptorBodyPrefix) + crypto::base64Encode(descriptor.bytes.data(), descriptor.bytes.size()));
    ASSERT_EQ(imported.status, AttachmentDescriptorImportStatus::kImported);
    ASSERT_TRUE(imported.transfer);
    // Binds to the record inside imported, so imported must stay alive and unchanged while
    // recipient is in use.
    const SensitiveBytes& recipient = imported.transfer->opaqueCryptoRecord;
    EXPECT_EQ(imported.transfer->attachmentId, material.attachmentId);

    // The recipient opens the chunk with the record made from the descriptor and never sees the
    // sender's own record.
    const AttachmentChunkDecryptResult opened = decryptor.decryptChunk(recipient.bytes(), 1, sealed.bytes.bytes());
    ASSERT_EQ(opened.status, AttachmentChunkDecryptStatus::kDecrypted);
    EXPECT_EQ(std::vector<std::uint8_t>(opened.plaintext.bytes().begin(), opened.plaintext.bytes().end()), last);

    std::vector<std::uint8_t> tampered(sealed.bytes.bytes().begin(), sealed.bytes.bytes().end());
    // Flipping one bit of the last byte is enough for the chunk to be rejected. The length stays
    // the same, so the refusal comes from authentication and not from a size check.
    tampered.back() ^= 1;
    EXPECT_EQ(decryptor.decryptChunk(recipient.bytes(), 1, tampered).status,
              AttachmentChunkDecryptStatus::kAuthenticationFailed);
    // The recipient's reference cannot seal or export.
    EXPECT_EQ(exporter.exportDescriptor(recipient.bytes()).status,
              numberOf(AttachmentDescriptorExportStatus::kNotSenderReference));
}

TEST_F(AttachmentCryptoAdapters, ImporterReadsMessageBodies) {
    const std::string good = descriptorBody(1000);
    const std::string prefix(kAttachmentDescriptorBodyPrefix);
    struct Case {
        const char* name;
        std::string envelopeId;
        std::uint64_t generation;
        std::string body;
        AttachmentDescriptorImportStatus status;
    };
    // Without the prefix at the very start a body is ordinary text and gives kNotDescriptor; once
    // the prefix is there, any fault gives kInvalid. In "AAB=" the last symbol B has the value 1,
    // or 000001 in bits. A group with one pad uses only the upper four of those bits, so the lower
    // two must be zero and here are 01. "AAAA" is valid base64, but its three zero bytes are no
    // descriptor. The "AA-A" case swaps the last four characters, so the length stays right and
    // only the symbol is wrong.
    const Case cases[] = {
        {"plain text", "env", 7, "hello there", AttachmentDescriptorImportStatus::kNotDescriptor},
        {"prefix not at the start", "env", 7, " " + good, AttachmentDescriptorImportStatus::kNotDescriptor},
        {"descriptor", "env", 7, good, AttachmentDescriptorImportStatus::kImported},
        {"empty envelope id", "", 7, good, AttachmentDescriptorImportStatus::kInvalid},
        {"generation 0", "env", 0, good, AttachmentDescriptorImportStatus::kInvalid},
        {"group of three pads", "env", 7, prefix + "A===", AttachmentDescriptorImportStatus::kInvalid},
        {"nothing after the prefix", "env", 7, prefix, AttachmentDescriptorImportStatus::kInvalid},
        {"stray bits in the last symbol", "env", 7, prefix + "AAB=", AttachmentDescriptorImportStatus::kInvalid},
        {"character outside the alphabet", "env", 7, good.substr(0, good.size() - 4) + "AA-A",
         AttachmentDescriptorImportStatus::kInvalid},
        {"not a descriptor", "env", 7, prefix + "AAAA", AttachmentDescriptorImportStatus::kInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AttachmentDescriptorImportResult result = importer.importDescriptor(c.envelopeId, c.generation, c.body);
        EXPECT_EQ(result.status, c.status);
        // A transfer is present only on success, so callers must check the status or the optional
        // before reading it.
        EXPECT_EQ(result.transfer.has_value(), c.status == AttachmentDescriptorImportStatus::kImported);
    }

    // Importing the same body twice must give equal transfers. The transfer id is built from the
    // envelope id, so "env-1" becomes "inbound-envelope:env-1" and a repeated import leads to the
    // same id instead of a new one.
    const AttachmentDescriptorImportResult first = importer.importDescriptor("env-1", 7, good);
    const AttachmentDescriptorImportResult second = importer.importDescriptor("env-1", 7, good);
    // Both optionals are dereferenced below, so the test has to stop here if either is empty.
    ASSERT_TRUE(first.transfer && second.transfer);
    EXPECT_EQ(first.transfer->transferId, "inbound-envelope:env-1");
    EXPECT_EQ(*first.transfer, *second.transfer);
    EXPECT_EQ(first.transfer->state, numberOf(AttachmentTransferState::AwaitingDownload));
    EXPECT_EQ(first.transfer->chunkCount, 1U);
    EXPECT_EQ(first.applicationMetadata, (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace vesk::runtime
