/*
 * Checks the message and mutation wire formats from both sides, comparing encoder output with
 * bytes assembled by hand and feeding good and damaged bytes to the parsers. The helpers
 * container() and record() build those bytes, and a version 3 container is a container() whose
 * body is a record(). Thin wrappers fill the C request structs, turning an empty buffer into a
 * null pointer. The statuses separate a malformed request from a payload that is refused, and the
 * version 1 parser has a further outcome for plain text. Results are copied or read before their
 * matching free function runs, because freeing clears the pointers.
 */
#include "crypto/attachment/attachment_crypto.h"
#include "crypto/core.h"
#include "crypto/message_container.h"
#include "crypto/mutation_record.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vesk::crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Ids in containers are 36 characters, lower-case hex with hyphens. The layout offsets in the
// tests below depend on that fixed width.
constexpr char kConversation[] = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr char kMessage[] = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
// The third group starts with 3 here and with 4 in kConversation, and both are accepted, as is the
// all-zero id. The tests thus hold the id rule to the written form and not to a UUID version.
constexpr char kMutation[] = "a3bb189e-8bf9-3888-9912-ace4e6543002";
constexpr char kReplyTo[] = "16fd2706-8baf-433b-82eb-8c7fada847da";
constexpr char kZeroId[] = "00000000-0000-0000-0000-000000000000";
// Differs from kReplyTo in the last character only, and is used as a well-formed id that does not
// match the expected one.
constexpr char kOther[] = "16fd2706-8baf-433b-82eb-8c7fada847db";

