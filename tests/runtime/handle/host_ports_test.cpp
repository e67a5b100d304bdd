// The adapters that stand for platform capabilities: protection forwarded to the host, and the
// ports this host refuses.
#include "handle/protection.h"
#include "handle/refusing_ports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::runtime {
namespace {

// Plays the host: gives one fixed answer to every call and records path and mode in the order they
// arrive.
struct ProtectHost {
    std::int32_t answer = VESK_RUNTIME_HOST_SUCCESS;
    std::vector<std::pair<std::string, std::uint32_t>> calls;
};

std::int32_t protectPath(void* userData, const VeskRuntimeText* path, std::uint32_t mode) {
    ProtectHost& host = *static_cast<ProtectHost*>(userData);
    // The path comes as pointer and length, so it is copied by length into a string the record
    // owns.
    host.calls.emplace_back(std::string(path->data, path->length), mode);
    return host.answer;
}

// Stores the address of the host, which must outlive the Protection built from this platform.
// Fields not set here stay zero.
VeskRuntimePlatformV1 platformOf(ProtectHost& host) {
    VeskRuntimePlatformV1 platform{};
    platform.size = sizeof platform;
    platform.version = 1;
    platform.userData = &host;
    platform.protectPath = &protectPath;
    return platform;
}

TEST(Protection, ForwardsPrepareAndApplyWithTheirModes) {
    ProtectHost host;
    Protection protection(platformOf(host));
    // Prepare is called before apply, and the recorded order is compared below.
    const RuntimeDatabaseFileProtectionResult prepared = protection.prepare("/p/runtime.sqlite3");
    const RuntimeDatabaseFileProtectionResult applied = protection.apply("/p/runtime.sqlite3");
    for (const auto& result : {prepared, applied}) {
        EXPECT_EQ(result.status, RuntimeDatabaseFileProtectionStatus::done);
        EXPECT_TRUE(result.reason.empty());
    }
    const std::vector<std::pair<std::string, std::uint32_t>> expected = {
        {"/p/runtime.sqlite3", VESK_RUNTIME_PROTECT_PREPARE}, {"/p/runtime.sqlite3", VESK_RUNTIME_PROTECT_APPLY}};
    // Comparing the whole list also proves that there was one host call per method and no other.
    EXPECT_EQ(host.calls, expected);
}

TEST(Protection, EveryOtherAnswerIsTheOneFailure) {
    // Zero is among the failures: only VESK_RUNTIME_HOST_SUCCESS counts as done, so a host
    // callback that returns 0 out of habit is refused.
    for (const std::int32_t answer : {std::int32_t{0}, std::int32_t{VESK_RUNTIME_HOST_NOT_FOUND}, std::int32_t{VESK_RUNTIME_HOST_FAILURE}, std::int32_t{-1}}) {
        ProtectHost host;
        host.answer = answer;
        Protection protection(platformOf(host));
        // Both methods must map the answer alike.
        for (const auto& result : {protection.prepare("/p/db"), protection.apply("/p/db")}) {
            EXPECT_EQ(result.status, RuntimeDatabaseFileProtectionStatus::failed) << answer;
            // The reason stays the same whatever the host answered, so callers cannot tell
            // not-found from failure by it.
            EXPECT_EQ(result.reason, "platform_file_protection_failed") << answer;
        }
    }
}

TEST(RefusingPorts, AnswerTheirFixedRefusalEveryTime) {
    // The ports are created once, outside the loop, so the second round shows that a refusal
    // leaves no state behind that changes the next answer.
    Completion completion;
    Http http;
    Transport transport;
    Durable durable;
    for (int round = 0; round < 2; ++round) {
        PreparedOutboxEntry entry;  // an entry that exists nowhere
        entry.outboxId = "o";
        // Copied before the call, because complete receives the entry itself and a refusal must
        // leave its id and state as they were.
        const PreparedOutboxEntry before = entry;
        OutboxCompletionRequest request;
        // The ids match and the request is accepted, so the refusal cannot come from a mismatch
        // between the two.
        request.outboxId = "o";
        request.accepted = true;
        EXPECT_EQ(completion.complete(entry, request), OutboxCompletionResult::notAllowed);
        EXPECT_EQ(entry.outboxId, before.outboxId);
        EXPECT_EQ(entry.state, before.state);

        const HttpPortResult answer = http.request(HttpPortRequest{"GET", "https://example.invalid/v1/me", ""});
        // Reported as no answer with an empty body, so a caller cannot mistake the refusal for a
        // server's reply.
        EXPECT_EQ(answer.status, kHttpNoAnswer);
        EXPECT_TRUE(answer.body.empty());
        EXPECT_EQ(answer.reason, "capability_unavailable");

        const DeliveryAckResult ack = transport.sendDeliveryAck(DeliveryAckRequest{});
        // Retryable and not final: the acknowledgement may be sent again later.
        EXPECT_EQ(ack.status, DeliveryAckStatus::retryable);
        EXPECT_EQ(ack.reason, "transport_unavailable");

        const DurableStorageResult stored = durable.read("key");
        // Unavailable says that the storage cannot be asked, which is different from a key that
        // holds nothing.
        EXPECT_EQ(stored.status, DurableStorageStatus::unavailable);
        EXPECT_TRUE(stored.bytes.empty());
        EXPECT_EQ(stored.reason, "capability_unavailable");
    }
}

}  // namespace
}  // namespace vesk::runtime
