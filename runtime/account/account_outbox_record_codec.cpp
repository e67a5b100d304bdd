/*
 * Writes an outbox record as one versioned byte string and reads it back. The encoder validates
 * the record, picks the version from its content and runs writeOutboxRecord twice, first to count
 * and then to write. The decoder derives the same Layout from the stored version, reads the fields
 * in the same order and validates the result. Writer and reader functions must stay mirror images,
 * with the Layout predicates deciding on both sides which optional fields exist. Versions 1 to 3
 * are read but no longer chosen for writing, so such a record is written back as version 4 or
 * higher.
 */
#include "account/account_outbox_record_codec.h"

#include "account/account_outbound_rules.h"
#include "core/enum_number.h"
#include "crypto/byte_order.h"

#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {
namespace {

// The writer adds up its version: a base for the kind, 3 more with a notification envelope, 6 more
// with a failure count. An attachment with both gets 5 + 3 + 6 = 14, and no two combinations share
// a number. 9 and 15 would be a mutation with an envelope, which validation refuses.
constexpr std::uint64_t kTextBase = 4;
constexpr std::uint64_t kAttachmentBase = 5;
constexpr std::uint64_t kMutationBase = 6;
constexpr std::uint64_t kWithEnvelope = 3;
constexpr std::uint64_t kWithFailureCount = 6;
constexpr std::uint64_t kFirstFailureCountVersion = 10;
// Upper limits for numbers read into signed fields, so that the cast cannot make them negative.
constexpr std::uint64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::uint64_t kMaxRecordNumber = std::numeric_limits<std::int64_t>::max();

// What a layout carries.
struct Layout {
    std::uint64_t version;
    // The version without the offset for the failure count, so the predicates below need to know 1
    // to 9 alone: version 14 has number 8.
    std::uint64_t number;

    // The attachment layouts: 3 has no relation revision, 5 adds it, and 8 adds the notification
    // envelope too.
    bool descriptor() const { return number == 3 || number == 5 || number == 8; }
    bool mutation() const { return number == 6 || number == 9; }
    bool relationRevision() const { return number >= 4; }
    bool logicalRecipient() const { return number >= 2; }
    bool notificationEnvelope() const { return number >= 7; }
    bool failureCount() const { return version >= kFirstFailureCountVersion; }
};

Layout layoutOf(std::uint64_t version) {
    return Layout{version, version < kFirstFailureCountVersion ? version : version - kWithFailureCount};
}

// The choice depends on the record's content alone, so a record has one encoding. An envelope that
// is present but empty counts as none.
std::uint64_t versionFor(const AccountOutboundRecord& record) {
    const std::string_view kind = record.intent.kind;
    std::uint64_t version = kind == kOutboundKindAttachment ? kAttachmentBase
                            : isOutboundMutationKind(kind)  ? kMutationBase
                                                            : kTextBase;
    if (record.prepared && !record.prepared->notificationEnvelope.empty()) version += kWithEnvelope;
    if (record.failureCount != 0) version += kWithFailureCount;
    return version;
}

// Counts first (no output), then writes into a buffer reserved to the exact size, so the buffer
// never reallocates and leaves no unwiped copy of the body or the descriptor behind.
class RecordWriter {
public:
    explicit RecordWriter(std::vector<std::uint8_t>* out) : out_(out) {}

