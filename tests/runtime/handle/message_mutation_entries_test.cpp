// The outbound message mutation entries through the C interface: creation and its field rules,
// listing into the caller's buffer, and completion.
#include "runtime/handle/stream_entry_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

// The ids are passed below with a literal length of 36, so a replacement must have exactly 36
// characters. Letters in them must be lower case, since the rule table expects an upper-case
// mutation id to be refused.
constexpr char kOutboundConversation[] = "20000000-0000-4000-8000-000000000002";
constexpr char kOutboundMessage[] = "30000000-0000-4000-8000-000000000003";
constexpr char kOutboundMutation[] = "40000000-0000-4000-8000-000000000004";
constexpr char kOutboundPeerDevice[] = "50000000-0000-4000-8000-000000000005";
constexpr char kUsedAt[] = "2024-05-01T11:00:00.000000Z";

class MessageMutationEntries : public StreamEntryTest {
protected:
    void SetUp() override {
        StreamEntryTest::SetUp();
        // The 0 stores an outgoing message. It is the one that the requests below name, in the
        // same conversation.
        addMessage(kOutboundConversation, kOutboundMessage, "2024-05-01T10:00:00.000000Z", 0);
    }

    // Builds a request that is valid as it stands, so a test can spoil one field and know what
    // caused the refusal. A second call overwrites mutationId_, so an earlier request must not be
    // used after it.
    VeskRuntimeCreateMessageMutationRequestV1 revoke(const std::string& mutationId = kOutboundMutation) {
        // The request holds a view of the id, not a copy. Without this member the view would point
        // into the default argument's temporary string, which is gone once the call's full
        // expression ends.
        mutationId_ = mutationId;
        auto request = framed<VeskRuntimeCreateMessageMutationRequestV1>();
        request.generation = generation_;
        request.kind = VESK_RUNTIME_MUTATION_REVOKE;
        request.conversationId = VeskRuntimeText{kOutboundConversation, 36};
        request.messageId = VeskRuntimeText{kOutboundMessage, 36};
        request.mutationId = textView(mutationId_);
        request.senderDeviceId = textView(deviceId_);
        request.recipientDeviceId = VeskRuntimeText{kOutboundPeerDevice, 36};
        // sizeof counts the terminating NUL, so one is taken off.
        request.usedAt = VeskRuntimeText{kUsedAt, sizeof kUsedAt - 1};
        return request;
    }
    VeskRuntimeCreateMessageMutationResultV1 create(const VeskRuntimeCreateMessageMutationRequestV1& request) {
        auto result = framed<VeskRuntimeCreateMessageMutationResultV1>();
        // A broken field rule still returns 0 and shows in the status. A test that expects another
        // return code therefore calls the entry directly instead of using this helper.
        EXPECT_EQ(vesk_runtime_handle_create_message_mutation_v1(handle_, &request, &result), 0U);
        return result;
    }
    // The payload's length comes back through the caller's variable as well as in the result, so a
    // caller can learn the size needed from a call whose buffer was too small.
    VeskRuntimeListOutboundMessageMutationsResultV1 list(std::vector<std::uint8_t>& buffer, std::uint64_t& length) {
        auto request = framed<VeskRuntimeListOutboundMessageMutationsRequestV1>();
        request.generation = generation_;
        // An empty vector is passed as a null pointer with capacity 0, which the entry accepts
        // when there is nothing to list.
        request.payloadBuffer = buffer.empty() ? nullptr : buffer.data();
        request.payloadCapacity = buffer.size();
        request.payloadLength = &length;
        auto result = framed<VeskRuntimeListOutboundMessageMutationsResultV1>();
        EXPECT_EQ(vesk_runtime_handle_list_outbound_message_mutations_v1(handle_, &request, &result), 0U);
        return result;
    }
    VeskRuntimeCompleteOutboundMessageMutationResultV1 complete(std::uint64_t mutationGeneration) {
        auto request = framed<VeskRuntimeCompleteOutboundMessageMutationRequestV1>();
        request.generation = generation_;
        // Two generations are sent: the runtime's own, and that of the mutation, which the caller
        // takes from the list result.
        request.mutationGeneration = mutationGeneration;
        request.outcome = VESK_RUNTIME_MUTATION_OUTCOME_ACCEPTED;
        request.mutationId = VeskRuntimeText{kOutboundMutation, 36};
        request.messageId = VeskRuntimeText{kOutboundMessage, 36};
        auto result = framed<VeskRuntimeCompleteOutboundMessageMutationResultV1>();
        EXPECT_EQ(vesk_runtime_handle_complete_outbound_message_mutation_v1(handle_, &request, &result), 0U);
        return result;
    }

