// The outbox record codec over arbitrary bytes. Properties: a record that decodes is valid
// (isValidOutboundRecord) and encodes again; the written form reads back to a record that writes
// the same bytes (encode o decode is the identity on written bytes); when the input's version is
// 4 or above (a version the writer uses) the record writes back to exactly the input, so each record
// has one byte string, and it keeps its notification envelope. Versions 1..3 are older layouts
// that are read and written again in the current one. A failed read leaves the default record.
#include "account/account_outbound_rules.h"
#include "account/account_outbox_record_codec.h"
#include "crypto/byte_order.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

using namespace vesk::runtime;

namespace {

bool sameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    AccountOutboundRecord record;
    record.outboxId = "left over";
    if (!decodeOutboxRecord(bytes, record)) {
        FUZZ_CHECK(record.outboxId.empty() && !record.prepared && !record.acceptance);
        return 0;
    }
    FUZZ_CHECK(isValidOutboundRecord(record));
    const SensitiveBytes written = encodeOutboxRecord(record);
    FUZZ_CHECK(!written.empty());

    const std::uint64_t version = vesk::crypto::byte_order::getU64(data);
    if (version >= 4) FUZZ_CHECK(sameBytes(written.bytes(), bytes));

    AccountOutboundRecord again;
    FUZZ_CHECK(decodeOutboxRecord(written.bytes(), again));
    FUZZ_CHECK(sameOutboundSubmission(record, again));
    const SensitiveBytes rewritten = encodeOutboxRecord(again);
    FUZZ_CHECK(sameBytes(rewritten.bytes(), written.bytes()));
    return 0;
}
