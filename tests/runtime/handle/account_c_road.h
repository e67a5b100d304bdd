// Two profiles of the account road driven through the C interface alone, for the tests and the
// fuzz targets that need a store filled the way the real entries fill it.
//
// A CProfile is one person's device: a host of its own, an open and bound handle, and the account
// registered on it through the enrolment preparation with a runtime-owned recovery key. It builds
// every request from the answers of the entries before it and checks each answer as the road
// expects it; a step that answers otherwise is reported to the profile's RoadCheck with the step's
// name and what it answered, and the road goes on (open, registerAccount and observe answer false
// and stop there). CRoad holds Alice, Bob and the stand-in for the service between them, and
// carries a record Alice dispatched to Bob's device and back to Alice's own inbox.
//
// Only C entries are called and only their results are read.
#pragma once

#include "account_c_loopback_service.h"
#include "runtime/support/runtime_test_host.h"

#include <vesk/runtime.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::runtime::testing {

inline constexpr char kRoadChatId[] = "c4a70000-0000-4000-8000-000000000001";

// Told of every step that answered what the road does not expect.
using RoadCheck = std::function<void(const std::string& failure)>;

using RoadOutboundResult = VeskRuntimeAccountOutboundResultV3;

class CProfile {
public:
    CProfile(std::string profile, std::string userId, std::string securityId, char idPrefix, RoadCheck check);
    ~CProfile() { vesk_runtime_handle_close(&handle_); }
    CProfile(const CProfile&) = delete;
    CProfile& operator=(const CProfile&) = delete;

    // Opens the profile's files with a new handle, a generation and the bound profile.
    bool open();
    // Closes the handle and opens the profile's files again with a new one.
    bool reopen();
    // The account's registration with a runtime-owned recovery key; the capability bundle its
    // enrolment body publishes is what peers learn.
    bool registerAccount();
    // Trusts the peer's published keys as the client does when it first sees them.
    bool observe(const CProfile& peer);

    // A text to the peer in the road's chat, created, prepared and dispatched.
    std::unique_ptr<RoadOutboundResult> sendText(const CProfile& peer, const std::string& text);
    // An edit or revoke (VESK_RUNTIME_ACCOUNT_MUTATION_*) of `target`, created, prepared and dispatched.
    std::unique_ptr<RoadOutboundResult> sendMutation(const CProfile& peer, std::uint32_t kind, const std::string& target,
                                                     std::uint64_t expectedRevision, const std::string& text);
    // Completes the dispatched record with the service's acceptance; answers the completed record.
    std::unique_ptr<RoadOutboundResult> complete(const RoadOutboundResult& dispatched,
                                                 const DeliveredAcceptance& acceptance);
    // Answers the dispatched record's attempt with the service's refusal `failure` through the fail
    // entry of `version` (2: 1..6, 3: 1..7); answers the failed record.
    std::unique_ptr<RoadOutboundResult> fail(const RoadOutboundResult& dispatched, std::uint32_t failure,
                                             std::uint32_t version = 2);
    // The status of the pending listing from the start: NOT_FOUND when nothing waits to be sent.
    std::uint32_t pendingStatus() const;
    // Adopts a delivered copy, processes it and confirms the acknowledgement the client sent;
    // answers the processed copy.
    std::unique_ptr<VeskRuntimeAccountInboxResultV2> receive(const DeliveredCopy& copy);

    // The newest page of the chat's history as (message id, body) pairs, oldest first, read with
    // the two-call sizing of the caller's buffers.
    std::vector<std::pair<std::string, std::string>> history() const;

    // The chat's summary as the chat list reads it (version 2): the item's message id and time
    // (empty without one) and the newest revoked time (empty without one); the statuses must be READ.
    struct ChatSummary {
        std::string itemMessageId;
        std::string itemCreatedAt;
        std::string revokedAt;
        friend bool operator==(const ChatSummary&, const ChatSummary&) = default;
    };
    ChatSummary chatSummary() const;

    VeskRuntimeHandle* handle() const { return handle_; }
    std::string databaseFile() const { return host_.databaseFile(); }
    std::uint64_t generation() const { return generation_; }

private:
    VeskRuntimeAccountOutboundRequestV2 intentTo(const CProfile& peer, const std::string& text);
    std::unique_ptr<RoadOutboundResult> sealAndDispatch(const RoadOutboundResult& created, const CProfile& peer);
    // The texts a request for the dispatched record's attempt views, held while it is in use.
    struct AttemptTexts {
        explicit AttemptTexts(const RoadOutboundResult& dispatched)
            : outboxId(dispatched.outboxId),
              submission(reinterpret_cast<const char*>(dispatched.submission), dispatched.submissionLength) {}
        std::string outboxId;
        std::string submission;
    };
    // A request naming the dispatched record's attempt (complete and fail read it), viewing `texts`.
    VeskRuntimeAccountOutboundRequestV2 attemptRequest(const RoadOutboundResult& dispatched,
                                                       const AttemptTexts& texts) const;
    // Reports `what` unless `holds`; answers `holds`.
    bool expect(bool holds, const std::string& what) const;

    RuntimeTestHost host_;
    std::string userId_;
    std::string securityId_;
    char idPrefix_;
    RoadCheck check_;
    VeskRuntimeHandle* handle_ = nullptr;
    std::uint64_t generation_ = 0;
    std::string deviceId_;
    std::string bundle_;
    std::uint64_t peerTrustRevision_ = 0;
    int submissions_ = 0;
    std::deque<std::string> submissionIds_;
    std::deque<std::string> texts_;
};

class CRoad {
public:
    explicit CRoad(const RoadCheck& check);

    // Opens and registers both accounts, and each trusts the other's published keys.
    bool open();

    // The service takes Alice's dispatched record and delivers it to Bob and back to Alice's own
    // inbox; checks that Bob applied it under `messageId` and that Alice's record completed.
    void deliver(const RoadOutboundResult& dispatched, const std::string& messageId);
    // deliver() up to Alice's own copy, which the delivery keeps for a later receiveOwnCopy.
    std::optional<CDelivery> deliverToBob(const RoadOutboundResult& dispatched, const std::string& messageId);
    void receiveOwnCopy(const DeliveredCopy& copy);
    // The service itself, for a delivery whose answer the test holds back.
    CLoopbackService& service() { return service_; }

    CProfile alice;
    CProfile bob;

private:
    CLoopbackService service_;
    RoadCheck check_;
};

}  // namespace vesk::runtime::testing
