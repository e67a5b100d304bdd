// The message lookup entry through the C interface over a real store: it finds the one item the
// history shows for a message id in whichever conversation and however far back it lies, answers
// the item's direction and stored sender, and finds nothing the history would not show.
#include "runtime/handle/stream_entry_fixture.h"

#include <string>

namespace vesk::runtime::testing {
namespace {

// A time per index, minutes apart, in the store's text form (index below 600).
std::string lookupTimeOf(int index) {
    // Index 299 gives minute 59 and hour 10 + 4, so "2024-05-01T14:59:00.000000Z". Starting at
    // hour 10 keeps the hour at two digits without padding, and with equal widths text order is
    // time order.
    const int minute = index % 60;
    return "2024-05-01T" + std::to_string(10 + index / 60) + ":" + (minute < 10 ? "0" : "") + std::to_string(minute) +
           ":00.000000Z";
}

class MessageLookupEntry : public StreamEntryTest {
protected:
    void SetUp() override {
        // The base set-up runs first because the lines below write to the store it prepares and
        // use generation_.
        StreamEntryTest::SetUp();
        // Far more than a history page: the oldest message lies many pages back.
        for (int index = 0; index < 300; ++index) {
            // Ids run from m1000 at 10:00, the oldest, to m1299 at 14:59, the newest. The test
            // looks up both ends.
            addMessage("chat-a", "m" + std::to_string(1000 + index), lookupTimeOf(index));
        }
        // The trailing 0 makes this message outgoing. The calls without it store incoming ones, as
        // the expected directions below show.
        addMessage("chat-b", "sent-b", lookupTimeOf(1), 0);
        addMessage("chat-b", "hidden-b", lookupTimeOf(2));
        exec("UPDATE runtime_projections SET state=3 WHERE message_id='hidden-b';");
        addMessage("chat-b", "legacy-b", lookupTimeOf(3));
        // The cast stores the body as a blob, not text. The row itself stays, so the lookup has to
        // leave it out by its content.
        exec("UPDATE runtime_projections SET body=CAST('vesk-attachment-descriptor-v1:x' AS BLOB)"
             " WHERE message_id='legacy-b';");
        // This envelope is what gives m1000 a stored sender. m1299 has no envelope, so its lookup
        // answers an empty sender although it is incoming too.
        exec("INSERT INTO inbound_envelopes(envelope_id,conversation_id,sender_user_id,sender_device_id,"
             "recipient_user_id,recipient_device_id,ciphertext,ciphertext_format,received_at,state,message_id,"
             "generation,delivery_ack_pending) VALUES('envelope-m1000','chat-a','user-peer','device-peer',"
             "'user-me','device-me',X'01','f','2024-05-01T00:00:00Z',3,'m1000'," +
             std::to_string(generation_) + ",0);");
    }

    struct Lookup {
        std::uint32_t code = 0;
        VeskRuntimeLookUpMessageResultV1 result = framed<VeskRuntimeLookUpMessageResultV1>();
        // Text is read by pointer and length, so a result with length 0 becomes an empty string
        // and no terminator is needed.
        std::string conversation() const { return std::string(result.conversationId, result.conversationIdLength); }
        std::string sender() const { return std::string(result.senderUserId, result.senderUserIdLength); }
    };
    Lookup lookUp(const std::string& messageId) {
        Lookup lookup;
        auto request = framed<VeskRuntimeLookUpMessageRequestV1>();
        // The request names the generation it was made for. Once that generation is stopped, the
        // same request answers STALE.
        request.generation = generation_;
        request.messageId = textView(messageId);
        lookup.code = vesk_runtime_handle_look_up_message_v1(handle_, &request, &lookup.result);
        return lookup;
    }
};

TEST_F(MessageLookupEntry, FindsTheShownItemOfAnIdWhateverItsAge) {
    struct Case {
        const char* messageId;
        std::uint32_t status;
        const char* conversation;
        std::uint32_t direction;
        const char* sender;
    };
    // A lookup that finds nothing must also leave conversation, direction and sender empty, so the
    // NONE rows check that no part of a hidden item leaks out.
    const Case cases[] = {
        {"m1000", VESK_RUNTIME_MESSAGE_LOOKUP_FOUND, "chat-a", VESK_RUNTIME_HISTORY_DIRECTION_INCOMING, "user-peer"},
        {"m1299", VESK_RUNTIME_MESSAGE_LOOKUP_FOUND, "chat-a", VESK_RUNTIME_HISTORY_DIRECTION_INCOMING, ""},
        {"sent-b", VESK_RUNTIME_MESSAGE_LOOKUP_FOUND, "chat-b", VESK_RUNTIME_HISTORY_DIRECTION_OUTGOING, ""},
        // What the history does not show is not found.
        {"hidden-b", VESK_RUNTIME_MESSAGE_LOOKUP_NONE, "", 0, ""},
        {"legacy-b", VESK_RUNTIME_MESSAGE_LOOKUP_NONE, "", 0, ""},
        {"unknown", VESK_RUNTIME_MESSAGE_LOOKUP_NONE, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.messageId);
        const Lookup lookup = lookUp(c.messageId);
        // The return code is 0 even when nothing is found. It reports faults of the call's
        // structs, while the outcome of the lookup is in the status.
        EXPECT_EQ(lookup.code, 0U);
        EXPECT_EQ(lookup.result.status, c.status);
        EXPECT_EQ(lookup.conversation(), c.conversation);
        EXPECT_EQ(lookup.result.direction, c.direction);
        EXPECT_EQ(lookup.sender(), c.sender);
    }
}

TEST_F(MessageLookupEntry, RequestChecksAndAStaleGeneration) {
    EXPECT_EQ(lookUp("").result.status, static_cast<std::uint32_t>(VESK_RUNTIME_MESSAGE_LOOKUP_INVALID));
    // The literal is split after \0 because "\000" would be read as one octal escape. The explicit
    // length 6 keeps the NUL and the two digits behind it.
    const std::string withNul("m10\0" "00", 6);
    EXPECT_EQ(lookUp(withNul).result.status, static_cast<std::uint32_t>(VESK_RUNTIME_MESSAGE_LOOKUP_INVALID));

    auto request = framed<VeskRuntimeLookUpMessageRequestV1>();
    request.generation = generation_;
    request.messageId = VeskRuntimeText{"m1000", 5};
    auto result = framed<VeskRuntimeLookUpMessageResultV1>();
    result.version = 2;
    EXPECT_EQ(vesk_runtime_handle_look_up_message_v1(handle_, &request, &result),
              static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_VERSION_MISMATCH));
    // A new result drops the wrong version set above, so the request's size, one byte short, is
    // the one fault left.
    result = framed<VeskRuntimeLookUpMessageResultV1>();
    request.size = sizeof request - 1;
    EXPECT_EQ(vesk_runtime_handle_look_up_message_v1(handle_, &request, &result),
              static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_STRUCT_TOO_SMALL));

    stopGeneration();
    // m1000 is found while its generation runs, so STALE here comes from the stop and not from the
    // id.
    const Lookup stale = lookUp("m1000");
    EXPECT_EQ(stale.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_MESSAGE_LOOKUP_STALE));
    EXPECT_EQ(stale.result.conversationIdLength, 0U);
}

}  // namespace
}  // namespace vesk::runtime::testing
