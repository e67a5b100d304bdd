// The bare "VESK-MUTATION-V1" record readers over arbitrary bytes. Properties: an accepted record
// has the size mutationRecordSize gives and mutationRecordWrite writes the same bytes back; its
// kind and revision fit; mutationRecordDecode, asked for exactly the fields read, accepts it with
// the same fields, and refuses it (all zero but the status) for a record mutationRecordRead refuses.
#include "crypto/mutation_record.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace vesk::crypto;

namespace {

std::string text(CryptoByteSpan span) { return std::string(reinterpret_cast<const char*>(span.data), span.length); }

void checkDecodeRefused(const MutationRecordDecoded& decoded) {
    FUZZ_CHECK(decoded.status != kMutationRecordOk);
    FUZZ_CHECK(decoded.kind == 0 && decoded.conversationId == nullptr && decoded.messageId == nullptr &&
               decoded.mutationId == nullptr && decoded.expectedRevision == 0 && decoded.body == nullptr &&
               decoded.bodyLength == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const CryptoByteSpan record{data, size};
    MutationRecordView view{};
    if (!mutationRecordRead(record, &view)) {
        // Asked for plausible fields, the checked reader refuses what the plain reader refused.
        const MutationRecordDecodeRequest request{data, size, kMutationEdit, "c", "m", "u", 1};
        MutationRecordDecoded decoded = mutationRecordDecode(&request);
        checkDecodeRefused(decoded);
        mutationRecordDecodedFree(&decoded);
        return 0;
    }
    FUZZ_CHECK(mutationKindRevisionFit(view.kind, view.expectedRevision));

    std::size_t length = 0;
    FUZZ_CHECK(mutationRecordSize(view, &length));
    FUZZ_CHECK(length == size);
    std::vector<std::uint8_t> again(length);
    FUZZ_CHECK(mutationRecordWrite(view, CryptoOutSpan{again.data(), again.size()}));
    FUZZ_CHECK(std::memcmp(again.data(), data, size) == 0);

    const std::string conversation = text(view.conversationId);
    const std::string message = text(view.messageId);
    const std::string mutation = text(view.mutationId);
    const MutationRecordDecodeRequest request{data,
                                              size,
                                              view.kind,
                                              conversation.c_str(),
                                              message.c_str(),
                                              mutation.c_str(),
                                              static_cast<std::int32_t>(view.expectedRevision)};
    MutationRecordDecoded decoded = mutationRecordDecode(&request);
    FUZZ_CHECK(decoded.status == kMutationRecordOk);
    FUZZ_CHECK(decoded.kind == view.kind);
    FUZZ_CHECK(static_cast<std::uint32_t>(decoded.expectedRevision) == view.expectedRevision);
    FUZZ_CHECK(conversation == decoded.conversationId && message == decoded.messageId &&
               mutation == decoded.mutationId);
    FUZZ_CHECK(decoded.bodyLength == view.text.length);
    FUZZ_CHECK((decoded.body == nullptr) == (view.text.length == 0));
    if (view.text.length > 0) FUZZ_CHECK(std::memcmp(decoded.body, view.text.data, view.text.length) == 0);
    mutationRecordDecodedFree(&decoded);
    return 0;
}
