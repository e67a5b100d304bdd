/*
 * Converts a ratchet session state to and from its flat byte record and holds the rules both
 * directions enforce. Decoding reads the fixed head by offset, walks the variable part with a
 * bounds-checked Reader and validates the result last. Encoding validates while it measures, then
 * fills a buffer of exactly that size through a Writer. Decoding, measuring and writing take the
 * head texts from one shared visitor, so their order agrees. A rejected decode leaves an all-zero
 * state.
 */
#include "crypto/direct/session_state.h"

#include "crypto/byte_order.h"

#include <cstring>
#include <limits>

namespace vesk::crypto {
namespace {

constexpr std::uint8_t kFlagDhStepPending = 1;
constexpr std::uint8_t kFlagOneTimePrekey = 2;
// Both bits together give 3, so comparing a flags byte with this maximum rejects a record with an
// unknown bit set, such as 4.
constexpr std::uint8_t kFlagsMax = kFlagDhStepPending | kFlagOneTimePrekey;

// Length of a text shorter than 65,535 bytes, or SIZE_MAX when it is longer; 0 when absent.
std::size_t textLength(const char* text) {
    if (text == nullptr) return 0;
    // The scan stops one byte past the maximum, which is enough to tell that a text is too long
    // without looking for its end.
    const std::size_t length = strnlen(text, kDirectStateTextMax + 1);
    return length > kDirectStateTextMax ? std::numeric_limits<std::size_t>::max() : length;
}

// Absent passes but an empty text does not, because directTextPresent wants at least one
// character.
bool optionalTextValid(const char* text) { return text == nullptr || directTextPresent(text); }

// The texts of the record in order, as pointers into a state.
template <typename State, typename Text>
void forEachHeadText(State& s, Text&& visit) {
    // The order of these visits is the record's byte order. Adding or moving a text changes
    // reading, measuring and writing together, and records already stored would then be read
    // differently. oneTimePrekeyPublic is left out because it follows the optional prekey id.
    visit(s.localOwnerId);
    visit(s.localDeviceId);
    visit(s.localIdentityPublic);
    visit(s.localSignedPrekeyPublic);
    visit(s.sessionId);
    visit(s.rootKey);
    visit(s.ownRatchetPublic);
    visit(s.ownRatchetPrivate);
    visit(s.peerRatchetPublic);
    visit(s.sendChainKey);
    visit(s.receiveChainKey);
    visit(s.scheme);
    visit(s.createdMark);
    visit(s.touchedMark);
    visit(s.inactiveNote);
    visit(s.peer.peerOwnerId);
    visit(s.peer.peerDeviceId);
    visit(s.peer.peerIdentityPublic);
    visit(s.peer.peerSignedPrekeyPublic);
    visit(s.peer.peerSignedPrekeySignature);
}

bool oneTimePrekeyRule(const DirectSessionState& s) {
    const bool hasId = s.peer.oneTimePrekeyId != 0;
    switch (s.establishmentType) {
        case DirectEstablishmentType::kSignedPrekeyV1:
        case DirectEstablishmentType::kSignedPrekeyV2:
            return !hasId;
        case DirectEstablishmentType::kSignedPrekeyOneTimeV1:
            return hasId;
        // This type demands opposite things of the two sides: an initiator state with id 7 passes
        // and a responder state with id 7 fails; with id 0 the results swap.
        case DirectEstablishmentType::kSignedPrekeyV3:
            return s.role == DirectRole::kInitiator ? hasId : !hasId;
    }
    return false;
}

// Forward-only view of the variable part of a record. at_ never exceeds length_, which keeps
// length_ - at_ from wrapping round. A failed read may already have consumed the length prefix, so
// reading must stop there.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}

