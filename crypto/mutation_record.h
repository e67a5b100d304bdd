// The "VESK-MUTATION-V1" record: an edit or a revoke of an earlier message. It travels inside a
// version-3 message container or bare, as the plaintext of a direct-message mutation.
//
// Layout, integers big-endian:
//   magic(16) | kind(1) | expected revision(4) | a(2) | b(2) | c(2) | t(4)
//   | conversation id(a) | message id(b) | mutation id(c) | replacement text(t)
// and the record is exactly 31 + a + b + c + t bytes.
#pragma once

#include "crypto/core.h"
#include "crypto/limits.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk::crypto {

inline constexpr std::string_view kMutationRecordMagic = "VESK-MUTATION-V1";
static_assert(kMutationRecordMagic.size() == 16);

enum MutationKind : std::int32_t {
    kMutationRevoke = 1,
    kMutationEdit = 2,
};

// Statuses of mutationRecordDecode.
enum MutationRecordStatus : std::int32_t {
    kMutationRecordOk = 1,
    kMutationRecordInvalidRequest = 2,
    kMutationRecordRefused = 3,
    kMutationRecordOutOfMemory = 4,
};

// A record's fields as borrowed spans into the bytes they were read from.
struct MutationRecordView {
    std::int32_t kind;
    std::uint32_t expectedRevision;
    CryptoByteSpan conversationId;
    CryptoByteSpan messageId;
    CryptoByteSpan mutationId;
    CryptoByteSpan text;  // empty for a revoke
};

// Kind 1 with revision 0; kind 2 with revision 1..2147483646.
bool mutationKindRevisionFit(std::int32_t kind, std::int64_t revision);

// Reads a record of exactly `record.length` bytes and applies the record's own field rules
// (ids of 1..256 bytes above 0x20 and not 0x7F; revoke: revision 0, no text; edit: revision
// 1..2147483646, text of 1..5000 bytes). The view borrows from `record`.
bool mutationRecordRead(CryptoByteSpan record, MutationRecordView* out);

// The exact encoded size of a record with these fields; false when a field is out of range.
bool mutationRecordSize(const MutationRecordView& fields, std::size_t* size);
// Writes the record; the output length must equal mutationRecordSize exactly.
bool mutationRecordWrite(const MutationRecordView& fields, CryptoOutSpan out);

struct MutationRecordDecodeRequest {
    const std::uint8_t* record;
    std::size_t recordLength;
    std::int32_t expectedKind;
    const char* expectedConversationId;
    const char* expectedMessageId;
    const char* expectedMutationId;
    std::int32_t expectedRevision;
};

// Heap texts are NUL-terminated copies; body is null for a revoke.
struct MutationRecordDecoded {
    std::int32_t status;
    std::int32_t kind;
    char* conversationId;
    char* messageId;
    char* mutationId;
    std::int32_t expectedRevision;
    std::uint8_t* body;
    std::size_t bodyLength;
};

// A bare record, checked against every expected field.
MutationRecordDecoded mutationRecordDecode(const MutationRecordDecodeRequest* request);
// Frees the id texts, wipes and frees the body, zeroes the record. Null is ignored.
void mutationRecordDecodedFree(MutationRecordDecoded* decoded);

}  // namespace vesk::crypto