    void u64(std::uint64_t value) {
        std::uint8_t bytes[8];
        crypto::byte_order::putU64(bytes, value);
        raw(std::span<const std::uint8_t>(bytes, 8));
    }
    // A variable field is its length in 8 bytes and then its content: a 36-character id takes 44
    // bytes.
    void bytes(std::span<const std::uint8_t> value) {
        u64(value.size());
        raw(value);
    }
    void text(std::string_view value) {
        bytes(std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
    }
    // The size grows with or without an output, so the counting pass and the writing pass agree.
    // No length is written here, so the reader must know it by other means.
    void raw(std::span<const std::uint8_t> value) {
        size_ += value.size();
        if (out_ != nullptr) out_->insert(out_->end(), value.begin(), value.end());
    }
    std::size_t size() const { return size_; }

private:
    // Borrowed, not owned; null makes the writer count without storing.
    std::vector<std::uint8_t>* out_;
    std::size_t size_ = 0;
};

void writeArtifact(RecordWriter& w, const AccountArtifact& artifact) {
    w.u64(artifact.generation);
    w.text(artifact.header);
    w.text(artifact.ciphertext);
    w.text(artifact.nonce);
}

// The two keys go out without a length. That works because validation has fixed both at
// kAccountPublicKeyBytes, the number readKey takes.
void writeRecordKey(RecordWriter& w, const AccountSecurityKey& key) {
    w.u64(static_cast<std::uint64_t>(key.generation));
    w.u64(static_cast<std::uint64_t>(key.state));
    w.raw(key.encryptionKey.bytes());
    w.raw(key.signingKey.bytes());
}

// The record must be valid: every signed number written here is then non-negative.
void writeOutboxRecord(RecordWriter& w, const AccountOutboundRecord& r, const Layout layout) {
    const AccountOutboundIntent& intent = r.intent;
    w.u64(layout.version);
    // The order of these lists is part of the stored format, and readRecord repeats it. Moving a
    // field would make existing records unreadable or, between two texts, swap their values.
    for (const std::string_view text : {std::string_view(intent.submissionId), std::string_view(intent.chatId),
                                        std::string_view(intent.senderUserId),
                                        std::string_view(intent.senderSecurityAccountId),
                                        std::string_view(intent.senderDeviceId),
                                        std::string_view(intent.recipientUserId),
                                        std::string_view(intent.recipientSecurityAccountId)}) {
        w.text(text);
    }
    w.bytes(intent.body.bytes());
    for (const std::string_view text : {std::string_view(intent.replyToMessageId), std::string_view(r.outboxId),
                                        std::string_view(r.messageId), std::string_view(r.clientId),
                                        std::string_view(r.failureCode)}) {
        w.text(text);
    }
    if (layout.descriptor()) w.bytes(intent.attachmentDescriptor.bytes());
    // The kind is stored for mutations alone, because their version does not tell an edit from a
    // revoke; text and attachment follow from the version.
    if (layout.mutation()) {
        w.text(intent.kind);
        w.text(intent.targetMessageId);
        w.u64(static_cast<std::uint64_t>(intent.expectedRevision));
    }
    if (layout.relationRevision()) w.u64(intent.relationRevision);
    w.u64(static_cast<std::uint64_t>(r.revision));
    w.u64(static_cast<std::uint64_t>(r.attempt));
    w.u64(static_cast<std::uint64_t>(r.attemptGeneration));
    w.u64(static_cast<std::uint64_t>(r.state));

    // A 0 or 1 comes before each optional part and tells the reader whether to expect it.
    w.u64(r.prepared ? 1 : 0);
    if (r.prepared) {
        const AccountOutboundPrepared& p = *r.prepared;
        w.u64(static_cast<std::uint64_t>(p.senderSigningGeneration));
        writeArtifact(w, p.senderCopy);
        writeArtifact(w, p.recipientCopy);
        writeRecordKey(w, p.recipientKey);
        writeRecordKey(w, p.senderKey);
        w.u64(static_cast<std::uint64_t>(p.peerTrustRevision));
        w.text(p.submissionJson);
        // Holds for every version that versionFor chooses, as those start at 4; the test mirrors
        // readPrepared, which also meets number 1.
        if (layout.logicalRecipient()) w.text(p.logicalRecipientUserId);
        if (layout.notificationEnvelope()) w.text(p.notificationEnvelope);
    }

    w.u64(r.acceptance ? 1 : 0);
    if (r.acceptance) {
        const AccountOutboundAcceptance& a = *r.acceptance;
        for (const std::string_view text : {std::string_view(a.messageId), std::string_view(a.clientMessageId),
                                            std::string_view(a.chatId), std::string_view(a.senderAccountEnvelopeId),
                                            std::string_view(a.recipientAccountEnvelopeId),
                                            std::string_view(a.createdAt), std::string_view(a.status)}) {
            w.text(text);
        }
        // Other kinds need no field for this, since validation fixes their acceptance revision at
        // 0.
        if (layout.mutation()) w.u64(static_cast<std::uint64_t>(a.revision));
    }
    // Stands at the very end, so a version from 10 on is its base layout with 8 bytes appended.
    if (layout.failureCount()) w.u64(static_cast<std::uint64_t>(r.failureCount));
}

// Every read needs its full length in what is left; a short read fails the whole record.
class RecordReader {
public:
    explicit RecordReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // On a short read both the output and the position stay as they were.
    bool u64(std::uint64_t& out) {
        if (left() < 8) return false;
        out = crypto::byte_order::getU64(bytes_.data() + at_);
        at_ += 8;
        return true;
    }
    // A value over the maximum has already been consumed and stored in `out`. Callers then give up
    // the whole record, so nothing is rewound.
    bool u64(std::uint64_t& out, std::uint64_t maximum) { return u64(out) && out <= maximum; }
    template <typename Signed>
    bool number(Signed& out, std::uint64_t maximum) {
        std::uint64_t value = 0;
        if (!u64(value, maximum)) return false;
        out = static_cast<Signed>(value);
        return true;
    }
    bool flag(bool& out) {
        std::uint64_t value = 0;
        // Values other than 0 and 1 are refused, so a flag has one byte form for each meaning.
        if (!u64(value, 1)) return false;
        out = value == 1;
        return true;
    }
    bool text(std::string& out) {
        std::span<const std::uint8_t> field;
        if (!lengthPrefixed(field)) return false;
        out.assign(reinterpret_cast<const char*>(field.data()), field.size());
        return true;
    }
    bool bytes(SensitiveBytes& out) {
        std::span<const std::uint8_t> field;
        if (!lengthPrefixed(field)) return false;
        out.replace(std::vector<std::uint8_t>(field.begin(), field.end()));
        return true;
    }
    // For fields of fixed length, whose size comes from the caller and not from the data.
    bool raw(SensitiveBytes& out, std::size_t length) {
        if (left() < length) return false;
        out.replace(std::vector<std::uint8_t>(bytes_.begin() + at_, bytes_.begin() + at_ + length));
        at_ += length;
        return true;
    }
    bool finished() const { return at_ == bytes_.size(); }

private:
    // Cannot wrap, because the position moves forward only after a check against what is left.
    std::size_t left() const { return bytes_.size() - at_; }
    bool lengthPrefixed(std::span<const std::uint8_t>& out) {
        std::uint64_t length = 0;
        // The length is compared with the remaining bytes instead of being added to the position,
        // where a huge value could overflow. Past this test it also fits size_t.
        if (!u64(length) || length > left()) return false;
        out = bytes_.subspan(at_, static_cast<std::size_t>(length));
        at_ += static_cast<std::size_t>(length);
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

bool readArtifact(RecordReader& in, AccountArtifact& artifact) {
    return in.number(artifact.generation, kInt32Max) && in.text(artifact.header) && in.text(artifact.ciphertext) &&
           in.text(artifact.nonce);
}

bool readKey(RecordReader& in, AccountSecurityKey& key) {
    std::uint64_t state = 0;
    if (!in.number(key.generation, kInt32Max) || !in.u64(state) ||
        (state != std::uint64_t{numberOf(AccountKeyState::accepted)} &&
         state != std::uint64_t{numberOf(AccountKeyState::confirmed)})) {
        return false;
    }
    key.state = static_cast<AccountKeyState>(state);
    return in.raw(key.encryptionKey, kAccountPublicKeyBytes) && in.raw(key.signingKey, kAccountPublicKeyBytes);
}

bool readPrepared(RecordReader& in, const Layout layout, AccountOutboundRecord& r) {
    // The part is created before it is read, so a failure leaves it half filled. The record
    // belongs to decodeOutboxRecord, which then drops it.
    AccountOutboundPrepared& p = r.prepared.emplace();
    if (!in.number(p.senderSigningGeneration, kInt32Max) || !readArtifact(in, p.senderCopy) ||
        !readArtifact(in, p.recipientCopy) || !readKey(in, p.recipientKey) || !readKey(in, p.senderKey) ||
        !in.number(p.peerTrustRevision, kMaxRecordNumber) || !in.text(p.submissionJson)) {
        return false;
    }
    if (layout.logicalRecipient()) {
        if (!in.text(p.logicalRecipientUserId)) return false;
    } else {
        // Number 1 stores no logical recipient, so the intent's recipient user stands in. If that
        // is empty, validation refuses the record, as a prepared part must name a user.
        p.logicalRecipientUserId = r.intent.recipientUserId;
    }
    // The writer takes a layout with the envelope only for a non-empty one: an empty envelope
    // there would be a second byte string for the record the writer gives the layout without it.
    return !layout.notificationEnvelope() || (in.text(p.notificationEnvelope) && !p.notificationEnvelope.empty());
}

bool readAcceptance(RecordReader& in, const Layout layout, AccountOutboundAcceptance& a) {
    for (std::string* text : {&a.messageId, &a.clientMessageId, &a.chatId, &a.senderAccountEnvelopeId,
                              &a.recipientAccountEnvelopeId, &a.createdAt, &a.status}) {
        if (!in.text(*text)) return false;
    }
    // In the other layouts the revision keeps its initial value, which validation then compares
    // with 0.
    return !layout.mutation() || in.number(a.revision, kInt32Max);
}

bool readRecord(RecordReader& in, const Layout layout, AccountOutboundRecord& r) {
    AccountOutboundIntent& intent = r.intent;
    for (std::string* text : {&intent.submissionId, &intent.chatId, &intent.senderUserId,
                              &intent.senderSecurityAccountId, &intent.senderDeviceId, &intent.recipientUserId,
                              &intent.recipientSecurityAccountId}) {
        if (!in.text(*text)) return false;
    }
    if (!in.bytes(intent.body)) return false;
    for (std::string* text : {&intent.replyToMessageId, &r.outboxId, &r.messageId, &r.clientId, &r.failureCode}) {
        if (!in.text(*text)) return false;
    }
    // The version decides the kind: text unless a descriptor or a mutation follows. No layout has
    // both.
    intent.kind = std::string(kOutboundKindText);
    if (layout.descriptor()) {
        if (!in.bytes(intent.attachmentDescriptor)) return false;
        intent.kind = std::string(kOutboundKindAttachment);
    }
    if (layout.mutation()) {
        if (!in.text(intent.kind) || !isOutboundMutationKind(intent.kind) || !in.text(intent.targetMessageId) ||
            !in.number(intent.expectedRevision, kInt32Max)) {
            return false;
        }
    }
    // The full unsigned range is allowed here, unlike for the signed numbers below. Numbers 1 to 3
    // leave the field at its initial value.
    if (layout.relationRevision() && !in.u64(intent.relationRevision)) return false;
    if (!in.number(r.revision, kMaxRecordNumber) || !in.number(r.attempt, kMaxRecordNumber) ||
        !in.number(r.attemptGeneration, kMaxRecordNumber)) {
        return false;
    }
    std::uint64_t state = 0;
    if (!in.u64(state) || state < std::uint64_t{numberOf(AccountOutboxState::created)} ||
        state > std::uint64_t{numberOf(AccountOutboxState::accepted)}) {
        return false;
    }
    r.state = static_cast<AccountOutboxState>(state);

    bool hasPrepared = false;
    // The intent has to be read by now, because readPrepared may copy the recipient user from it.
    if (!in.flag(hasPrepared) || (hasPrepared && !readPrepared(in, layout, r))) return false;
    bool hasAcceptance = false;
    if (!in.flag(hasAcceptance) || (hasAcceptance && !readAcceptance(in, layout, r.acceptance.emplace()))) {
        return false;
    }
    // A layout with the envelope holds a prepared part (readPrepared checks the envelope itself).
    if (layout.notificationEnvelope() && !hasPrepared) return false;
    // The writer picks these layouts for a non-zero count alone. A stored 0 would be a second byte
    // string for a record that has a shorter one, so it is refused.
    if (layout.failureCount() && (!in.number(r.failureCount, kMaxRecordNumber) || r.failureCount == 0)) return false;
    // Bytes left over after the last field make the record invalid.
    return in.finished();
}

}  // namespace

SensitiveBytes encodeOutboxRecord(const AccountOutboundRecord& record) {
    // Validation has to come first: the writer's casts of signed numbers and its keys without a
    // length depend on it. An empty result is the one sign of failure, here and for a record over
    // its size bound.
    if (!isValidOutboundRecord(record)) return {};
    const Layout layout = layoutOf(versionFor(record));
    RecordWriter counter(nullptr);
    writeOutboxRecord(counter, record, layout);
    // Attachments get the larger bound because of their descriptor; text, edit and revoke share
    // the compact one.
    const std::size_t bound =
        record.intent.kind == kOutboundKindAttachment ? kOutboxRecordMax : kOutboxRecordCompactMax;
    if (counter.size() > bound) return {};

    std::vector<std::uint8_t> bytes;
    bytes.reserve(counter.size());
    RecordWriter writer(&bytes);
    writeOutboxRecord(writer, record, layout);
    return SensitiveBytes(std::move(bytes));
}

bool decodeOutboxRecord(std::span<const std::uint8_t> bytes, AccountOutboundRecord& out) {
    // The output is reset before any check, so a failed call leaves an empty record and not the
    // caller's earlier one.
    out = AccountOutboundRecord{};
    if (bytes.empty() || bytes.size() > kOutboxRecordMax) return false;
    RecordReader in(bytes);
    std::uint64_t version = 0;
    if (!in.u64(version) || version < 1 || version > kOutboxRecordVersionMax) return false;
    const Layout layout = layoutOf(version);
    // Numbers 1 and 2 hold text records without a descriptor and are kept to the compact size.
    if (layout.number <= 2 && bytes.size() > kOutboxRecordCompactMax) return false;

    AccountOutboundRecord record;
    // Reading goes into a local record that is moved out after validation, so the caller does not
    // see a partly read one.
    if (!readRecord(in, layout, record) || !isValidOutboundRecord(record)) return false;
    out = std::move(record);
    return true;
}

}  // namespace vesk::runtime
