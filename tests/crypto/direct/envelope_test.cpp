// The direct envelope's writer and reader, and the associated-data text.
#include "crypto/base64.h"
#include "crypto/direct/envelope.h"
#include "crypto_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vesk::crypto::test {
namespace {

// Checks that a direct envelope written as compact JSON reads back, that the reader refuses
// malformed or inconsistent text, and that the associated-data text stays unambiguous. The value
// builders feed the writer helper, whose output is either compared literally or altered and handed
// to the parser, so that a refusal can be traced to one edit of accepted text. The associated data
// gets the same treatment through a helper that splits it into lines to be counted and indexed.
// Nothing is encrypted here: nonce and ciphertext are constant bytes, and no mutable state passes
// between tests.
const std::string kKeyText(88, 'B');

// A message without establishment: the two null pointers, the false flag and the 0 leave that
// group out as a whole. Index 5 and previous length 2 differ, so swapping the two in the header
// would show in the literal comparison.
DirectEnvelopeValues plainValues() {
    return DirectEnvelopeValues{
        DirectHeaderValues{"conv-1", "msg-1", "spk", kKeyText.c_str(), "device-b", "session-1", 5, 2, nullptr, nullptr,
                           false, 0},
        "device-a", "vesk-direct-v1", 1};
}

// Establishment belongs to the first message of a session, so both counters go back to 0; the
// reader refuses the same header with index 1. The flag and the id move together (true with 9,
// false with 0), which lets a caller pair a type with the wrong choice by flipping one argument.
DirectEnvelopeValues establishValues(const char* type, bool prekey) {
    DirectEnvelopeValues v = plainValues();
    v.header.messageIndex = 0;
    v.header.previousChainLength = 0;
    v.header.establishmentType = type;
    v.header.establishPublicKey = "ek";
    v.header.hasPrekeyId = prekey;
    v.header.prekeyId = prekey ? 9 : 0;
    return v;
}

// An empty result means the writer refused, and the reason is then in status. The envelope text is
// copied out by its length before the written buffer is freed, so the returned string outlives it.
// The default of 32 ciphertext bytes matters to the spare-bits case below: 32 is not a multiple of
// 3, so the Base64 ends in padding.
std::string write(const DirectEnvelopeValues& v, std::size_t ciphertextLength = 32, DirectWriteStatus* status = nullptr) {
    const Bytes nonce(12, 0x11);
    const Bytes ciphertext(ciphertextLength, 0x22);
    DirectEnvelopeWritten written{};
    const DirectWriteStatus s = writeDirectEnvelope(v, span(nonce), span(ciphertext), &written);
    if (status != nullptr) *status = s;
    std::string text = s == DirectWriteStatus::kOk ? std::string(written.envelope, written.envelopeLength) : "";
    directEnvelopeWrittenFree(&written);
    return text;
}

DirectReadStatus parse(const std::string& text, DirectEnvelope* out = nullptr) {
    DirectEnvelope e{};
    const DirectReadStatus status = parseDirectEnvelope(text.c_str(), &e);
    // Ownership follows the out pointer: a caller that passes one receives the parsed envelope and
    // has to release it with directEnvelopeFree; otherwise it is released here, whatever the
    // status was.
    if (out != nullptr) {
        *out = e;
    } else {
        directEnvelopeFree(&e);
    }
    return status;
}

// Replaces the first match alone and returns the text unchanged when there is none. A refusal case
// whose pattern no longer matches therefore fails, since the valid text is accepted, but an
// acceptance case would pass without testing anything. Check the patterns when the writer's format
// changes.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(DirectEnvelope, WriterEmitsTheCompactFormInOrder) {
    const std::string text = write(plainValues(), 16);
    EXPECT_EQ(text,
              "{\"senderDeviceId\":\"device-a\",\"encryptionScheme\":\"vesk-direct-v1\",\"cryptoVersion\":1,"
              "\"header\":{\"conversationId\":\"conv-1\",\"clientMessageId\":\"msg-1\",\"senderSignedPrekeyPublic\":"
              "\"spk\",\"senderRatchetPublicKey\":\"" + kKeyText + "\",\"recipientDeviceId\":\"device-b\",\"sessionId\":"
              "\"session-1\",\"messageIndex\":5,\"previousChainLength\":2},\"nonce\":\"ERERERERERERERER\","
              "\"ciphertext\":\"IiIiIiIiIiIiIiIiIiIiIg==\"}");
    DirectEnvelopeValues escaped = plainValues();
    escaped.senderDeviceId = "a\"\\\b\t\n\f\r\x01\x7f/";
    EXPECT_NE(write(escaped).find("\"senderDeviceId\":\"a\\\"\\\\\\b\\t\\n\\f\\r\\u0001\x7f/\""), std::string::npos);
}

