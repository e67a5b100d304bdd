// The importer of received message bodies that announce an attachment
// ("vesk-attachment-descriptor-v1:" + Base64 of a "VAD1" descriptor). The first byte picks the
// body: odd, the prefix followed by the Base64 of the rest (so the descriptor decoder is reached
// with arbitrary bytes); even, the rest taken as the body text itself. Properties: a body without
// the prefix is an ordinary text and nothing else; a transfer comes exactly with an import; an
// imported transfer is a valid download in AwaitingDownload named "inbound-envelope:" + the
// envelope id, within every bound; importing the same body again gives the same transfer.
#include "attachment_runtime/attachment_descriptor_importer.h"
#include "core/enum_number.h"
#include "crypto/base64.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vesk::runtime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string body;
    if ((data[0] & 1) != 0) {
        body = std::string(kAttachmentDescriptorBodyPrefix) + vesk::crypto::base64Encode(data + 1, size - 1);
    } else {
        body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    AttachmentCryptoDescriptorImporter importer;
    const AttachmentDescriptorImportResult result = importer.importDescriptor("env", 7, body);
    const bool prefixed = body.starts_with(kAttachmentDescriptorBodyPrefix);
    FUZZ_CHECK(prefixed == (result.status != AttachmentDescriptorImportStatus::kNotDescriptor));
    FUZZ_CHECK(numberOf(result.status) <= numberOf(AttachmentDescriptorImportStatus::kFailed));
    FUZZ_CHECK(result.transfer.has_value() == (result.status == AttachmentDescriptorImportStatus::kImported));
    if (!result.transfer) {
        FUZZ_CHECK(result.applicationMetadata.empty());
        return 0;
    }
    const AttachmentTransfer& transfer = *result.transfer;
    FUZZ_CHECK(transfer.isValid());
    FUZZ_CHECK(transfer.transferId == "inbound-envelope:env" && transfer.generation == 7);
    FUZZ_CHECK(transfer.direction == kAttachmentInbound &&
               transfer.state == numberOf(AttachmentTransferState::AwaitingDownload));
    FUZZ_CHECK(transfer.attachmentId.has_value() && !transfer.opaqueCryptoRecord.empty() &&
               transfer.opaqueCryptoRecord.size() <= kAttachmentCryptoRecordMaxBytes);
    FUZZ_CHECK(result.applicationMetadata.size() <= kAttachmentMetadataMaxBytes);
    const AttachmentDescriptorImportResult again = importer.importDescriptor("env", 7, body);
    FUZZ_CHECK(again.status == result.status && again.transfer && *again.transfer == transfer &&
               again.applicationMetadata == result.applicationMetadata);
    return 0;
}
