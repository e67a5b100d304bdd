// The binary outbox record: the version written for each kind and extra, round trips, the
// older layouts (fixtures written independently from the layout description) and damaged bytes.
#include "outbound_test_records.h"
#include "runtime/support/hex_fixture.h"
#include "runtime/support/sensitive_bytes_copy.h"

#include "account/account_outbound_rules.h"
#include "account/account_outbox_record_codec.h"
#include "crypto/base64.h"
#include "crypto/byte_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using outbound::accept;
using outbound::attachmentDescriptor;
using outbound::attachmentIntent;
using outbound::createdRecord;
using outbound::dispatch;
using outbound::editIntent;
using outbound::kNotificationEnvelope;
using outbound::kRecipientUserId;
using outbound::prepare;
using outbound::revokeIntent;
using outbound::rewriteSubmission;
using outbound::textIntent;
using Bytes = std::vector<std::uint8_t>;

// Reads the leading eight bytes as the layout number. Shorter input gives 0 and is not read past
// its end. The versions expected from the writer here start at 4, so a refused, empty encoding
// can't match one of them.
std::uint64_t versionOf(const Bytes& bytes) {
    return bytes.size() < 8 ? 0 : crypto::byte_order::getU64(bytes.data());
}

Bytes recordFixture(const char* name) { return hexFixture(std::string("account/fixtures/") + name); }

// The envelope handed to prepare is what selects the envelope layouts: a text moves from version 4
// to 7, an attachment from 5 to 8.
AccountOutboundRecord preparedWithEnvelope(AccountOutboundIntent intent) {
    AccountOutboundRecord record = createdRecord(std::move(intent));
    prepare(record, kNotificationEnvelope);
    return record;
}

// Changes its own copy, so the caller's record keeps its count. One failure selects a layout six
// above that of the same record without failures: 4 becomes 10, 5 becomes 11, 6 becomes 12, 7
// becomes 13 and 8 becomes 14.
AccountOutboundRecord failedOnce(AccountOutboundRecord record) {
    record.failureCount = 1;
    return record;
}

// The two rows built on this helper are the only ones in the round-trip table that carry an
// acceptance, so they alone reach the acceptance comparison. Acceptance doesn't change the layout:
// the edit stays at version 6.
AccountOutboundRecord acceptedEdit() {
    AccountOutboundRecord record = createdRecord(editIntent());
    prepare(record);
    dispatch(record, 12);
    accept(record);
    return record;
}

// Each row is built, encoded, checked for its version, decoded, compared and encoded again. The
// final byte comparison also covers stored fields that the named checks leave out, because a field
// lost in decoding would change the second encoding.
TEST(AccountOutboxRecordCodec, VersionWrittenForEachKindAndRoundTrip) {
    const struct {
        const char* name;
        std::function<AccountOutboundRecord()> make;
        std::uint64_t version;
    } cases[] = {
        {"text", [] { return createdRecord(textIntent()); }, 4},
        {"attachment", [] { return createdRecord(attachmentIntent()); }, 5},
        {"edit", [] { return createdRecord(editIntent()); }, 6},
        {"revoke", [] { return createdRecord(revokeIntent()); }, 6},
        {"accepted edit", acceptedEdit, 6},
        {"text with envelope", [] { return preparedWithEnvelope(textIntent()); }, 7},
        {"attachment with envelope", [] { return preparedWithEnvelope(attachmentIntent()); }, 8},
        {"text failed once", [] { return failedOnce(createdRecord(textIntent())); }, 10},
        {"attachment failed once", [] { return failedOnce(createdRecord(attachmentIntent())); }, 11},
        {"edit failed once", [] { return failedOnce(acceptedEdit()); }, 12},
        {"text with envelope failed once", [] { return failedOnce(preparedWithEnvelope(textIntent())); }, 13},
        {"attachment with envelope failed once",
         [] { return failedOnce(preparedWithEnvelope(attachmentIntent())); }, 14},
        {"text prepared without envelope, relation revision",
         [] {
             AccountOutboundRecord r = createdRecord(textIntent());
             // The top bit is set and all eight bytes differ, so a value squeezed through a signed
             // range or read in the wrong byte order would not come back the same. A relation
             // revision alone keeps the text in version 4.
             r.intent.relationRevision = 0xfedcba9876543210ull;
             prepare(r);
             return r;
         },
         4},
    };
    for (const auto& c : cases) {
        const AccountOutboundRecord record = c.make();
        const Bytes encoded = bytesOf(encodeOutboxRecord(record));
        // Empty output is how the encoder reports a refused record, so the row stops here rather
        // than decoding nothing.
        ASSERT_FALSE(encoded.empty()) << c.name;
        EXPECT_EQ(versionOf(encoded), c.version) << c.name;

        AccountOutboundRecord decoded;
        ASSERT_TRUE(decodeOutboxRecord(encoded, decoded)) << c.name;
        EXPECT_TRUE(sameOutboundSubmission(decoded, record)) << c.name;
        EXPECT_EQ(decoded.failureCount, record.failureCount) << c.name;
        EXPECT_EQ(decoded.prepared.has_value(), record.prepared.has_value()) << c.name;
        if (record.prepared) {
            EXPECT_EQ(decoded.prepared->submissionJson, record.prepared->submissionJson) << c.name;
            EXPECT_EQ(decoded.prepared->notificationEnvelope, record.prepared->notificationEnvelope) << c.name;
        }
        // This has to be an assertion that ends the test, because the next block dereferences the
        // decoded acceptance whenever the source record has one.
        ASSERT_EQ(decoded.acceptance.has_value(), record.acceptance.has_value()) << c.name;
        if (record.acceptance) {
            EXPECT_TRUE(sameOutboundAcceptance(*decoded.acceptance, *record.acceptance)) << c.name;
        }
        // The encoding is a function of the record: the decoded record encodes to the same bytes.
        EXPECT_EQ(bytesOf(encodeOutboxRecord(decoded)), encoded) << c.name;
    }
}