    // Keeps the id's bytes alive for the request last built by revoke().
    std::string mutationId_;
};

TEST_F(MessageMutationEntries, CreationFieldRules) {
    const std::string text = "edited";
    const std::string upper = "40000000-0000-4000-8000-00000000000A";
    const std::string otherDevice = "60000000-0000-4000-8000-000000000006";
    using Change = std::function<void(VeskRuntimeCreateMessageMutationRequestV1&)>;
    struct Case {
        const char* name;
        Change change;
        std::uint32_t status;
    };
    // The order matters. The refused requests must store nothing, because "a revoke" after them,
    // with the same mutation id, still has to answer CREATED. The last row repeats it and gets
    // DUPLICATE.
    const Case cases[] = {
        {"hide with text",
         [&](auto& r) {
             r.kind = VESK_RUNTIME_MUTATION_HIDE;
             // The devices are cleared because a hide may not name one, as the next case shows.
             // That leaves the replacement text as the only fault.
             r.senderDeviceId = r.recipientDeviceId = VeskRuntimeText{};
             r.replacementText = textView(text);
         },
         VESK_RUNTIME_CREATE_MUTATION_INVALID},
        {"hide with a device", [&](auto& r) { r.kind = VESK_RUNTIME_MUTATION_HIDE; }, VESK_RUNTIME_CREATE_MUTATION_INVALID},
        {"edit expecting 2147483647",
         [&](auto& r) {
             r.kind = VESK_RUNTIME_MUTATION_EDIT;
             // 2147483647 is the largest signed 32-bit value, so the revision after it would no
             // longer fit that type.
             r.expectedRevision = 2147483647;
             r.replacementText = textView(text);
         },
         VESK_RUNTIME_CREATE_MUTATION_INVALID},
        {"edit expecting 0",
         [&](auto& r) {
             r.kind = VESK_RUNTIME_MUTATION_EDIT;
             // expectedRevision is left unset and stays 0, which an edit may not expect. The text
             // is given so that it is not the reason for the refusal.
             r.replacementText = textView(text);
         },
         VESK_RUNTIME_CREATE_MUTATION_INVALID},
        {"revoke with only a sender device", [&](auto& r) { r.recipientDeviceId = VeskRuntimeText{}; },
         VESK_RUNTIME_CREATE_MUTATION_INVALID},
        {"upper-case mutation id", [&](auto& r) { r.mutationId = textView(upper); }, VESK_RUNTIME_CREATE_MUTATION_INVALID},
        {"another sender device", [&](auto& r) { r.senderDeviceId = textView(otherDevice); },
         VESK_RUNTIME_CREATE_MUTATION_INVALID},
        {"a stale generation", [&](auto& r) { r.generation += 1; }, VESK_RUNTIME_CREATE_MUTATION_STALE},
        {"a revoke", [](auto&) {}, VESK_RUNTIME_CREATE_MUTATION_CREATED},
        {"the same revoke", [](auto&) {}, VESK_RUNTIME_CREATE_MUTATION_DUPLICATE},
    };
    for (const Case& c : cases) {
        // Each round starts from a new valid request, so changes of earlier cases do not add up.
        VeskRuntimeCreateMessageMutationRequestV1 request = revoke();
        c.change(request);
        const VeskRuntimeCreateMessageMutationResultV1 result = create(request);
        EXPECT_EQ(result.status, c.status) << c.name;
    }
    // This is the third sending of the same valid revoke. A repeat still answers the mutation's
    // id.
    const VeskRuntimeCreateMessageMutationResultV1 created = create(revoke());
    EXPECT_EQ(std::string(created.mutationId, created.mutationIdLength), kOutboundMutation);

    VeskRuntimeCreateMessageMutationRequestV1 reserved = revoke();
    // A reserved field that is not zero is a fault of the struct, so it shows in the return code,
    // unlike the field rules above. The status must read INVALID all the same.
    reserved.reserved3 = 1;
    auto result = framed<VeskRuntimeCreateMessageMutationResultV1>();
    EXPECT_EQ(vesk_runtime_handle_create_message_mutation_v1(handle_, &reserved, &result),
              static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO));
    EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_RUNTIME_CREATE_MUTATION_INVALID));
}

