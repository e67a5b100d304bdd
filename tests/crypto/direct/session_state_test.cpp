// The session record codec: refusals at the first violation, and a full round trip.
#include "crypto/byte_order.h"
#include "crypto/direct/ratchet.h"
#include "crypto/direct/session_state.h"
#include "crypto_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vesk::crypto::test {
namespace {

// Checks the binary session record from both directions: a filled state must encode, decode and
// encode again to identical bytes, and a record with one broken rule must not decode. A sample
// state is the common starting point; tests either change its fields before encoding or patch
// bytes of the encoded record at fixed offsets, which reaches values the state cannot express. The
// last test passes an inactive record on to the ratchet steps, which must read it and decline to
// work with it. The key texts are constants, since the codec tests do no cryptography.
constexpr const char* kKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
constexpr const char* kPublic =
    "BAABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4fICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj9A";

// A valid responder state with room for every list; the lists are filled by the caller.
DirectSessionState sampleState() {
    // The fields depend on one another. A responder's record of this establishment type must carry
    // no one-time prekey, hence the 0 and the null at the end of the peer bundle; an active
    // session must carry no inactive reason. Changing the role, type or status therefore means
    // changing its partner fields too. The indices 3, 7 and 2 differ so that a mix-up between them
    // shows.
    DirectSessionState s{};
    s.stateRevision = kDirectStateRevision;
    s.localOwnerId = "owner";
    s.localDeviceId = "device";
    s.localIdentityPublic = kPublic;
    s.localSignedPrekeyPublic = kPublic;
    s.sessionId = "session";
    s.rootKey = kKey;
    s.ownRatchetPublic = kPublic;
    s.ownRatchetPrivate = "cHJpdmF0ZQ==";
    s.peerRatchetPublic = kPublic;
    s.sendChainKey = kKey;
    s.receiveChainKey = kKey;
    s.sendIndex = 3;
    s.receiveIndex = 7;
    s.previousChainLength = 2;
    s.dhStepPending = true;
    s.role = DirectRole::kResponder;
    s.scheme = "vesk-direct-v1";
    s.establishmentType = DirectEstablishmentType::kSignedPrekeyV3;
    s.sessionStatus = DirectSessionStatus::kActive;
    s.createdMark = "created";
    s.touchedMark = "touched";
    s.peer = DirectPeerBundle{"peer-owner", "peer-device", kPublic, kPublic, "c2ln", 1, 0, nullptr};
    return s;
}

// Receiving chains count from 100 and the other lists from 0, so an entry read into the wrong list
// or place has a telling index. The counts are not checked here: callers stay within 16, 16 and
// 64, and longer lists are built on the encoded bytes.
void fillLists(DirectSessionState& s, std::size_t send, std::size_t receive, std::size_t skipped) {
    s.previousSendChainCount = send;
    for (std::size_t i = 0; i < send; ++i) s.previousSendChains[i] = {kPublic, kKey, static_cast<std::uint32_t>(i)};
    s.previousReceiveChainCount = receive;
    for (std::size_t i = 0; i < receive; ++i) {
        s.previousReceiveChains[i] = {kPublic, kKey, static_cast<std::uint32_t>(100 + i)};
    }
    s.skippedKeyCount = skipped;
    for (std::size_t i = 0; i < skipped; ++i) s.skippedKeys[i] = {kPublic, static_cast<std::uint32_t>(i), kKey};
}

Bytes encode(const DirectSessionState& s) {
    Bytes out(encodedSessionStateSize(s));
    // An encoded size of 0 counts as failure, just as a failed write does. Callers check for an
    // empty result before they use the record.
    if (out.empty() || !encodeSessionState(s, out.data(), out.size())) return {};
    return out;
}

bool decodes(const Bytes& record) {
    DirectSessionState s;
    return decodeSessionState(record.data(), record.size(), kDirectFullCapacities, &s);
}

// A chain or skipped entry's bytes, as the list holding `count` entries would carry them.
void appendEntry(Bytes& record, bool skipped) {
    // A text is stored as a two-byte length, high byte first, then its characters and a zero that
    // the length includes. The 44 characters of kKey thus get the length 45, bytes 0x00 0x2D.
    auto text = [&](const char* t) {
        const std::size_t l = std::strlen(t) + 1;
        record.push_back(static_cast<std::uint8_t>(l >> 8));
        record.push_back(static_cast<std::uint8_t>(l));
        record.insert(record.end(), t, t + l);
    };
    const std::uint8_t index[4] = {0, 0, 0, 9};
    text(kPublic);
    // The two entry kinds order their parts differently: a skipped key has its index between the
    // two texts, a chain has it at the end.
    if (skipped) record.insert(record.end(), index, index + 4);
    text(kKey);
    if (!skipped) record.insert(record.end(), index, index + 4);
}

TEST(DirectSessionRecord, RefusesEachMalformedRecord) {
    const Bytes valid = encode(sampleState());
    ASSERT_FALSE(valid.empty());
    ASSERT_TRUE(decodes(valid));
    // Skips the fixed head and the two length bytes, so the offset falls on the o of owner. Adding
    // 2 then hits a character inside the text, and adding 5 hits its closing zero.
    const std::size_t firstText = kDirectRecordHeadLength + 2;  // localOwnerId "owner"
    struct Case {
        const char* name;
        std::function<Bytes()> record;
    };
    // Each row starts from a record that decodes and breaks one rule, so the refusal can have no
    // other cause. The single-byte rows write straight into the fixed head; its layout has to be
    // kept in step with these offsets.
    const std::vector<Case> cases = {
        {"a trailing byte", [&] { Bytes r = valid; r.push_back(0); return r; }},
        {"a cut record", [&] { return Bytes(valid.begin(), valid.end() - 1); }},
        {"an embedded zero", [&] { Bytes r = valid; r[firstText + 2] = 0; return r; }},
        {"a text without its zero", [&] { Bytes r = valid; r[firstText + 5] = 'x'; return r; }},
        {"format 2", [&] { Bytes r = valid; r[0] = 2; return r; }},
        {"revision 7", [&] { Bytes r = valid; r[4] = 7; return r; }},
        {"flags 4", [&] { Bytes r = valid; r[21] = 4; return r; }},
        {"role 0", [&] { Bytes r = valid; r[22] = 0; return r; }},
        {"role 3", [&] { Bytes r = valid; r[22] = 3; return r; }},
        {"establishment type 5", [&] { Bytes r = valid; r[23] = 5; return r; }},
        {"status 3", [&] { Bytes r = valid; r[24] = 3; return r; }},
        {"active with a reason", [&] { Bytes r = valid; r[25] = 1; return r; }},
        {"17 closed sending chains",
         [&] {
             // The other two lists stay empty so that the appended entry follows the sixteen
             // encoded ones. With the count raised to 17 the bytes are all present and consistent,
             // which leaves the limit as the reason for refusal, not a short record.
             DirectSessionState s = sampleState();
             fillLists(s, 16, 0, 0);
             Bytes r = encode(s);
             appendEntry(r, false);
             byte_order::putU16(r.data() + 26, 17);
             return r;
         }},
        {"65 skipped keys",
         [&] {
             DirectSessionState s = sampleState();
             fillLists(s, 0, 0, 64);
             Bytes r = encode(s);
             appendEntry(r, true);
             byte_order::putU16(r.data() + 30, 65);
             return r;
         }},
        {"type 4, role 2 with a one-time prekey id",
         [&] {
             DirectSessionState s = sampleState();
             s.peer.oneTimePrekeyId = 5;
             s.peer.oneTimePrekeyPublic = kPublic;
             // Encoded as an initiator's record, where the one-time prekey belongs, and then
             // turned into a responder's by its role byte. The row after it breaks the opposite
             // half of the rule.
             s.role = DirectRole::kInitiator;
             Bytes r = encode(s);
             r[22] = 2;  // the same record as a responder's
             return r;
         }},
        {"type 4, role 1 without a one-time prekey id", [&] { Bytes r = valid; r[22] = 1; return r; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes record = c.record();
        // An empty record would be refused as well and make the row pass for the wrong reason.
        ASSERT_FALSE(record.empty());
        EXPECT_FALSE(decodes(record));
    }
}

TEST(DirectSessionRecord, FullRecordRoundTripsEveryField) {
    // Fills each list to its limit and switches to an inactive initiator, so that the one-time
    // prekey, the reason and the note all have to travel through the record.
    DirectSessionState s = sampleState();
    fillLists(s, 16, 16, 64);
    s.role = DirectRole::kInitiator;
    s.peer.oneTimePrekeyId = 77;
    s.peer.oneTimePrekeyPublic = kPublic;
    s.sessionStatus = DirectSessionStatus::kInactive;
    s.inactiveReason = 2;
    s.inactiveNote = "closed by peer";
    const Bytes record = encode(s);
    ASSERT_FALSE(record.empty());
    DirectSessionState d;
    ASSERT_TRUE(decodeSessionState(record.data(), record.size(), kDirectFullCapacities, &d));
    EXPECT_EQ(d.previousSendChainCount, 16u);
    // The last of sixteen entries, 100 + 15.
    EXPECT_EQ(d.previousReceiveChains[15].lastIndex, 115u);
    EXPECT_EQ(d.skippedKeyCount, 64u);
    EXPECT_EQ(d.skippedKeys[63].messageIndex, 63u);
    EXPECT_STREQ(d.skippedKeys[63].messageKey, kKey);
    EXPECT_EQ(d.peer.oneTimePrekeyId, 77u);
    EXPECT_STREQ(d.inactiveNote, "closed by peer");
    EXPECT_EQ(d.sendIndex, 3u);
    EXPECT_EQ(d.receiveIndex, 7u);
    EXPECT_EQ(d.previousChainLength, 2u);
    EXPECT_TRUE(d.dhStepPending);
    // Covers the fields not compared one by one: if any were lost or altered in decoding, the
    // second encoding would differ.
    EXPECT_EQ(encode(d), record);

    // Empty lists and an absent one-time prekey, for each establishment type the record keeps.
    for (const auto type : {DirectEstablishmentType::kSignedPrekeyV1, DirectEstablishmentType::kSignedPrekeyV2,
                            DirectEstablishmentType::kSignedPrekeyOneTimeV1}) {
        DirectSessionState t = sampleState();
        t.establishmentType = type;
        // Unlike the sample's own type, this one carries the one-time prekey in a responder's
        // record too.
        if (type == DirectEstablishmentType::kSignedPrekeyOneTimeV1) {
            t.peer.oneTimePrekeyId = 3;
            t.peer.oneTimePrekeyPublic = kPublic;
        }
        const Bytes r = encode(t);
        ASSERT_FALSE(r.empty());
        DirectSessionState back;
        ASSERT_TRUE(decodeSessionState(r.data(), r.size(), kDirectFullCapacities, &back));
        EXPECT_EQ(back.establishmentType, type);
        EXPECT_EQ(encode(back), r);
    }
}

TEST(DirectSessionRecord, InactiveStateDecodesAndTheStepsAnswerInactive) {
    ContextPtr ctx = makeContext();
    DirectSessionState s = sampleState();
    s.sessionStatus = DirectSessionStatus::kInactive;
    s.inactiveReason = 1;
    s.inactiveNote = "note";
    const Bytes record = encode(s);
    ASSERT_TRUE(decodes(record));
    DirectSendStep step;
    DirectSendStatus status{};
    // Returning true with kInactive separates a session that is closed from a record that cannot
    // be read.
    ASSERT_TRUE(ratchetSendStep(ctx.get(), span(record), "t", &status, &step));
    EXPECT_EQ(status, DirectSendStatus::kInactive);
    DirectReceivedKey key;
    DirectReceiveKeyStatus receive{};
    // The key and index 7 equal the state's own peer ratchet key and receive index, so the request
    // fits the current chain and the session status alone stands in its way.
    ASSERT_TRUE(ratchetReceiveMessageKey(ctx.get(), span(record), kPublic, 7, "t", &receive, &key));
    EXPECT_EQ(receive, DirectReceiveKeyStatus::kInactive);
}

}  // namespace
}  // namespace vesk::crypto::test