// Each record has one byte string: a layout with the notification envelope is read only with a
// prepared part whose envelope is not empty, which is the only way the writer takes that layout.
TEST(AccountOutboxRecordCodec, EnvelopeLayoutWithoutAnEnvelopeIsRefused) {
    // Replaces only the eight version bytes and leaves the rest as written, so a test can present
    // one layout's body under another layout's number.
    const auto withVersion = [](Bytes bytes, std::uint64_t version) {
        crypto::byte_order::putU64(bytes.data(), version);
        return bytes;
    };
    // Prepared without an envelope (version 4): the same bytes under version 7 add an empty text.
    AccountOutboundRecord prepared = createdRecord(textIntent());
    prepare(prepared);
    const Bytes text = bytesOf(encodeOutboxRecord(prepared));
    ASSERT_EQ(versionOf(text), 4u);
    const std::size_t tail = 8;  // the acceptance flag follows the envelope
    // The inserted eight zero bytes are the length of an empty string. If the version 4 record has
    // N bytes, the result has N + 8: the empty envelope starts at N - 8 and the acceptance flag
    // moves to N.
    Bytes emptyEnvelope = withVersion(text, 7);
    const Bytes zero(8, 0);
    emptyEnvelope.insert(emptyEnvelope.end() - static_cast<std::ptrdiff_t>(tail), zero.begin(), zero.end());
    AccountOutboundRecord out;
    EXPECT_FALSE(decodeOutboxRecord(emptyEnvelope, out));
    AccountOutboundRecord four;
    // Control for the refusal above: the untouched bytes decode under version 4, so the base
    // record itself is not what was rejected.
    ASSERT_TRUE(decodeOutboxRecord(text, four));

    // Without a prepared part the envelope layouts read exactly what version 4 or 5 does.
    const Bytes created = bytesOf(encodeOutboxRecord(createdRecord(textIntent())));
    ASSERT_EQ(versionOf(created), 4u);
    EXPECT_FALSE(decodeOutboxRecord(withVersion(created, 7), out));
    EXPECT_FALSE(decodeOutboxRecord(withVersion(created, 13), out));
    const Bytes attachment = bytesOf(encodeOutboxRecord(createdRecord(attachmentIntent())));
    ASSERT_EQ(versionOf(attachment), 5u);
    EXPECT_FALSE(decodeOutboxRecord(withVersion(attachment, 8), out));

    // What the writer gives the envelope layouts still reads, and writes back to the same bytes.
    for (AccountOutboundRecord record : {preparedWithEnvelope(textIntent()), preparedWithEnvelope(attachmentIntent()),
                                         failedOnce(preparedWithEnvelope(textIntent()))}) {
        // The third record has both an envelope and a failure count, which brings version 13 into
        // this check beside 7 and 8.
        const Bytes bytes = bytesOf(encodeOutboxRecord(record));
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(decodeOutboxRecord(bytes, out));
        EXPECT_EQ(bytesOf(encodeOutboxRecord(out)), bytes);
    }
}

