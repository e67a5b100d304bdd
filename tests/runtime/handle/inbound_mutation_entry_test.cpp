// The inbound message mutation entry through the C interface: the frame's shape rules answer
// before the runtime is reached, and the runtime takes a record only when it is addressed to
// this device of this account.
#include "runtime/handle/stream_entry_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

// The id constants are 36 characters long, which the builders below pass as a literal length. A
// replacement of another length would need those numbers changed too.
constexpr char kInboundConversation[] = "20000000-0000-4000-8000-000000000002";
constexpr char kInboundMessage[] = "30000000-0000-4000-8000-000000000003";
constexpr char kInboundMutation[] = "40000000-0000-4000-8000-000000000004";
constexpr char kInboundPeerDevice[] = "50000000-0000-4000-8000-000000000005";
constexpr char kPeerUser[] = "peer-user";
constexpr char kInboundMutatedAt[] = "2024-05-01T11:00:00.000000Z";

class InboundMutationEntry : public StreamEntryTest {
protected:
    void SetUp() override {
        StreamEntryTest::SetUp();
        // The message is stored an hour before the mutation time used below, so the frames have an
        // existing target.
        addMessage(kInboundConversation, kInboundMessage, "2024-05-01T10:00:00.000000Z");
    }

    // Builds a hide that passes the shape rules: actor and recipient are the same user, and sender
    // device, revisions and payload stay zero. The frame holds views, so the strings behind it
    // must outlive the call; constants and fixture members do.
    VeskRuntimeApplyMessageMutationRequestV1 hide() {
        auto request = framed<VeskRuntimeApplyMessageMutationRequestV1>();
        request.generation = generation_;
        request.mutationKind = VESK_RUNTIME_MUTATION_HIDE;
        // The cursor travels as decimal text with its length, here two characters. The applied
        // test reads it back from the table as the number 41.
        request.resumeCursor = VeskRuntimeText{"41", 2};
        request.conversationId = VeskRuntimeText{kInboundConversation, 36};
        request.messageId = VeskRuntimeText{kInboundMessage, 36};
        request.mutationId = VeskRuntimeText{kInboundMutation, 36};
        request.actorUserId = textView(userId_);
        request.recipientUserId = textView(userId_);
        request.recipientDeviceId = textView(deviceId_);
        request.mutatedAt = VeskRuntimeText{kInboundMutatedAt, sizeof kInboundMutatedAt - 1};
        return request;
    }
    // Turns the hide into an edit by a peer: a different actor, a sender device, a payload, and a
    // revision exactly one above the expected one, 3 to 4.
    VeskRuntimeApplyMessageMutationRequestV1 edit() {
        VeskRuntimeApplyMessageMutationRequestV1 request = hide();
        request.mutationKind = VESK_RUNTIME_MUTATION_EDIT;
        request.expectedRevision = 3;
        request.revision = 4;
        request.actorUserId = VeskRuntimeText{kPeerUser, sizeof kPeerUser - 1};
        request.senderDeviceId = VeskRuntimeText{kInboundPeerDevice, 36};
        request.payload = VeskRuntimeBytes{payload_.data(), payload_.size()};
        return request;
    }
    // Checks the return code here and hands back the result, so that tests only compare the
    // status. A frame that is merely refused still returns code 0.
    VeskRuntimeApplyMessageMutationResultV1 apply(const VeskRuntimeApplyMessageMutationRequestV1& request,
                                                  std::uint32_t expectedCode = 0) {
        auto result = framed<VeskRuntimeApplyMessageMutationResultV1>();
        EXPECT_EQ(vesk_runtime_handle_apply_message_mutation_v1(handle_, &request, &result), expectedCode);
        return result;
    }

    // These buffers and strings are members because the frames only point at them and are used
    // after the builder or lambda has returned.
    std::vector<std::uint8_t> payload_ = std::vector<std::uint8_t>(16, 1);
    std::vector<std::uint8_t> tooLong_ = std::vector<std::uint8_t>(65535, 1);
    std::string otherDevice_ = "60000000-0000-4000-8000-000000000006";
    std::string otherUser_ = "another-user";
};