    bool atEnd() const { return at_ == length_; }
    bool u32(std::uint32_t* out) {
        if (length_ - at_ < 4) return false;
        *out = byte_order::getU32(data_ + at_);
        at_ += 4;
        return true;
    }
    // L = 0 absent; otherwise L bytes, the last the only zero and the first not zero.
    bool text(const char** out) {
        if (length_ - at_ < 2) return false;
        const std::size_t l = byte_order::getU16(data_ + at_);
        at_ += 2;
        if (l == 0) {
            *out = nullptr;
            return true;
        }
        if (length_ - at_ < l) return false;
        const std::uint8_t* bytes = data_ + at_;
        // "ab" is stored as the length 3 and the bytes a, b, 0. The second test turns away a lone
        // zero (length 1), so an empty text cannot pass as present, and the search ensures that
        // strlen later finds the length that was stored.
        if (bytes[l - 1] != 0 || bytes[0] == 0 || std::memchr(bytes, 0, l - 1) != nullptr) return false;
        *out = reinterpret_cast<const char*>(bytes);
        at_ += l;
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t length_;
    std::size_t at_ = 0;
};

// Bounded appender with a lasting failure: once a write does not fit, later writes do nothing, so
// the encoder can issue all its writes and test the outcome once at the end.
class Writer {
public:
    Writer(std::uint8_t* out, std::size_t length) : out_(out), length_(length) {}

    bool ok() const { return ok_; }
    std::size_t position() const { return at_; }
    void u8(std::uint8_t v) {
        if (room(1)) out_[at_++] = v;
    }
    void u16(std::uint16_t v) {
        if (!room(2)) return;
        byte_order::putU16(out_ + at_, v);
        at_ += 2;
    }
    void u32(std::uint32_t v) {
        if (!room(4)) return;
        byte_order::putU32(out_ + at_, v);
        at_ += 4;
    }
    void text(const char* text) {
        if (text == nullptr) {
            u16(0);
            return;
        }
        const std::size_t length = std::strlen(text);
        // The prefix counts the terminating zero, so the longest valid text gives 65,535 and still
        // fits 16 bits. The cast relies on the state having been validated first.
        u16(static_cast<std::uint16_t>(length + 1));
        if (!room(length + 1)) return;
        std::memcpy(out_ + at_, text, length + 1);
        at_ += length + 1;
    }

private:
    bool room(std::size_t n) {
        // Subtracting from length_ instead of adding to at_ keeps a large n from overflowing the
        // test.
        if (!ok_ || length_ - at_ < n) ok_ = false;
        return ok_;
    }