TEST(AccountOutboxRecordCodec, OlderTextLayoutsRead) {
    // Both fixtures describe the same logical record, so one set of expectations serves the two
    // layouts. Reading an old layout must fill whatever it lacks with a fixed value, such as
    // relation revision 0.
    for (const char* name : {"outbox_record_v1.hex", "outbox_record_v2.hex"}) {
        const Bytes bytes = recordFixture(name);
        AccountOutboundRecord record;
        ASSERT_TRUE(decodeOutboxRecord(bytes, record)) << name;
        EXPECT_EQ(record.intent.kind, "text") << name;
        EXPECT_EQ(record.intent.relationRevision, 0u) << name;
        EXPECT_EQ(std::string(record.intent.body.bytes().begin(), record.intent.body.bytes().end()), "hello");
        EXPECT_EQ(record.state, AccountOutboxState::prepared) << name;
        EXPECT_EQ(record.revision, 2) << name;
        EXPECT_EQ(record.attempt, 2) << name;
        EXPECT_EQ(record.attemptGeneration, 11) << name;
        // Ends the test before the lines below dereference the prepared part.
        ASSERT_TRUE(record.prepared.has_value()) << name;
        // Version 1 has no logical recipient of its own: it is the intent's recipient.
        EXPECT_EQ(record.prepared->logicalRecipientUserId, kRecipientUserId) << name;
        EXPECT_EQ(record.prepared->peerTrustRevision, 4) << name;
        EXPECT_EQ(record.prepared->recipientKey.generation, 5) << name;
        // The missing envelope must read as empty. It also decides the rewrite below: with an
        // envelope the record would go to version 7 instead of 4.
        EXPECT_TRUE(record.prepared->notificationEnvelope.empty()) << name;
        // Written again, the record takes the current text layout.
        EXPECT_EQ(versionOf(bytesOf(encodeOutboxRecord(record))), 4u) << name;
    }
}

TEST(AccountOutboxRecordCodec, OlderAttachmentLayoutReads) {
    AccountOutboundRecord record;
    ASSERT_TRUE(decodeOutboxRecord(recordFixture("outbox_record_v3.hex"), record));
    EXPECT_EQ(record.intent.kind, "attachment");
    EXPECT_EQ(record.intent.relationRevision, 0u);
    // An attachment carries its content in the descriptor, so the text body stays empty while the
    // 80 descriptor bytes are kept.
    EXPECT_TRUE(record.intent.body.empty());
    EXPECT_EQ(record.intent.attachmentDescriptor.size(), 80u);
    EXPECT_EQ(record.state, AccountOutboxState::created);
    EXPECT_FALSE(record.prepared.has_value());
    // Old layouts are read but not written back: the version 3 attachment is upgraded to 5 the
    // next time it is encoded.
    EXPECT_EQ(versionOf(bytesOf(encodeOutboxRecord(record))), 5u);
}

TEST(AccountOutboxRecordCodec, LargeAttachmentRecord) {
    AccountOutboundRecord record = createdRecord(attachmentIntent());
    record.intent.attachmentDescriptor = attachmentDescriptor(16384);
    prepare(record);
    // Base64 turns each started group of 3 bytes into 4 characters, so 16603 bytes need 5535
    // groups and give 22140 characters. The two copies together add 44280 characters to the
    // record.
    record.prepared->senderCopy.ciphertext = crypto::base64Encode(Bytes(16603, 0x11));
    record.prepared->recipientCopy.ciphertext = crypto::base64Encode(Bytes(16603, 0x22));
    // The submission JSON includes the sealed copies, and these were replaced after prepare ran.
    // It has to be rewritten before the record is checked and encoded.
    rewriteSubmission(record);
    // Checked first because an invalid record encodes to nothing, which would make the size checks
    // below say little about a large one.
    ASSERT_TRUE(isValidOutboundRecord(record));
    const Bytes encoded = bytesOf(encodeOutboxRecord(record));
    // The lower bound shows that this record really goes beyond the compact size, and the upper
    // bound that it still fits the overall limit.
    EXPECT_GT(encoded.size(), kOutboxRecordCompactMax);
    EXPECT_LE(encoded.size(), kOutboxRecordMax);
    AccountOutboundRecord decoded;
    EXPECT_TRUE(decodeOutboxRecord(encoded, decoded));
}