TEST_F(InboundMutationEntry, FramesNotAddressedToThisAccountsDeviceAreRefused) {
    using Change = std::function<void(VeskRuntimeApplyMessageMutationRequestV1&)>;
    // Each case pairs a valid frame with one change, so a refusal can be traced to the rule named
    // in the case.
    struct Case {
        const char* name;
        VeskRuntimeApplyMessageMutationRequestV1 base;
        Change change;
    };
    const Case cases[] = {
        {"a hide whose actor is not the recipient", hide(),
         [&](auto& r) { r.actorUserId = VeskRuntimeText{kPeerUser, sizeof kPeerUser - 1}; }},
        {"a hide with a sender device", hide(),
         [&](auto& r) { r.senderDeviceId = VeskRuntimeText{kInboundPeerDevice, 36}; }},
        {"an edit from 3 to 5", edit(), [](auto& r) { r.revision = 5; }},
        {"an edit expecting 2147483647", edit(),
         [](auto& r) {
             // The expected revision is the largest signed 32-bit value. The next one, 2147483648,
             // would no longer fit that range, so no valid successor exists.
             r.expectedRevision = 2147483647;
             r.revision = 2147483647;
         }},
        {"a payload of 65535 bytes", edit(),
         [&](auto& r) { r.payload = VeskRuntimeBytes{tooLong_.data(), tooLong_.size()}; }},
        {"an upper-case message id", edit(),
         [](auto& r) { r.messageId = VeskRuntimeText{"30000000-0000-4000-8000-00000000000A", 36}; }},
        {"an empty sender device view", edit(),
         [](auto& r) { r.senderDeviceId = VeskRuntimeText{kInboundPeerDevice, 0}; }},
        {"another recipient device", edit(), [&](auto& r) { r.recipientDeviceId = textView(otherDevice_); }},
        {"another recipient user", edit(), [&](auto& r) { r.recipientUserId = textView(otherUser_); }},
        {"a hide for another user", hide(),
         [&](auto& r) {
             // Actor and recipient change together, so the rule that a hide's actor is its
             // recipient still holds. What remains wrong is that the user is not this account.
             r.actorUserId = textView(otherUser_);
             r.recipientUserId = textView(otherUser_);
         }},
    };
    for (const Case& c : cases) {
        VeskRuntimeApplyMessageMutationRequestV1 request = c.base;
        c.change(request);
        EXPECT_EQ(apply(request).status, static_cast<std::uint32_t>(VESK_RUNTIME_APPLY_MUTATION_INVALID)) << c.name;
    }
    // A refused frame must leave neither a mutation row nor a cursor. If the cursor moved, the
    // stream would resume past a record that was not applied.
    EXPECT_EQ(count("SELECT count(*) FROM runtime_message_mutations"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM runtime_resume_cursors"), 0);

    // Unlike the cases above, a nonzero reserved field is reported through the return code, while
    // the status is still written.
    VeskRuntimeApplyMessageMutationRequestV1 reserved = hide();
    reserved.reserved2 = 1;
    EXPECT_EQ(apply(reserved, VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO).status,
              static_cast<std::uint32_t>(VESK_RUNTIME_APPLY_MUTATION_INVALID))
        << "reserved2 answers 4 after the header was written";
}

TEST_F(InboundMutationEntry, TheAccountsOwnHideIsApplied) {
    const VeskRuntimeApplyMessageMutationResultV1 applied = apply(hide());
    EXPECT_EQ(applied.status, static_cast<std::uint32_t>(VESK_RUNTIME_APPLY_MUTATION_APPLIED));
    EXPECT_EQ(count("SELECT cursor FROM runtime_resume_cursors"), 41);
    // The same mutation id a second time is recognised and answered as a duplicate instead of
    // being applied again.
    EXPECT_EQ(apply(hide()).status, static_cast<std::uint32_t>(VESK_RUNTIME_APPLY_MUTATION_DUPLICATE));
    stopGeneration();
    // The frame that was a duplicate a moment ago now answers stale, so a stopped generation takes
    // precedence over recognising the mutation.
    EXPECT_EQ(apply(hide()).status, static_cast<std::uint32_t>(VESK_RUNTIME_APPLY_MUTATION_STALE));
}

}  // namespace
}  // namespace vesk::runtime::testing