TEST_F(MessageMutationEntries, ListedIntoTheCallersBufferAndCompletedOnce) {
    std::vector<std::uint8_t> none;
    // The 7 is there to be overwritten: even with nothing to list, the entry must write length 0.
    std::uint64_t length = 7;
    EXPECT_EQ(list(none, length).status, static_cast<std::uint32_t>(VESK_RUNTIME_LIST_MUTATION_NONE));
    EXPECT_EQ(length, 0U);
    ASSERT_EQ(create(revoke()).status, static_cast<std::uint32_t>(VESK_RUNTIME_CREATE_MUTATION_CREATED));
    // The row is changed directly in the store so that it has an artifact of a known size to list:
    // 300 zero bytes.
    exec("UPDATE runtime_outbound_message_mutations SET state=1, authenticated_artifact=zeroblob(300);");

    // One byte less than the payload needs. The ones differ from the payload's zeros, so even a
    // partial copy would show.
    std::vector<std::uint8_t> buffer(299, 1);
    VeskRuntimeListOutboundMessageMutationsResultV1 listed = list(buffer, length);
    EXPECT_EQ(listed.status, static_cast<std::uint32_t>(VESK_RUNTIME_LIST_MUTATION_BUFFER_TOO_SMALL));
    EXPECT_EQ(length, 300U);
    EXPECT_EQ(listed.payloadLength, 300U);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(299, 1)) << "no payload is copied";

    // Exactly 300 bytes are enough, so the capacity check must accept equality.
    buffer.assign(300, 1);
    listed = list(buffer, length);
    ASSERT_EQ(listed.status, static_cast<std::uint32_t>(VESK_RUNTIME_LIST_MUTATION_FOUND));
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(300, 0));
    EXPECT_EQ(listed.kind, static_cast<std::uint32_t>(VESK_RUNTIME_MUTATION_REVOKE));
    EXPECT_EQ(listed.carriesArtifact, 1U);
    EXPECT_EQ(std::string(listed.senderDeviceId, listed.senderDeviceIdLength), deviceId_);
    EXPECT_EQ(std::string(listed.recipientDeviceId, listed.recipientDeviceIdLength), kOutboundPeerDevice);

    // The completion passes on the generation that the listing answered. A repeat with the same
    // values must report that the work was already done, not fail or complete it again.
    const VeskRuntimeCompleteOutboundMessageMutationResultV1 first = complete(listed.generation);
    EXPECT_EQ(first.status, static_cast<std::uint32_t>(VESK_RUNTIME_COMPLETE_MUTATION_COMPLETED));
    EXPECT_EQ(first.mutationIdLength, 36U);
    EXPECT_EQ(std::string(first.mutationId, 36), kOutboundMutation);
    EXPECT_EQ(complete(listed.generation).status,
              static_cast<std::uint32_t>(VESK_RUNTIME_COMPLETE_MUTATION_ALREADY_COMPLETED));

    // This request leaves payloadLength null and sets no generation either. The answer is
    // NULL_POINTER, so the missing pointer is reported ahead of the generation.
    auto request = framed<VeskRuntimeListOutboundMessageMutationsRequestV1>();
    auto result = framed<VeskRuntimeListOutboundMessageMutationsResultV1>();
    EXPECT_EQ(vesk_runtime_handle_list_outbound_message_mutations_v1(handle_, &request, &result),
              static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_NULL_POINTER))
        << "the payload length pointer is required";
    stopGeneration();
    EXPECT_EQ(list(buffer, length).status, static_cast<std::uint32_t>(VESK_RUNTIME_LIST_MUTATION_STALE));
}

}  // namespace
}  // namespace vesk::runtime::testing