TEST(AccountOutboxRecordCodec, RefusedRecordsAndBytes) {
    AccountOutboundRecord invalid = createdRecord(textIntent());
    // A text needs a body. The encoder applies the record rules before writing and answers a
    // broken record with empty output.
    invalid.intent.body = {};
    EXPECT_TRUE(encodeOutboxRecord(invalid).empty());
    AccountOutboundRecord noGeneration = preparedWithEnvelope(textIntent());
    // This record was never dispatched, so it has no attempt generation. Raising the attempt count
    // alone leaves the two in disagreement, and the encoder refuses the record.
    noGeneration.attempt = 1;
    EXPECT_TRUE(encodeOutboxRecord(noGeneration).empty());

    // A created text record ends with: state | prepared flag | acceptance flag.
    const Bytes text = bytesOf(encodeOutboxRecord(createdRecord(textIntent())));
    // The failure count is the last eight bytes of this layout, after the acceptance flag. The
    // cases below patch it in place or cut it out from there.
    const Bytes failed = bytesOf(encodeOutboxRecord(failedOnce(createdRecord(textIntent()))));
    const Bytes edit = bytesOf(encodeOutboxRecord(createdRecord(editIntent())));
    // The offset counts back from the end to the first byte of the field: 8 is the acceptance
    // flag, 16 the prepared flag, 24 the state and 48 the revision. Passing the full size reaches
    // the version at offset 0, and size minus 8 reaches the first string length at offset 8.
    const auto patchU64 = [](Bytes bytes, std::size_t fromEnd, std::uint64_t value) {
        crypto::byte_order::putU64(bytes.data() + bytes.size() - fromEnd, value);
        return bytes;
    };
    // Overwrites the first match in place, so both views must have the same length. The search
    // text includes the eight length bytes, which ties the match to a stored string of length 4.
    // The explicit count of 12 is needed because the literal begins with NUL bytes.
    const auto replaced = [](Bytes bytes, std::string_view from, std::string_view to) {
        const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
        EXPECT_NE(at, bytes.end());
        if (at != bytes.end()) std::copy(to.begin(), to.end(), at);
        return bytes;
    };
    Bytes trailing = text;
    trailing.push_back(0);
    // Each row damages one thing in a record that otherwise decodes. The huge string length also
    // tests the bounds arithmetic: after the version and the length the reader stands at offset
    // 16, and adding 0xffffffffffffffff to that in 64 bits wraps to 15, which would look like a
    // position inside the buffer. The revision 0x8000000000000001 would turn negative as a signed
    // value.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", Bytes{}},
        {"version 0", patchU64(text, text.size(), 0)},
        {"version 16", patchU64(text, text.size(), 16)},
        {"one byte short", Bytes(text.begin(), text.end() - 1)},
        {"one byte left over", trailing},
        {"acceptance flag 2", patchU64(text, 8, 2)},
        {"prepared flag 2", patchU64(text, 16, 2)},
        {"prepared flag without a prepared part", patchU64(text, 16, 1)},
        {"state 6", patchU64(text, 24, 6)},
        {"state 0", patchU64(text, 24, 0)},
        {"revision above the signed range", patchU64(text, 48, 0x8000000000000001ull)},
        {"failure count 0 in version 10", patchU64(failed, 8, 0)},
        {"failure count in version 4", [&] {
             // The version stays 4, whose layout ends at the acceptance flag, so the appended
             // count is eight bytes left over.
             Bytes b = text;
             b.insert(b.end(), failed.end() - 8, failed.end());
             return b;
         }()},
        {"mutation layout naming a text",
         replaced(edit, std::string_view("\0\0\0\0\0\0\0\x04" "edit", 12),
                  std::string_view("\0\0\0\0\0\0\0\x04" "text", 12))},
        {"string length past the end", patchU64(text, text.size() - 8, 0xffffffffffffffffull)},
        {"more than 131072 bytes", Bytes(kOutboxRecordMax + 1, 0)},
    };
    for (const auto& c : cases) {
        // Starts from a filled record, so that an identifier or prepared part left behind by a
        // failed decode would show.
        AccountOutboundRecord out = preparedWithEnvelope(textIntent());
        EXPECT_FALSE(decodeOutboxRecord(c.bytes, out)) << c.name;
        // The caller's record is reset even on failure.
        EXPECT_TRUE(out.outboxId.empty()) << c.name;
        EXPECT_FALSE(out.prepared.has_value()) << c.name;
        // The reset gives a default record, whose kind is text and not an empty string.
        EXPECT_EQ(out.intent.kind, "text") << c.name;
    }
}

}  // namespace
}  // namespace vesk::runtime::testing