    std::uint8_t* out_;
    std::size_t length_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// Must match Writer::text byte for byte: 2 for an absent text, otherwise prefix, characters and
// zero, so "abc" takes 6.
std::size_t textSize(const char* text) { return text == nullptr ? 2 : std::strlen(text) + 3; }

}  // namespace

std::string_view directEstablishmentTypeName(DirectEstablishmentType type) {
    switch (type) {
        case DirectEstablishmentType::kSignedPrekeyV1: return "signed-prekey-v1";
        case DirectEstablishmentType::kSignedPrekeyOneTimeV1: return "signed-prekey-one-time-v1";
        case DirectEstablishmentType::kSignedPrekeyV2: return "signed-prekey-v2";
        case DirectEstablishmentType::kSignedPrekeyV3: return "signed-prekey-v3";
    }
    return {};
}

// textLength reports an overlong text as SIZE_MAX, which fails the upper test; null and empty both
// give 0 and fail the lower one.
bool directTextPresent(const char* text) {
    const std::size_t length = textLength(text);
    return length > 0 && length <= kDirectStateTextMax;
}

// The last comparison wants the one-time prekey id and key both set or both missing: id 7 with a
// null key fails, and so does id 0 with a key. Whether the establishment type permits a one-time
// prekey is left to oneTimePrekeyRule.
bool checkPeerBundle(const DirectPeerBundle& b) {
    return directTextPresent(b.peerOwnerId) && directTextPresent(b.peerDeviceId) &&
           directTextPresent(b.peerIdentityPublic) && directTextPresent(b.peerSignedPrekeyPublic) &&
           directTextPresent(b.peerSignedPrekeySignature) && b.cryptoVersion != 0 &&
           optionalTextValid(b.oneTimePrekeyPublic) &&
           (b.oneTimePrekeyId != 0) == (b.oneTimePrekeyPublic != nullptr);
}

// Checks that fields are present and agree with each other. It does not decode Base64 or judge the
// index values, so a state that passes can still hold a key text that fails to decode.
bool validateSessionState(const DirectSessionState& s) {
    if (s.stateRevision != kDirectStateRevision) return false;
    if (!directTextPresent(s.localOwnerId) || !directTextPresent(s.localDeviceId) ||
        !directTextPresent(s.localIdentityPublic) || !directTextPresent(s.localSignedPrekeyPublic) ||
        !directTextPresent(s.sessionId) || !directTextPresent(s.rootKey) || !directTextPresent(s.ownRatchetPublic) ||
        !directTextPresent(s.ownRatchetPrivate) || !directTextPresent(s.peerRatchetPublic) ||
        !directTextPresent(s.sendChainKey) || !directTextPresent(s.receiveChainKey) ||
        !directTextPresent(s.createdMark) || !directTextPresent(s.touchedMark) || !optionalTextValid(s.inactiveNote)) {
        return false;
    }
    // The null test comes first because the comparison builds a string_view from the pointer and
    // would take its length.
    if (s.scheme == nullptr || kDirectScheme != s.scheme) return false;
    if (!checkPeerBundle(s.peer)) return false;
    if (s.role != DirectRole::kInitiator && s.role != DirectRole::kResponder) return false;
    // The empty name serves as the range check for a type that was cast from a record byte.
    if (directEstablishmentTypeName(s.establishmentType).empty()) return false;
    if (!oneTimePrekeyRule(s)) return false;
    // An active session carries neither reason nor note and an inactive one needs both. Any other
    // status value falls through to the final rejection.
    if (s.sessionStatus == DirectSessionStatus::kActive) {
        if (s.inactiveReason != 0 || s.inactiveNote != nullptr) return false;
    } else if (s.sessionStatus == DirectSessionStatus::kInactive) {
        if (s.inactiveReason == 0 || s.inactiveReason > kDirectInactiveReasonMax || s.inactiveNote == nullptr) {
            return false;
        }
    } else {
        return false;
    }
    // The counts must be bounded before the loops below use them to index the fixed arrays.
    if (s.previousSendChainCount > kDirectSendChainsMax || s.previousReceiveChainCount > kDirectReceiveChainsMax ||
        s.skippedKeyCount > kDirectSkippedKeysMax) {
        return false;
    }
    for (std::size_t i = 0; i < s.previousSendChainCount; ++i) {
        if (!directTextPresent(s.previousSendChains[i].ratchetPublicKey) ||
            !directTextPresent(s.previousSendChains[i].chainKey)) {
            return false;
        }
    }
    for (std::size_t i = 0; i < s.previousReceiveChainCount; ++i) {
        if (!directTextPresent(s.previousReceiveChains[i].ratchetPublicKey) ||
            !directTextPresent(s.previousReceiveChains[i].chainKey)) {
            return false;
        }
    }
    for (std::size_t i = 0; i < s.skippedKeyCount; ++i) {
        if (!directTextPresent(s.skippedKeys[i].ratchetPublicKey) || !directTextPresent(s.skippedKeys[i].messageKey)) {
            return false;
        }
    }
    return true;
}

bool decodeSessionState(const std::uint8_t* record, std::size_t length, DirectStateCapacities capacities,
                        DirectSessionState* out) {
    if (out == nullptr) return false;
    // Zeroing first means the early returns leave an empty state, and list entries beyond the
    // counts stay null after a successful decode.
    std::memset(out, 0, sizeof *out);
    if (record == nullptr || length < kDirectRecordHeadLength || record[0] != kDirectRecordFormat) return false;
    DirectSessionState& s = *out;
    // The fixed offsets mirror the encoder's write order: 32-bit integers at 1, 5, 9, 13 and 17,
    // single bytes from 21 to 25, then 16-bit counts at 26, 28 and 30. The length test above
    // covers them.
    const std::uint8_t flags = record[21];
    const std::size_t sendCount = byte_order::getU16(record + 26);
    const std::size_t receiveCount = byte_order::getU16(record + 28);
    const std::size_t skippedCount = byte_order::getU16(record + 30);
    // The counts come from the record, so both limits apply before anything is stored; a larger
    // count would make the loops below write past the arrays.
    if (flags > kFlagsMax || sendCount > capacities.previousSendChains || sendCount > kDirectSendChainsMax ||
        receiveCount > capacities.previousReceiveChains || receiveCount > kDirectReceiveChainsMax ||
        skippedCount > capacities.skippedKeys || skippedCount > kDirectSkippedKeysMax) {
        return false;
    }
    s.stateRevision = byte_order::getU32(record + 1);
    s.peer.cryptoVersion = byte_order::getU32(record + 5);
    s.sendIndex = byte_order::getU32(record + 9);
    s.receiveIndex = byte_order::getU32(record + 13);
    s.previousChainLength = byte_order::getU32(record + 17);
    s.dhStepPending = (flags & kFlagDhStepPending) != 0;
    // The enums have a one-byte underlying type, so every byte value can be cast. Values that name
    // no enumerator are caught by validateSessionState at the end.
    s.role = static_cast<DirectRole>(record[22]);
    s.establishmentType = static_cast<DirectEstablishmentType>(record[23]);
    s.sessionStatus = static_cast<DirectSessionStatus>(record[24]);
    s.inactiveReason = record[25];
    s.previousSendChainCount = sendCount;
    s.previousReceiveChainCount = receiveCount;
    s.skippedKeyCount = skippedCount;

    Reader r(record + kDirectRecordHeadLength, length - kDirectRecordHeadLength);
    bool ok = true;
    // After a failed read the visitor still passes over the remaining texts, but ok short-circuits
    // the reads and they stay null.
    forEachHeadText(s, [&](const char*& text) { ok = ok && r.text(&text); });
    // Without the flag no id bytes are present, and the id keeps its zero, meaning none.
    if (ok && (flags & kFlagOneTimePrekey) != 0) ok = r.u32(&s.peer.oneTimePrekeyId);
    ok = ok && r.text(&s.peer.oneTimePrekeyPublic);
    for (std::size_t i = 0; ok && i < sendCount; ++i) {
        DirectChainRecord& c = s.previousSendChains[i];
        ok = r.text(&c.ratchetPublicKey) && r.text(&c.chainKey) && r.u32(&c.lastIndex);
    }
    for (std::size_t i = 0; ok && i < receiveCount; ++i) {
        DirectChainRecord& c = s.previousReceiveChains[i];
        ok = r.text(&c.ratchetPublicKey) && r.text(&c.chainKey) && r.u32(&c.lastIndex);
    }
    for (std::size_t i = 0; ok && i < skippedCount; ++i) {
        SkippedMessageKey& k = s.skippedKeys[i];
        ok = r.text(&k.ratchetPublicKey) && r.u32(&k.messageIndex) && r.text(&k.messageKey);
    }
    // Leftover bytes reject the record even when every field was read. Validation waits until here
    // because its rules compare fields from the head with texts and lists.
    ok = ok && r.atEnd() && validateSessionState(s);
    // Clears the pointers into the record that were set before the failure.
    if (!ok) std::memset(out, 0, sizeof *out);
    return ok;
}

std::size_t encodedSessionStateSize(const DirectSessionState& s) {
    // 0 cannot be mistaken for a real size, since a valid record has at least its head.
    if (!validateSessionState(s)) return 0;
    // Every text is below 65,535 bytes and the lists are bounded, so the sum cannot overflow.
    std::size_t size = kDirectRecordHeadLength + (s.peer.oneTimePrekeyId != 0 ? 4 : 0);
    forEachHeadText(s, [&](const char* const& text) { size += textSize(text); });
    size += textSize(s.peer.oneTimePrekeyPublic);
    for (std::size_t i = 0; i < s.previousSendChainCount; ++i) {
        size += textSize(s.previousSendChains[i].ratchetPublicKey) + textSize(s.previousSendChains[i].chainKey) + 4;
    }
    for (std::size_t i = 0; i < s.previousReceiveChainCount; ++i) {
        size += textSize(s.previousReceiveChains[i].ratchetPublicKey) +
                textSize(s.previousReceiveChains[i].chainKey) + 4;
    }
    for (std::size_t i = 0; i < s.skippedKeyCount; ++i) {
        size += textSize(s.skippedKeys[i].ratchetPublicKey) + textSize(s.skippedKeys[i].messageKey) + 4;
    }
    return size;
}

bool encodeSessionState(const DirectSessionState& s, std::uint8_t* out, std::size_t length) {
    // Measuring also validates: an invalid state measures 0, and as a length of 0 is refused, it
    // can never match.
    if (out == nullptr || length == 0 || encodedSessionStateSize(s) != length) return false;
    Writer w(out, length);
    w.u8(kDirectRecordFormat);
    w.u32(s.stateRevision);
    w.u32(s.peer.cryptoVersion);
    w.u32(s.sendIndex);
    w.u32(s.receiveIndex);
    w.u32(s.previousChainLength);
    w.u8(static_cast<std::uint8_t>((s.dhStepPending ? kFlagDhStepPending : 0) |
                                   (s.peer.oneTimePrekeyId != 0 ? kFlagOneTimePrekey : 0)));
    w.u8(static_cast<std::uint8_t>(s.role));
    w.u8(static_cast<std::uint8_t>(s.establishmentType));
    w.u8(static_cast<std::uint8_t>(s.sessionStatus));
    w.u8(s.inactiveReason);
    w.u16(static_cast<std::uint16_t>(s.previousSendChainCount));
    w.u16(static_cast<std::uint16_t>(s.previousReceiveChainCount));
    w.u16(static_cast<std::uint16_t>(s.skippedKeyCount));
    forEachHeadText(s, [&](const char* const& text) { w.text(text); });
    if (s.peer.oneTimePrekeyId != 0) w.u32(s.peer.oneTimePrekeyId);
    w.text(s.peer.oneTimePrekeyPublic);
    for (std::size_t i = 0; i < s.previousSendChainCount; ++i) {
        w.text(s.previousSendChains[i].ratchetPublicKey);
        w.text(s.previousSendChains[i].chainKey);
        w.u32(s.previousSendChains[i].lastIndex);
    }
    for (std::size_t i = 0; i < s.previousReceiveChainCount; ++i) {
        w.text(s.previousReceiveChains[i].ratchetPublicKey);
        w.text(s.previousReceiveChains[i].chainKey);
        w.u32(s.previousReceiveChains[i].lastIndex);
    }
    for (std::size_t i = 0; i < s.skippedKeyCount; ++i) {
        w.text(s.skippedKeys[i].ratchetPublicKey);
        // The index sits between the two texts here, while a chain record puts its index last; the
        // decoder's loops follow the same two orders.
        w.u32(s.skippedKeys[i].messageIndex);
        w.text(s.skippedKeys[i].messageKey);
    }
    // Catches a disagreement between measuring and writing. The buffer is cleared because it may
    // already hold key texts.
    if (!w.ok() || w.position() != length) {
        std::memset(out, 0, length);
        return false;
    }
    return true;
}

// The copy is shallow: `out` borrows the texts of `state` and touchMark itself, so both must
// outlive it. `out` must be a different object from `state`, because it is zeroed before `state`
// is read.
bool copySessionStateTouched(const DirectSessionState& state, const char* touchMark, DirectSessionState* out) {
    if (out == nullptr) return false;
    std::memset(out, 0, sizeof *out);
    if (!validateSessionState(state)) return false;
    *out = state;
    out->touchedMark = touchMark;
    // Only the mark has changed, so this second check rejects a touchMark that is null, empty or
    // too long.
    if (!validateSessionState(*out)) {
        std::memset(out, 0, sizeof *out);
        return false;
    }
    return true;
}

}  // namespace vesk::crypto