TEST(DirectEnvelope, ReaderTable) {
    const std::string valid = write(plainValues());
    const std::string established = write(establishValues("signed-prekey-v3", true));
    ASSERT_FALSE(valid.empty());
    ASSERT_FALSE(established.empty());
    DirectEnvelope e{};
    ASSERT_EQ(parse(valid, &e), DirectReadStatus::kOk);
    EXPECT_STREQ(e.header.sessionId, "session-1");
    EXPECT_EQ(e.header.messageIndex, 5u);
    EXPECT_EQ(e.ciphertextLength, 32u);
    directEnvelopeFree(&e);

    const std::string nonceMember = "\"nonce\":\"ERERERERERERERER\"";
    const std::string cipherStart = "\"ciphertext\":";
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // Moves nonce and ciphertext ahead of the other members. The ciphertext value is cut from
    // after its colon up to, but without, the closing brace; the remaining members are cut from
    // after the opening brace up to the comma before the nonce. The added spaces, line feeds, tab
    // and carriage return are the four whitespace characters JSON allows between tokens.
    const std::string reordered =
        " { " + nonceMember + " ,\n\"ciphertext\"\t:\r" + valid.substr(valid.find(cipherStart) + cipherStart.size(),
                                                                         valid.size() - valid.find(cipherStart) -
                                                                             cipherStart.size() - 1) +
        " , " + valid.substr(1, valid.find(",\"nonce\"") - 1) + " } ";
    const std::vector<Case> cases = {
        {"members in another order, whitespace around tokens", reordered, true},
        {"a duplicated nonce", replaced(valid, nonceMember, nonceMember + "," + nonceMember), false},
        {"an extra member", replaced(valid, nonceMember, nonceMember + ",\"extra\":\"x\""), false},
        {"a missing ciphertext", valid.substr(0, valid.find(",\"ciphertext\"")) + "}", false},
        {"an extra header member", replaced(valid, "\"messageIndex\"", "\"x\":1,\"messageIndex\""), false},
        {"a missing header member", replaced(valid, "\"sessionId\":\"session-1\",", ""), false},
        {"an empty object", "{}", false},
        {"a trailing comma", valid.substr(0, valid.size() - 1) + ",}", false},
        {"text after the object", valid + "x", false},
        {"index 01", replaced(valid, "\"messageIndex\":5", "\"messageIndex\":01"), false},
        {"index -1", replaced(valid, "\"messageIndex\":5", "\"messageIndex\":-1"), false},
        {"index 0", replaced(valid, "\"messageIndex\":5", "\"messageIndex\":0"), true},
        {"index 4294967295", replaced(valid, "\"messageIndex\":5", "\"messageIndex\":4294967295"), true},
        {"index 4294967296", replaced(valid, "\"messageIndex\":5", "\"messageIndex\":4294967296"), false},
        {"index 5.0", replaced(valid, "\"messageIndex\":5", "\"messageIndex\":5.0"), false},
        {"\\u0041 escape", replaced(valid, "conv-1", "conv-\\u0041"), true},
        {"\\u0000 escape", replaced(valid, "conv-1", "conv-\\u0000"), false},
        {"\\u0141 escape", replaced(valid, "conv-1", "conv-\\u0141"), false},
        {"\\x escape", replaced(valid, "conv-1", "conv-\\x"), false},
        {"a raw control byte", replaced(valid, "device-a", "device\x01" "a"), false},
        {"a space in the conversation id", replaced(valid, "conv-1", "conv 1"), false},
        // Each of these would give the associated data a line of its own.
        {"an escaped line feed in the sender device id", replaced(valid, "device-a", "device-a\\nx"), false},
        {"an escaped tab in the recipient device id", replaced(valid, "device-b", "\\tdevice-b"), false},
        {"an escaped line feed in the session id",
         replaced(valid, "session-1", "session-1\\nmessageIndex=5"), false},
        {"a \\u001f escape in the ratchet key", replaced(valid, kKeyText, kKeyText + "\\u001f"), false},
        {"an escaped line feed in the signed prekey, which is no line",
         replaced(valid, "\"spk\"", "\"s\\npk\""), true},
        {"an 11-byte nonce", replaced(valid, nonceMember, "\"nonce\":\"" + base64Encode(Bytes(11, 1)) + "\""), false},
        {"a 13-byte nonce", replaced(valid, nonceMember, "\"nonce\":\"" + base64Encode(Bytes(13, 1)) + "\""), false},
        {"a 15-byte ciphertext",
         valid.substr(0, valid.find(cipherStart)) + cipherStart + "\"" + base64Encode(Bytes(15, 2)) + "\"}", false},
        {"ciphertext spare bits", replaced(valid, "iI=\"}", "iJ=\"}"), false},
        {"scheme v2", replaced(valid, "vesk-direct-v1", "vesk-direct-v2"), false},
        {"version 2", replaced(valid, "\"cryptoVersion\":1", "\"cryptoVersion\":2"), false},
        {"establishment v3", established, true},
        {"establishment v2", replaced(established, "signed-prekey-v3", "signed-prekey-v2"), false},
        {"v3 without a prekey id", replaced(established, ",\"prekeyId\":9", ""), false},
        {"v3 with prekey id 0", replaced(established, "\"prekeyId\":9", "\"prekeyId\":0"), false},
        {"v3 without a public key", replaced(established, ",\"establishPublicKey\":\"ek\"", ""), false},
        {"v3 with index 1", replaced(established, "\"messageIndex\":0", "\"messageIndex\":1"), false},
        {"a prekey id without a type", replaced(valid, "\"previousChainLength\":2", "\"previousChainLength\":2,\"prekeyId\":3"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refusals are compared as a yes or no, so a row does not pin which status other than kOk
        // the reader gives.
        EXPECT_EQ(parse(c.text) == DirectReadStatus::kOk, c.accepted) << c.text;
    }
}

TEST(DirectEnvelope, HeaderAndEnvelopeSizeLimits) {
    // The header's fixed members with a 256-byte session id leave the rest to the ratchet key.
    DirectEnvelopeValues v = plainValues();
    const std::string base = write(v);
    // The 9 is the length of the quoted member name with its colon, so the start falls on the
    // header's opening brace; the length below includes the closing one.
    const std::size_t headerStart = base.find("\"header\":") + 9;
    const std::size_t headerLength = base.find("},\"nonce\"") + 1 - headerStart;
    // Grows the key by exactly what the header lacks. With these values the header takes 298
    // characters, 88 of them key, so the key becomes 88 + 8192 - 298 = 7982 characters and the
    // header exactly 8192.
    const std::string key8192(kKeyText.size() + 8192 - headerLength, 'K');
    const std::string key8193 = key8192 + "K";
    v.header.senderRatchetPublicKey = key8192.c_str();
    const std::string atLimit = write(v);
    EXPECT_FALSE(atLimit.empty());
    EXPECT_EQ(parse(atLimit), DirectReadStatus::kOk);
    v.header.senderRatchetPublicKey = key8193.c_str();
    DirectWriteStatus status{};
    EXPECT_TRUE(write(v, 32, &status).empty());
    EXPECT_EQ(status, DirectWriteStatus::kTooLarge);
    // The writer will not produce the longer header, so it is made by editing the text at the
    // limit. This shows that the reader enforces the limit by itself and does not rely on the
    // writer.
    EXPECT_EQ(parse(replaced(atLimit, key8192, key8193)), DirectReadStatus::kRejected);

    // A 49,136-byte plaintext's ciphertext text alone is 65,536 characters: too large.
    EXPECT_TRUE(write(plainValues(), 49152, &status).empty());
    EXPECT_EQ(status, DirectWriteStatus::kTooLarge);
    // One byte past 49,152 gets a different answer: the ciphertext length itself is refused as
    // invalid, although the envelope would be too large as well.
    EXPECT_TRUE(write(plainValues(), 49153, &status).empty());
    EXPECT_EQ(status, DirectWriteStatus::kInvalid);
}

// The writer knows more types than the reader takes: signed-prekey-v2 is written here but refused
// in the reader's table.
TEST(DirectEnvelope, WriterKeepsEveryEstablishmentTypeItKnows) {
    for (const auto& [type, prekey] : std::vector<std::pair<const char*, bool>>{
             {"signed-prekey-v1", false}, {"signed-prekey-v2", false}, {"signed-prekey-one-time-v1", true},
             {"signed-prekey-v3", true}}) {
        SCOPED_TRACE(type);
        const std::string text = write(establishValues(type, prekey));
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.find(std::string("\"establishmentType\":\"") + type + "\""), std::string::npos);
        EXPECT_EQ(text.find("prekeyId") != std::string::npos, prekey);
        // Flipping the flag breaks the pairing in both directions: a type that needs a prekey id
        // loses it, and a type without one gains id 9.
        EXPECT_TRUE(write(establishValues(type, !prekey)).empty());
    }
    EXPECT_TRUE(write(establishValues("signed-prekey-v4", true)).empty());
}

// Returns no lines when the build fails, so an empty vector stands for a refusal. The text after
// the last line feed is pushed as well, even if empty; a trailing line feed would thus raise the
// count and fail the size checks.
std::vector<std::string> lines(const DirectAadValues& values, DirectReadStatus* status = nullptr) {
    WipedBuffer out;
    std::size_t length = 0;
    const DirectReadStatus s = buildDirectAad(values, out, &length);
    if (status != nullptr) *status = s;
    std::vector<std::string> result;
    if (s != DirectReadStatus::kOk) return result;
    std::string text(out.text(), length);
    std::size_t start = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', start)) {
        result.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    result.push_back(text.substr(start));
    return result;
}

TEST(DirectAssociatedData, LinesWithAndWithoutEstablishment) {
    DirectAadValues v{"conv-1", "msg-1", " device-a\t", "rk", "device-b", "s", 5, 2, nullptr, nullptr, false, 0,
                      "vesk-direct-v1", 1};
    const std::vector<std::string> plain = lines(v);
    ASSERT_EQ(plain.size(), 11u);
    EXPECT_EQ(plain[0].size(), 18u);
    EXPECT_EQ(plain[3], "senderDeviceId=device-a");
    EXPECT_EQ(plain[7], "messageIndex=5");
    EXPECT_EQ(plain[10], "cryptoVersion=1");

    // The group goes in at position 9, ahead of the scheme and version lines. Type and public key
    // make 11 + 2 = 13 lines, and a prekey id makes 14. The index stays 5 here, so the builder,
    // unlike the reader, does not tie establishment to index 0.
    for (const auto& [type, prekey, count] : std::vector<std::tuple<const char*, bool, std::size_t>>{
             {"signed-prekey-v3", true, 14}, {"signed-prekey-one-time-v1", true, 14}, {"signed-prekey-v1", false, 13},
             {"signed-prekey-v2", false, 13}}) {
        SCOPED_TRACE(type);
        DirectAadValues e = v;
        e.establishmentType = type;
        e.establishPublicKey = "ek";
        e.hasPrekeyId = prekey;
        e.prekeyId = prekey ? 9 : 0;
        const std::vector<std::string> withGroup = lines(e);
        ASSERT_EQ(withGroup.size(), count);
        EXPECT_EQ(withGroup[9], std::string("establishmentType=") + type);
        if (prekey) {
            EXPECT_EQ(withGroup[11], "prekeyId=9");
        }
    }

    DirectReadStatus status{};
    // A prekey id with no establishment type is a partial group and is refused, not left out
    // silently.
    DirectAadValues halfGroup = v;
    halfGroup.hasPrekeyId = true;
    halfGroup.prekeyId = 4;
    EXPECT_TRUE(lines(halfGroup, &status).empty());
    EXPECT_EQ(status, DirectReadStatus::kRejected);
    DirectAadValues blank = v;
    // Trimming removes everything here, vertical tab included, and a value that ends up empty is
    // refused.
    blank.sessionId = " \v ";
    EXPECT_TRUE(lines(blank, &status).empty());
}

// Two different sets of values never give the same text: a value that would carry a line of its
// own is refused.
TEST(DirectAssociatedData, RefusesAControlByteInsideALineValue) {
    // The accepted baseline; each case below changes one member of a copy.
    const DirectAadValues v{"conv-1", "msg-1", "device-a", "rk", "device-b", "s", 5, 2, nullptr, nullptr, false, 0,
                            "vesk-direct-v1", 1};
    ASSERT_EQ(lines(v).size(), 11u);
    const struct {
        const char* name;
        // A pointer to member lets the table name the field to overwrite, so that one loop covers
        // different fields.
        const char* DirectAadValues::*member;
        const char* value;
    } cases[] = {
        {"a line feed in the sender device id", &DirectAadValues::senderDeviceId, "device-a\nx"},
        {"a carriage return in the ratchet key", &DirectAadValues::senderRatchetPublicKey, "r\rk"},
        {"a tab in the recipient device id", &DirectAadValues::recipientDeviceId, "device\tb"},
        {"a line feed in the session id", &DirectAadValues::sessionId, "s\nmessageIndex=5"},
        {"a unit separator in the session id", &DirectAadValues::sessionId, "s\x1f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Trimming does not rescue these values. A tab at the end of a device id was removed in
        // the test above, but one between other characters is refused, and so is a unit separator
        // even in last place. Unrefused, the session id case would add a second messageIndex=5
        // line.
        DirectAadValues bad = v;
        bad.*c.member = c.value;
        DirectReadStatus status{};
        EXPECT_TRUE(lines(bad, &status).empty());
        EXPECT_EQ(status, DirectReadStatus::kRejected);
    }
}

}  // namespace
}  // namespace vesk::crypto::test
