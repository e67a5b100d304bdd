// The submission JSON ("message.send") and the artifact JSON, checked byte for byte against
// golden texts in fixtures/ that were written independently from the wire description.
#include "outbound_test_records.h"
#include "halvo_test_paths.h"

#include "account/account_outbound_rules.h"
#include "account/account_submission_json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vesk::runtime::testing {
namespace {

using namespace outbound;

std::string fixture(const char* name) {
    const std::filesystem::path path =
        std::filesystem::path(HALVO_RUNTIME_TEST_DATA_DIR) / "account" / "fixtures" / name;
    // Binary mode keeps line ends as stored, which a comparison byte for byte depends on.
    std::ifstream in(path, std::ios::binary);
    // A fatal assertion can't be used in a function that returns a value. A missing fixture is
    // therefore recorded as a failure and the test goes on with an empty string.
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(AccountSubmissionJsonGolden, TextWithRelationRevisionAndNotificationEnvelope) {
    AccountOutboundRecord record = createdRecord(textIntent());
    record.intent.relationRevision = 7;
    prepare(record, kNotificationEnvelope);
    EXPECT_TRUE(isValidOutboundRecord(record));
    EXPECT_EQ(writeOutboundSubmissionJson(record), fixture("submission_text_relation7.json"));
}

TEST(AccountSubmissionJsonGolden, EditPlacesExpectedRevisionBeforeRelationRevision) {
    AccountOutboundRecord record = createdRecord(editIntent());
    record.intent.relationRevision = 9;
    prepare(record);
    EXPECT_TRUE(isValidOutboundRecord(record));
    EXPECT_EQ(writeOutboundSubmissionJson(record), fixture("submission_edit.json"));
}

TEST(AccountSubmissionJsonGolden, RevokeWithoutRevisions) {
    AccountOutboundRecord record = createdRecord(revokeIntent());
    prepare(record);
    EXPECT_TRUE(isValidOutboundRecord(record));
    EXPECT_EQ(writeOutboundSubmissionJson(record), fixture("submission_revoke.json"));
}

// Only the sealed copies carry message content, so escaping is seen through a text that is
// written as a string: here the sender copy's header holds a quote, a backslash, 0x1f, 0x7f,
// NUL, a line feed and a two-byte UTF-8 character.
TEST(AccountSubmissionJsonGolden, ControlBytesEscapedAnd0x7fRaw) {
    AccountOutboundRecord record = createdRecord(textIntent());
    prepare(record);
    // The length 9 is required: without it the string would end at the NUL and keep only the first
    // 5 bytes. The submission is not rewritten afterwards, because the writer called below works
    // from the copies now in the record.
    record.prepared->senderCopy.header = std::string("q\"\\\x1f\x7f\0\n\xc3\xa9", 9);
    const std::string expected = fixture("submission_escaped.json");
    EXPECT_EQ(writeOutboundSubmissionJson(record), expected);
    EXPECT_NE(expected.find("\"header\":\"q\\\"\\\\\\u001f\x7f\\u0000\\u000a\xc3\xa9\""), std::string::npos);
}

TEST(AccountSubmissionJsonGolden, AttachmentUsesTheMessageOrder) {
    AccountOutboundRecord record = createdRecord(attachmentIntent());
    prepare(record);
    EXPECT_TRUE(isValidOutboundRecord(record));
    const std::string json = writeOutboundSubmissionJson(record);
    // A reverse search limited to position 0 can match only at the start, so this tests the prefix
    // without scanning the whole text.
    EXPECT_EQ(json.rfind("{\"messageId\":\"70000000-0000-4000-8000-000000000007\",\"clientMessageId\":", 0), 0u);
    EXPECT_NE(json.find(",\"chatId\":\"20000000-0000-4000-8000-000000000002\",\"kind\":\"attachment\","
                        "\"senderSecurityAccountId\":\"1001\","),
              std::string::npos);
}

TEST(AccountSubmissionJsonGolden, NoPreparedPartWritesNothing) {
    const AccountOutboundRecord record = createdRecord(textIntent());
    // A created record has no sealed copies to send yet, so the answer is an empty string and not
    // an object with members left out.
    EXPECT_EQ(writeOutboundSubmissionJson(record), "");
}

TEST(AccountSubmissionJsonEscape, EveryByteClass) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Bytes below 0x20 become six characters, the quote and the backslash get a backslash in
    // front, and the rest passes through. The slash is not escaped, and 0x80 followed by 0xff,
    // which is not valid UTF-8, is copied without a check or replacement.
    const Case cases[] = {
        {"", "\"\""},
        {"plain text", "\"plain text\""},
        {"\"", "\"\\\"\""},
        {"\\", "\"\\\\\""},
        {"/", "\"/\""},
        {std::string(1, '\0'), "\"\\u0000\""},
        {"\x01\x1f", "\"\\u0001\\u001f\""},
        {"\n\r\t\b\f", "\"\\u000a\\u000d\\u0009\\u0008\\u000c\""},
        {"\x20\x7e\x7f", "\"\x20\x7e\x7f\""},
        {"\x80\xff\xc3\xa9", "\"\x80\xff\xc3\xa9\""},
    };
    for (const Case& c : cases) EXPECT_EQ(escapeJsonString(c.in), c.out) << c.out;
}

TEST(AccountSubmissionJsonEscape, ShortFormsOnlyForTabLineFeedAndCarriageReturn) {
    const std::string in = "\t\n\r\b\x1f\"\\\xc3\xa9";
    EXPECT_EQ(escapeJsonString(in), "\"\\u0009\\u000a\\u000d\\u0008\\u001f\\\"\\\\\xc3\xa9\"");
    EXPECT_EQ(escapeJsonString(in, JsonControlForm::shortForms),
              "\"\\t\\n\\r\\u0008\\u001f\\\"\\\\\xc3\xa9\"");
}

TEST(AccountSubmissionJsonEscape, ArtifactMemberOrder) {
    // The header is the second value here but the last member in the output, and as a string its
    // inner quotes are escaped. The scheme and the crypto version are not among these four values;
    // the writer supplies them. The generation is the largest signed 32-bit number and must be
    // printed in full.
    const AccountArtifact artifact{2147483647u, "{\"h\":1}", "QUJD", "Tk9OQ0U="};
    EXPECT_EQ(writeAccountArtifactJson(artifact),
              "{\"generation\":2147483647,\"scheme\":\"vesk-account-v2\",\"cryptoVersion\":2,\"ciphertext\":\"QUJD\","
              "\"nonce\":\"Tk9OQ0U=\",\"header\":\"{\\\"h\\\":1}\"}");
}

}  // namespace
}  // namespace vesk::runtime::testing
