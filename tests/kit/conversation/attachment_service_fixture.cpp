/*
 * Opens the profile, builds the conversation service over it and stores send decisions in its
 * runtime. The service's callbacks capture the fixture, so a test that resets local_ takes the
 * runtime away from the service at its next lookup, while alice_ keeps it open. SetUp has to run
 * before decide, which writes through the open runtime.
 */
#include "kit/conversation/attachment_service_fixture.h"

namespace vesk::kit::testing {

AttachmentServiceTest::AttachmentServiceTest(const RuntimeEntries& entries)
    : alice_(QString::fromLatin1(kProfileUser), QStringLiteral("4200001"), entries) {}

void AttachmentServiceTest::SetUp() {
    alice_.open();
    ASSERT_FALSE(HasFatalFailure());
    local_ = LocalRuntime{&alice_.runtime(), alice_.generation(), alice_.deviceId()};
    ConversationEnvironment environment;
    environment.localRuntime = [this] {
        ++runtimeLookups_;
        return local_;
    };
    environment.ownNumber = [this] { return alice_.number(); };
    environment.userId = alice_.userId();
    environment.requestDelivery = [] { ADD_FAILURE() << "no delivery here"; };
    environment.reportReads = [] { ADD_FAILURE() << "no read report here"; };
    environment.deliveryEpoch = [] { return std::uint64_t{0}; };
    environment.wakeAttachmentWork = [this] { ++wakes_; };
    service_ = std::make_unique<ConversationService>(std::move(environment));
}

void AttachmentServiceTest::decide(SendDecisionCode code) {
    // The version rises with each call, 1 then 2, so a later decision in the same test is newer
    // than the stored one.
    const RuntimeResult<std::uint32_t> written = alice_.runtime().writeDirectRelationDecision(
        SendDecision{static_cast<std::int32_t>(numberOf(code)), 1, ++decisionVersion_}, chat_, alice_.userId(),
        alice_.deviceId(), alice_.generation());
    ASSERT_TRUE(written.value);
    ASSERT_EQ(*written.value, static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_WRITE_STORED));
}

}  // namespace vesk::kit::testing