// A literal passed here ends at its first NUL, because string_view measures it as a C string.
// Cases that need a zero byte therefore use brace lists of bytes.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Only the low 16 bits are written, so a length above 65535 would wrap. For example, 256 becomes
// 0x01 0x00.
void appendBigEndian16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// The high half goes first, so 5001 (0x1389) is written as 00 00 13 89.
void appendBigEndian32(Bytes& out, std::uint32_t v) {
    appendBigEndian16(out, v >> 16);
    appendBigEndian16(out, v & 0xFFFF);
}

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
void append(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// A container written by hand from the layout, independent of the encoder.
Bytes container(std::uint8_t version, std::string_view conversation, std::string_view second, const Bytes& body,
                const char* replyTo = nullptr) {
    Bytes out;
    // The magic is appended without a terminator and takes bytes 0 to 15, which puts the version
    // at byte 16.
    append(out, "VESK-MSG-CONT-V1");
    out.push_back(version);
    // Byte 17 says whether a reply-to id follows the two fixed ids. Bytes 18 and 19 after it must
    // be zero, and the parsers refuse any container in which one of them is set.
    out.push_back(replyTo != nullptr ? 1 : 0);
    out.push_back(0);
    out.push_back(0);
    // Bytes 20 to 23 count the body alone, not the ids. The parser can thus compare the total with
    // header plus body and refuse a payload that is one byte longer or shorter.
    appendBigEndian32(out, static_cast<std::uint32_t>(body.size()));
    // The two ids fill bytes 24 to 59 and 60 to 95, so the body starts at 96, or at 132 when a
    // reply-to id sits between. The second id is the message id in versions 1 and 2 and the
    // mutation id in version 3.
    append(out, conversation);
    append(out, second);
    if (replyTo != nullptr) append(out, replyTo);
    append(out, body);
    return out;
}

// A mutation record written by hand from the layout.
Bytes record(std::uint8_t kind, std::uint32_t revision, std::string_view conversation, std::string_view message,
             std::string_view mutation, const Bytes& text) {
    Bytes out;
    append(out, "VESK-MUTATION-V1");
    // The kind is byte 16, after the 16-byte magic: 1 for a revoke, 2 for an edit. The revision
    // follows in bytes 17 to 20.
    out.push_back(kind);
    appendBigEndian32(out, revision);
    // Unlike a container, a record stores the length of each id, because bare records accept ids
    // of varying size. The three 2-byte lengths and the 4-byte text length end the header at byte
    // 31.
    appendBigEndian16(out, static_cast<std::uint32_t>(conversation.size()));
    appendBigEndian16(out, static_cast<std::uint32_t>(message.size()));
    appendBigEndian16(out, static_cast<std::uint32_t>(mutation.size()));
    appendBigEndian32(out, static_cast<std::uint32_t>(text.size()));
    // Here the message id comes before the mutation id, whereas the enclosing container places the
    // mutation id right after the conversation id. Swapping the two yields a record that still has
    // valid lengths but names the wrong things.
    append(out, conversation);
    append(out, message);
    append(out, mutation);
    append(out, text);
    return out;
}

// Constructing a std::string from a null pointer is undefined, and mapping null to "" would hide
// the difference between an absent id and an empty one.
std::string textOf(const char* text) { return text != nullptr ? std::string(text) : std::string("<null>"); }

// ---------------------------------------------------------------------------------------------
// Message text rule

TEST(MessageContainerText, Utf8AndControlRule) {
    // The cases sit on both sides of each boundary. ED 9F BF is U+D7FF, the last code point before
    // the surrogates, and passes; ED A0 80 is U+D800 and fails. F4 8F BF BF is U+10FFFF and
    // passes; F4 90 80 80 is one above and fails. Length is counted in bytes, from 1 to 5000, and
    // tab, line feed and carriage return are the control characters shown as allowed.
    struct Case {
        const char* name;
        Bytes text;
        bool valid;
    } cases[] = {
        {"ascii", bytesOf("hello"), true},
        {"tab, line feed, carriage return", bytesOf("a\tb\nc\rd"), true},
        {"two-byte", {0xC3, 0xA9}, true},
        {"three-byte", {0xE2, 0x82, 0xAC}, true},
        {"last before surrogates", {0xED, 0x9F, 0xBF}, true},
        {"four-byte", {0xF0, 0x9F, 0x98, 0x80}, true},
        {"U+10FFFF", {0xF4, 0x8F, 0xBF, 0xBF}, true},
        {"5000 bytes", Bytes(5000, 'a'), true},
        {"empty", {}, false},
        {"5001 bytes", Bytes(5001, 'a'), false},
        {"NUL", {'a', 0x00}, false},
        {"unit separator", {0x1F}, false},
        {"DEL", {0x7F}, false},
        {"surrogate", {0xED, 0xA0, 0x80}, false},
        {"overlong NUL", {0xC0, 0x80}, false},
        {"overlong two-byte", {0xC1, 0xBF}, false},
        {"overlong three-byte", {0xE0, 0x9F, 0xBF}, false},
        {"overlong four-byte", {0xF0, 0x8F, 0xBF, 0xBF}, false},
        {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, false},
        {"lead 0xF5", {0xF5, 0x80, 0x80, 0x80}, false},
        {"lone continuation", {0x80}, false},
        {"truncated three-byte", {'a', 0xE2, 0x82}, false},
        {"bad continuation", {0xE2, 0x28, 0xA1}, false},
        {"0xFF", {0xFF}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageTextValid(byteSpan(c.text.data(), c.text.size())), c.valid);
    }
    // A null pointer with a nonzero length must be rejected before any byte is read.
    EXPECT_FALSE(messageTextValid(byteSpan(nullptr, 3)));
}

// ---------------------------------------------------------------------------------------------
// Version 1

ParsedMessageContainer parseV1(const Bytes& payload, const char* conversation = kConversation,
                               const char* message = kMessage) {
    // The ids are what the caller expects to find, not output slots. The parser compares them with
    // those in the payload, so a well-formed container for another conversation is refused.
    MessageContainerParseRequest request{payload.empty() ? nullptr : payload.data(), payload.size(), conversation,
                                         message};
    return messageContainerParseV1(&request);
}

ParsedMessageContainer parseV2(const Bytes& payload, const char* conversation = kConversation,
                               const char* message = kMessage) {
    // Takes the same request struct as parseV1, so a test selects the version by the function it
    // calls. The two differ on input without a container: version 2 has no plain-text outcome.
    MessageContainerParseRequest request{payload.empty() ? nullptr : payload.data(), payload.size(), conversation,
                                         message};
    return messageContainerParseV2(&request);
}

TEST(MessageContainerV1, EncodesTheLayoutAndParsesBack) {
    const Bytes body = bytesOf("hi\tyo");
    // The cast gives both list elements the same type, const char*, which the loop needs to deduce
    // its initializer list.
    for (const char* replyTo : {static_cast<const char*>(nullptr), kReplyTo}) {
        SCOPED_TRACE(textOf(replyTo));
        MessageContainerRequest request{kConversation, kMessage, replyTo, body.data(), body.size()};
        ContainerBytes encoded = messageContainerEncodeV1(&request);
        ASSERT_EQ(encoded.status, kContainerOk);
        // The copy has to be taken before containerBytesFree, which resets encoded.bytes to null.
        const Bytes bytes(encoded.bytes, encoded.bytes + encoded.length);
        EXPECT_EQ(bytes, container(1, kConversation, kMessage, body, replyTo));
        // Without a reply the size is 96 header and id bytes plus 5 of body, 101; the reply-to id
        // adds 36 and makes 137.
        EXPECT_EQ(bytes.size(), replyTo != nullptr ? 137u : 101u);
        containerBytesFree(&encoded);
        EXPECT_EQ(encoded.bytes, nullptr);

        ParsedMessageContainer parsed = parseV1(bytes);
        ASSERT_EQ(parsed.status, kContainerOk);
        EXPECT_STREQ(parsed.conversationId, kConversation);
        EXPECT_STREQ(parsed.clientMessageId, kMessage);
        // An absent reply-to must come back as null and not as an empty string, and textOf keeps
        // those two apart.
        EXPECT_EQ(textOf(parsed.replyToMessageId), textOf(replyTo));
        EXPECT_EQ(Bytes(parsed.body, parsed.body + parsed.bodyLength), body);
        messageContainerParsedFree(&parsed);
        EXPECT_EQ(parsed.body, nullptr);
        EXPECT_EQ(parsed.conversationId, nullptr);
    }
    // The all-zero id is a valid id here.
    MessageContainerRequest zero{kZeroId, kZeroId, kZeroId, body.data(), body.size()};
    // Encoding is the whole check here: an id of zeros passes the same form rule as the others,
    // including in the reply-to position.
    ContainerBytes encoded = messageContainerEncodeV1(&zero);
    EXPECT_EQ(encoded.status, kContainerOk);
    containerBytesFree(&encoded);
}

TEST(MessageContainerV1, EncoderRefusals) {
    const Bytes body = bytesOf("text");
    const Bytes surrogate = {'a', 0xED, 0xA0, 0x80};
    struct Case {
        const char* name;
        // The request stores raw pointers into body and surrogate, so both vectors are declared
        // before the table and must stay unchanged while it is used. Each row spoils one field of
        // an otherwise valid request. The moved hyphen keeps the length at 36, so a length check
        // alone would let it through.
        MessageContainerRequest request;
    } cases[] = {
        {"upper-case id", {"0F8FAD5B-D9CB-469F-A165-70867728950E", kMessage, nullptr, body.data(), body.size()}},
        {"35 characters", {"0f8fad5b-d9cb-469f-a165-70867728950", kMessage, nullptr, body.data(), body.size()}},
        {"37 characters", {"0f8fad5b-d9cb-469f-a165-70867728950e0", kMessage, nullptr, body.data(), body.size()}},
        {"hyphen moved", {"0f8fad5bd-9cb-469f-a165-70867728950e", kMessage, nullptr, body.data(), body.size()}},
        {"missing message id", {kConversation, nullptr, nullptr, body.data(), body.size()}},
        {"empty reply-to", {kConversation, kMessage, "", body.data(), body.size()}},
        {"bad reply-to", {kConversation, kMessage, "not-an-id", body.data(), body.size()}},
        {"empty body", {kConversation, kMessage, nullptr, body.data(), 0}},
        {"body without pointer", {kConversation, kMessage, nullptr, nullptr, 4}},
        {"surrogate in body", {kConversation, kMessage, nullptr, surrogate.data(), surrogate.size()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContainerBytes encoded = messageContainerEncodeV1(&c.request);
        EXPECT_EQ(encoded.status, kContainerInvalidRequest);
        EXPECT_EQ(encoded.bytes, nullptr);
        // Freeing a result that carries an error status is part of the contract being exercised,
        // so callers can free on every path.
        containerBytesFree(&encoded);
    }
    EXPECT_EQ(messageContainerEncodeV1(nullptr).status, kContainerInvalidRequest);
}

TEST(MessageContainerV1, ParseOutcomes) {
    const Bytes body = bytesOf("hello");
    const Bytes good = container(1, kConversation, kMessage, body, kReplyTo);
    ASSERT_EQ(good.size(), 137u);
    Bytes longer = good;
    // The length field still says 5 while 6 body bytes follow. The shorter variant below has 4,
    // and both are refused because the sizes must agree exactly.
    longer.push_back('!');
    const Bytes shorter(good.begin(), good.end() - 1);
    Bytes flagTwo = good;
    // The flag accepts 0 and 1 only; it is not read as "any nonzero value means a reply".
    flagTwo[17] = 2;
    Bytes byte18 = good;
    byte18[18] = 1;
    Bytes byte19 = good;
    byte19[19] = 1;
    Bytes badReply = good;
    // Byte 96 is the first character of the reply-to id, after 24 header bytes and two ids of 36.
    // 'G' is not a hex digit, so the id form fails while every length stays right.
    badReply[96] = 'G';

    // The nine bytes "VESK-MSG-" decide how a payload is read. Once they are present, anything
    // that is not a complete, matching version 1 container is refused and never falls back to
    // text. "VESK" alone is too short to count and stays plain text. Plain text has a 5000-byte
    // limit but no UTF-8 check, so FF 00 comes back unchanged. With a reply-to id the 5000-byte
    // body limit still applies to the body alone, not to the whole container.
    struct Case {
        const char* name;
        Bytes payload;
        std::int32_t status;
    } cases[] = {
        {"container", good, kContainerOk},
        {"one byte more", longer, kContainerRefused},
        {"one byte less", shorter, kContainerRefused},
        {"reply flag 2", flagTwo, kContainerRefused},
        {"byte 18 set", byte18, kContainerRefused},
        {"byte 19 set", byte19, kContainerRefused},
        {"reply-to not an id", badReply, kContainerRefused},
        {"other conversation", container(1, kOther, kMessage, body), kContainerRefused},
        {"other message", container(1, kConversation, kOther, body), kContainerRefused},
        {"version 2", container(2, kConversation, kMessage, body), kContainerRefused},
        {"version 3", container(3, kConversation, kMessage, body), kContainerRefused},
        {"body fails the text rule", container(1, kConversation, kMessage, {0xC0, 0x80}), kContainerRefused},
        {"empty body", container(1, kConversation, kMessage, {}), kContainerRefused},
        {"body of 5000 bytes", container(1, kConversation, kMessage, Bytes(5000, 'b'), kReplyTo), kContainerOk},
        {"body of 5001 bytes", container(1, kConversation, kMessage, Bytes(5001, 'b'), kReplyTo), kContainerRefused},
        {"magic prefix and three letters", bytesOf("VESK-MSG-abc"), kContainerRefused},
        {"magic less its last byte", bytesOf("VESK-MSG-CONT-V"), kContainerRefused},
        {"nine-byte prefix", bytesOf("VESK-MSG-"), kContainerRefused},
        {"five plain letters", bytesOf("hello"), kContainerPlainText},
        {"short prefix is plain text", bytesOf("VESK"), kContainerPlainText},
        {"plain text, no text rule", Bytes{0xFF, 0x00}, kContainerPlainText},
        {"5000 plain bytes", Bytes(5000, 'x'), kContainerPlainText},
        {"5001 plain bytes", Bytes(5001, 'x'), kContainerRefused},
        {"empty", Bytes{}, kContainerInvalidRequest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedMessageContainer parsed = parseV1(c.payload);
        EXPECT_EQ(parsed.status, c.status);
        // For plain text the whole payload becomes the body and the ids stay null, since nothing
        // in the payload vouched for them. A refused payload yields no body at all, so a caller
        // cannot mistake it for text.
        if (c.status == kContainerPlainText) {
            EXPECT_EQ(Bytes(parsed.body, parsed.body + parsed.bodyLength), c.payload);
            EXPECT_EQ(parsed.conversationId, nullptr);
            EXPECT_EQ(parsed.clientMessageId, nullptr);
        } else if (c.status != kContainerOk) {
            EXPECT_EQ(parsed.body, nullptr);
            EXPECT_EQ(parsed.conversationId, nullptr);
        }
        messageContainerParsedFree(&parsed);
    }
    // The payload is good here, so the status can only come from the caller's own expected ids:
    // one missing, one not in id form, and lastly no request at all.
    EXPECT_EQ(parseV1(good, nullptr).status, kContainerInvalidRequest);
    EXPECT_EQ(parseV1(good, kConversation, "7c9e6679").status, kContainerInvalidRequest);
    EXPECT_EQ(messageContainerParseV1(nullptr).status, kContainerInvalidRequest);
}

// ---------------------------------------------------------------------------------------------
// Version 2

class MessageContainerV2Test : public ::testing::Test {
protected:
    // The fixture needs a live context because descriptors come from the real attachment code and
    // not from handwritten bytes. A fatal failure in SetUp makes gtest skip the test body, so
    // descriptor() is not reached with a null context.
    void SetUp() override { ctx_ = cryptoCoreCreate(); ASSERT_NE(ctx_, nullptr); }
    void TearDown() override { cryptoCoreDestroy(ctx_); }

    // Produces a genuine version 2 body in two steps: it creates attachment material with metadata
    // of the given length, then exports the material's reference as a descriptor. The metadata
    // length is how the tests steer the descriptor's size.
    Bytes descriptor(std::size_t metadataLength) {
        const Bytes metadata(metadataLength, 0x33);
        AttachmentMaterialRequest request{1000, metadata.empty() ? nullptr : metadata.data(), metadata.size()};
        AttachmentMaterialResult material = attachmentCryptoMaterialCreate(ctx_, &request);
        EXPECT_EQ(material.status, kAttachmentOk);
        // The export request borrows the reference held by the material, so the material must not
        // be freed until the export is done.
        AttachmentReferenceRequest exportRequest{material.reference, material.referenceLength};
        AttachmentCryptoBytes exported = attachmentCryptoDescriptorExport(&exportRequest);
        EXPECT_EQ(exported.status, kAttachmentOk);
        // The bytes are copied out before both frees, leaving the caller with a plain vector and
        // nothing to release.
        Bytes out(exported.bytes, exported.bytes + exported.length);
        attachmentCryptoBytesFree(&exported);
        attachmentCryptoMaterialFree(&material);
        return out;
    }

    CryptoCoreContext* ctx_ = nullptr;
};

TEST_F(MessageContainerV2Test, CarriesADescriptorUpToTheSizeLimit) {
    const Bytes smallest = descriptor(0);
    const Bytes largest = descriptor(kAttachmentMetadataMax);
    // This pins the largest descriptor, and the container sizes in both version 2 tests are built
    // on it.
    ASSERT_EQ(largest.size(), 16455u);
    for (const Bytes* body : {&smallest, &largest}) {
        MessageContainerRequest request{kConversation, kMessage, kReplyTo, body->data(), body->size()};
        ContainerBytes encoded = messageContainerEncodeV2(&request);
        ASSERT_EQ(encoded.status, kContainerOk);
        const Bytes bytes(encoded.bytes, encoded.bytes + encoded.length);
        containerBytesFree(&encoded);
        // The hand-built container differs from version 1 in its version byte and in what the body
        // holds; the header, ids and reply-to keep their places.
        EXPECT_EQ(bytes, container(2, kConversation, kMessage, *body, kReplyTo));

        ParsedMessageContainer parsed = parseV2(bytes);
        ASSERT_EQ(parsed.status, kContainerOk);
        EXPECT_STREQ(parsed.replyToMessageId, kReplyTo);
        EXPECT_EQ(Bytes(parsed.body, parsed.body + parsed.bodyLength), *body);
        messageContainerParsedFree(&parsed);
    }
    // With a reply-to id the body starts at 132, and 132 + 16455 = 16587 is the longest container
    // accepted.
    EXPECT_EQ(container(2, kConversation, kMessage, largest, kReplyTo).size(), 16587u);
}

TEST_F(MessageContainerV2Test, Refusals) {
    const Bytes body = descriptor(4);
    Bytes badMagic = body;
    // Only the descriptor's fourth byte changes, so the container around it remains well formed.
    // The refusal shows that the version 2 parser looks inside the body.
    badMagic[3] = '2';
    Bytes overLimit = descriptor(kAttachmentMetadataMax);
    overLimit.push_back(0);  // 16456 bytes: one over the largest descriptor
    const Bytes notDescriptor(100, 'a');

    // The first row is one byte over the limit, 132 + 16456 = 16588. The 70-byte row cuts a real
    // descriptor short while the container's length field agrees with the cut, so only the
    // descriptor check can catch it. "hello", which the version 1 parser returns as plain text, is
    // refused here.
    struct Case {
        const char* name;
        Bytes payload;
    } parseCases[] = {
        {"16588 bytes", container(2, kConversation, kMessage, overLimit, kReplyTo)},
        {"descriptor with a bad magic", container(2, kConversation, kMessage, badMagic)},
        {"body of 70 bytes", container(2, kConversation, kMessage, Bytes(body.begin(), body.begin() + 70))},
        {"version 1", container(1, kConversation, kMessage, body)},
        {"other conversation", container(2, kOther, kMessage, body)},
        {"other message", container(2, kConversation, kOther, body)},
        {"plain text", bytesOf("hello")},
    };
    for (const Case& c : parseCases) {
        SCOPED_TRACE(c.name);
        ParsedMessageContainer parsed = parseV2(c.payload);
        EXPECT_EQ(parsed.status, kContainerRefused);
        EXPECT_EQ(parsed.body, nullptr);
        messageContainerParsedFree(&parsed);
    }

    // The first two vectors are not const, so as_const is needed to give all three pointers one
    // type for the list. The same bad bodies that make the parser refuse a payload make the
    // encoder report an invalid request.
    for (const Bytes* bad : {&std::as_const(overLimit), &std::as_const(badMagic), &notDescriptor}) {
        MessageContainerRequest request{kConversation, kMessage, nullptr, bad->data(), bad->size()};
        ContainerBytes encoded = messageContainerEncodeV2(&request);
        EXPECT_EQ(encoded.status, kContainerInvalidRequest);
        containerBytesFree(&encoded);
    }
    MessageContainerRequest badId{kConversation, "x", nullptr, body.data(), body.size()};
    EXPECT_EQ(messageContainerEncodeV2(&badId).status, kContainerInvalidRequest);
}

// ---------------------------------------------------------------------------------------------
// Bare mutation records

struct RecordCase {
    const char* name;
    Bytes record;
    std::int32_t status;
};

MutationRecordDecoded decodeRecord(const Bytes& bytes, std::int32_t kind, std::int32_t revision,
                                   const char* conversation = "conv:1", const char* message = "msg/\xC3\xA9",
                                   const char* mutation = "mut-1") {
    // The request takes the kind before the ids and the revision after them. Both are plain 32-bit
    // integers, so a swapped pair would compile and show up only as a wrong status.
    MutationRecordDecodeRequest request{bytes.empty() ? nullptr : bytes.data(),
                                        bytes.size(),
                                        kind,
                                        conversation,
                                        message,
                                        mutation,
                                        revision};
    return mutationRecordDecode(&request);
}

TEST(MutationRecord, DecodesBareRecords) {
    const Bytes text = bytesOf("new text");
    // The record is a temporary that is gone after this statement, so the checks below need a
    // result that does not point into the input. The id "msg/\xC3\xA9" has a slash and a two-byte
    // character: bare records take such ids, though containers do not.
    MutationRecordDecoded edit = decodeRecord(record(2, 7, "conv:1", "msg/\xC3\xA9", "mut-1", text), 2, 7);
    ASSERT_EQ(edit.status, kMutationRecordOk);
    EXPECT_EQ(edit.kind, 2);
    EXPECT_EQ(edit.expectedRevision, 7);
    EXPECT_STREQ(edit.conversationId, "conv:1");
    EXPECT_STREQ(edit.messageId, "msg/\xC3\xA9");
    EXPECT_STREQ(edit.mutationId, "mut-1");
    EXPECT_EQ(Bytes(edit.body, edit.body + edit.bodyLength), text);
    mutationRecordDecodedFree(&edit);
    EXPECT_EQ(edit.body, nullptr);
    // Freeing clears the status as well as the pointers.
    EXPECT_EQ(edit.status, 0);

    // A revoke carries revision 0 and no text, and its absent text is reported as a null body with
    // length 0.
    MutationRecordDecoded revoke = decodeRecord(record(1, 0, "conv:1", "msg/\xC3\xA9", "mut-1", {}), 1, 0);
    ASSERT_EQ(revoke.status, kMutationRecordOk);
    EXPECT_EQ(revoke.body, nullptr);
    EXPECT_EQ(revoke.bodyLength, 0u);
    mutationRecordDecodedFree(&revoke);

    // 256 bytes is the longest id accepted. It is also the first length to need the high byte of
    // the 2-byte field, written 01 00, so a decoder reading the bytes in the wrong order would see
    // 1.
    const std::string longest(256, 'i');
    MutationRecordDecoded wide = decodeRecord(record(1, 0, longest, longest, longest, {}), 1, 0, longest.c_str(),
                                              longest.c_str(), longest.c_str());
    EXPECT_EQ(wide.status, kMutationRecordOk);
    mutationRecordDecodedFree(&wide);
}

TEST(MutationRecord, Refusals) {
    const char* c = "conv:1";
    const char* m = "msg/\xC3\xA9";
    const char* u = "mut-1";
    const Bytes text = bytesOf("t");
    const Bytes good = record(2, 7, c, m, u, text);
    Bytes badMagic = good;
    // Byte 15 is the last character of the magic, so the mark has to match in full.
    badMagic[15] = '2';
    Bytes longer = good;
    longer.push_back('x');
    const Bytes shorter(good.begin(), good.end() - 1);

    // Every row is decoded as an edit expected at revision 7. Some rows break the record's own
    // rules; others are sound records that differ from the expectation in one id, the revision or
    // the kind, and they are refused just the same. The cuts at 31 and 30 bytes fall at the
    // header's end and one byte before it. The empty record is an invalid request, since no
    // payload was given.
    const RecordCase refused[] = {
        {"bad magic", badMagic, kMutationRecordRefused},
        {"one byte more", longer, kMutationRecordRefused},
        {"one byte less", shorter, kMutationRecordRefused},
        {"header only", Bytes(good.begin(), good.begin() + 31), kMutationRecordRefused},
        {"30 bytes", Bytes(good.begin(), good.begin() + 30), kMutationRecordRefused},
        {"kind 3", record(3, 7, c, m, u, text), kMutationRecordRefused},
        {"edit revision 0", record(2, 0, c, m, u, text), kMutationRecordRefused},
        {"edit revision 2147483647", record(2, 2147483647u, c, m, u, text), kMutationRecordRefused},
        {"edit without text", record(2, 7, c, m, u, {}), kMutationRecordRefused},
        {"edit text of 5001 bytes", record(2, 7, c, m, u, Bytes(5001, 'a')), kMutationRecordRefused},
        {"empty id", record(2, 7, "", m, u, text), kMutationRecordRefused},
        {"id of 257 bytes", record(2, 7, c, m, std::string(257, 'u'), text), kMutationRecordRefused},
        {"space in id", record(2, 7, c, "msg 1", u, text), kMutationRecordRefused},
        {"DEL in id", record(2, 7, c, m, "mut\x7F", text), kMutationRecordRefused},
        {"other revision", record(2, 8, c, m, u, text), kMutationRecordRefused},
        {"other conversation", record(2, 7, "conv:2", m, u, text), kMutationRecordRefused},
        {"other message", record(2, 7, c, "msg/2", u, text), kMutationRecordRefused},
        {"other mutation", record(2, 7, c, m, "mut-2", text), kMutationRecordRefused},
        {"revoke record for an edit", record(1, 0, c, m, u, {}), kMutationRecordRefused},
        {"empty record", Bytes{}, kMutationRecordInvalidRequest},
    };
    for (const RecordCase& rc : refused) {
        SCOPED_TRACE(rc.name);
        MutationRecordDecoded decoded = decodeRecord(rc.record, 2, 7);
        EXPECT_EQ(decoded.status, rc.status);
        EXPECT_EQ(decoded.conversationId, nullptr);
        mutationRecordDecodedFree(&decoded);
    }

    // Revoke-specific record rules, against a revoke expectation.
    EXPECT_EQ(decodeRecord(record(1, 1, c, m, u, {}), 1, 0).status, kMutationRecordRefused);
    // The lengths are consistent and the expectation matches, so the single byte of text is what
    // makes this revoke fail.
    EXPECT_EQ(decodeRecord(record(1, 0, c, m, u, text), 1, 0).status, kMutationRecordRefused);

    // Declared outside the table because the row keeps only the pointer from c_str().
    const std::string tooLong(257, 'c');
    // These rows pair a valid record with an expectation that could never be right, and get
    // kMutationRecordInvalidRequest instead of a refusal. The expected values obey the same rules
    // as the record: revision 0 for a revoke, a revision above 0 and below 2147483647 for an edit,
    // and ids of 1 to 256 bytes without spaces or control characters.
    const struct {
        const char* name;
        std::int32_t kind;
        std::int32_t revision;
        const char* conversation;
        const char* message;
    } badRequests[] = {
        {"revoke with revision 1", 1, 1, c, m},
        {"edit with revision 0", 2, 0, c, m},
        {"edit with revision 2147483647", 2, 2147483647, c, m},
        {"kind 0", 0, 0, c, m},
        {"empty expected id", 2, 7, "", m},
        {"missing expected id", 2, 7, nullptr, m},
        {"expected id of 257 bytes", 2, 7, tooLong.c_str(), m},
        {"space in expected id", 2, 7, c, "msg 1"},
        {"tab in expected id", 2, 7, c, "msg\t1"},
    };
    for (const auto& r : badRequests) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(decodeRecord(good, r.kind, r.revision, r.conversation, r.message).status,
                  kMutationRecordInvalidRequest);
    }
    EXPECT_EQ(mutationRecordDecode(nullptr).status, kMutationRecordInvalidRequest);
}

// ---------------------------------------------------------------------------------------------
// Version 3: mutation containers

ContainerBytes encodeMutation(std::int32_t kind, std::int32_t revision, const Bytes& body,
                              const char* conversation = kConversation, const char* mutation = kMutation,
                              const char* message = kMessage) {
    // The request lists the mutation id before the message id, as the container does, while the
    // record inside has them the other way round. All are const char*, so a mix-up compiles.
    MutationContainerRequest request{conversation, mutation, message, kind, revision,
                                     body.empty() ? nullptr : body.data(), body.size()};
    return mutationContainerEncode(&request);
}

ParsedMutationContainer parseMutation(const Bytes& payload, std::int32_t kind, std::int32_t revision,
                                      const char* message = kMessage) {
    // The conversation and mutation ids are fixed, so tests vary those in the payload; the message
    // id, kind and revision can be varied on the expecting side too.
    MutationContainerParseRequest request{payload.empty() ? nullptr : payload.data(),
                                          payload.size(),
                                          kConversation,
                                          kMutation,
                                          message,
                                          kind,
                                          revision};
    return mutationContainerParse(&request);
}

TEST(MutationContainer, EncodesTheLayoutAndParsesBack) {
    // The last row takes both limits at once. Its text fills the body to 5000 bytes: the record
    // header of 31, three ids of 36 and 4765 bytes of text.
    struct Case {
        std::int32_t kind;
        std::int32_t revision;
        Bytes text;
    } cases[] = {
        {1, 0, {}},
        {2, 1, bytesOf("edited \xE2\x82\xAC")},
        {2, kMutationRevisionMax, Bytes(kMutationContainerTextMax, 'e')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        ContainerBytes encoded = encodeMutation(c.kind, c.revision, c.text);
        ASSERT_EQ(encoded.status, kContainerOk);
        const Bytes bytes(encoded.bytes, encoded.bytes + encoded.length);
        containerBytesFree(&encoded);
        // Rebuilds the expected body by hand, so the comparison covers both layers, the record and
        // the container around it.
        const Bytes body = record(static_cast<std::uint8_t>(c.kind), static_cast<std::uint32_t>(c.revision),
                                  kConversation, kMessage, kMutation, c.text);
        EXPECT_EQ(bytes, container(3, kConversation, kMutation, body));
        // 96 bytes of container header and ids plus 139 of record header and ids make 235 before
        // any text.
        EXPECT_EQ(bytes.size(), 235u + c.text.size());

        // An expected revision of 0 means that the caller does not pin one: an edit at revision 1
        // still parses, and the result reports the 1. The bare decoder is stricter and treats 0
        // for an edit as an invalid request.
        for (std::int32_t expectedRevision : {0, c.revision}) {
            ParsedMutationContainer parsed = parseMutation(bytes, c.kind, expectedRevision);
            ASSERT_EQ(parsed.status, kContainerOk);
            EXPECT_EQ(parsed.kind, c.kind);
            EXPECT_EQ(parsed.expectedRevision, c.revision);
            EXPECT_STREQ(parsed.conversationId, kConversation);
            EXPECT_STREQ(parsed.mutationId, kMutation);
            EXPECT_STREQ(parsed.messageId, kMessage);
            EXPECT_EQ(Bytes(parsed.body, parsed.body + parsed.bodyLength), c.text);
            // Empty text must be a null pointer and not a pointer to zero bytes, matching the bare
            // decoder.
            EXPECT_EQ(parsed.body == nullptr, c.text.empty());
            mutationContainerParsedFree(&parsed);
            EXPECT_EQ(parsed.messageId, nullptr);
        }

        // The record inside travels bare as well.
        MutationRecordDecoded bare = decodeRecord(body, c.kind, c.revision, kConversation, kMessage, kMutation);
        EXPECT_EQ(bare.status, kMutationRecordOk);
        mutationRecordDecodedFree(&bare);
    }
}

TEST(MutationContainer, EncoderRefusals) {
    const Bytes text = bytesOf("x");
    // The 4766-byte text is one too many: with the record's 139 bytes it fits, at 4905, within
    // 5000, but with the full 235 it comes to 5001. The limit is on the whole container. "conv:1"
    // would do as an id in a bare record, but a container demands the 36-character form.
    struct Case {
        const char* name;
        std::int32_t kind;
        std::int32_t revision;
        Bytes body;
        const char* conversation;
    } cases[] = {
        {"revoke with revision 1", 1, 1, {}, kConversation},
        {"revoke with text", 1, 0, text, kConversation},
        {"edit with revision 0", 2, 0, text, kConversation},
        {"edit with revision 2147483647", 2, 2147483647, text, kConversation},
        {"edit with negative revision", 2, -1, text, kConversation},
        {"edit without text", 2, 1, {}, kConversation},
        {"edit text of 4766 bytes", 2, 1, Bytes(4766, 'e'), kConversation},
        {"edit text fails the text rule", 2, 1, {0xED, 0xA0, 0x80}, kConversation},
        {"kind 3", 3, 1, text, kConversation},
        {"bad conversation id", 2, 1, text, "conv:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContainerBytes encoded = encodeMutation(c.kind, c.revision, c.body, c.conversation);
        EXPECT_EQ(encoded.status, kContainerInvalidRequest);
        EXPECT_EQ(encoded.bytes, nullptr);
        containerBytesFree(&encoded);
    }
    // Built directly because encodeMutation passes null only together with length 0, and this case
    // needs a null pointer that claims 3 bytes.
    MutationContainerRequest noPointer{kConversation, kMutation, kMessage, 2, 1, nullptr, 3};
    EXPECT_EQ(mutationContainerEncode(&noPointer).status, kContainerInvalidRequest);
    EXPECT_EQ(mutationContainerEncode(nullptr).status, kContainerInvalidRequest);
}

TEST(MutationContainer, ParseRefusals) {
    const Bytes text = bytesOf("edited");
    const Bytes goodRecord = record(2, 5, kConversation, kMessage, kMutation, text);
    const Bytes good = container(3, kConversation, kMutation, goodRecord);
    // The untouched container is accepted first, so the refusals below can be put down to the one
    // change made in each row.
    ParsedMutationContainer accepted = parseMutation(good, 2, 5);
    ASSERT_EQ(accepted.status, kContainerOk);
    mutationContainerParsedFree(&accepted);
    const Bytes longestText(kMutationContainerTextMax + 1, 'e');
    Bytes byte19 = good;
    byte19[19] = 1;
    Bytes trailing = good;
    trailing.push_back(0);
    // Byte 23 is the lowest byte of the body length, which goes from 145 to 146 without a carry.
    // The container's own sizes then agree, and only the record's stricter count reveals the stray
    // byte.
    trailing[23] += 1;  // n covers the extra byte, the record does not

    // The ids appear in the container header and again in the record, and both places must match
    // the request. The first two rows disagree only inside the record. In the third, header and
    // record agree with each other on the wrong conversation, so comparing the two layers would
    // not be enough. A reply-to id is refused outright, as version 3 has no place for one.
    struct Case {
        const char* name;
        Bytes payload;
    } cases[] = {
        {"record of another conversation",
         container(3, kConversation, kMutation, record(2, 5, kOther, kMessage, kMutation, text))},
        {"record of another mutation",
         container(3, kConversation, kMutation, record(2, 5, kConversation, kMessage, kOther, text))},
        {"header of another conversation",
         container(3, kOther, kMutation, record(2, 5, kOther, kMessage, kMutation, text))},
        {"another message",
         container(3, kConversation, kMutation, record(2, 5, kConversation, kOther, kMutation, text))},
        {"another kind",
         container(3, kConversation, kMutation, record(1, 0, kConversation, kMessage, kMutation, {}))},
        {"another revision",
         container(3, kConversation, kMutation, record(2, 6, kConversation, kMessage, kMutation, text))},
        {"record ids not in id form",
         container(3, kConversation, kMutation, record(2, 5, "conv:1", kMessage, kMutation, text))},
        {"text fails the text rule",
         container(3, kConversation, kMutation, record(2, 5, kConversation, kMessage, kMutation, {0xC0, 0x80}))},
        {"text of 4766 bytes, 5001 in all",
         container(3, kConversation, kMutation, record(2, 5, kConversation, kMessage, kMutation, longestText))},
        {"reply flag set", container(3, kConversation, kMutation, goodRecord, kReplyTo)},
        {"version 1", container(1, kConversation, kMutation, goodRecord)},
        {"byte 19 set", byte19},
        {"record shorter than the body", trailing},
        {"header only", Bytes(good.begin(), good.begin() + 96)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedMutationContainer parsed = parseMutation(c.payload, 2, 5);
        EXPECT_EQ(parsed.status, kContainerRefused);
        EXPECT_EQ(parsed.conversationId, nullptr);
        mutationContainerParsedFree(&parsed);
    }
    // Here the expectation is at fault, or there is nothing to parse: an unknown kind, a message
    // id not in id form, an empty payload and no request.
    EXPECT_EQ(parseMutation(good, 3, 5).status, kContainerInvalidRequest);
    EXPECT_EQ(parseMutation(good, 2, 5, "msg").status, kContainerInvalidRequest);
    EXPECT_EQ(parseMutation(Bytes{}, 2, 5).status, kContainerInvalidRequest);
    EXPECT_EQ(mutationContainerParse(nullptr).status, kContainerInvalidRequest);
}

}  // namespace
}  // namespace vesk::crypto
