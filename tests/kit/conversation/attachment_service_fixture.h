// The conversation service over A's real profile (registered, no service) as the attachment tests
// use it: the session's side counts how often the local runtime is asked for and how often the
// attachment work is woken, and fails the test on a delivery or a read report. The facade's entry
// table is the test's own, so it can count or script the entries it looks at. The data-protection
// key lives in a folder of the fixture's own, never in the person's configuration folder.
#pragma once

#include "kit/conversation/conversation_service.h"
#include "kit/runtime/runtime_fixture.h"
#include "kit/support/account_road.h"

#include "platform_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vesk::kit::testing {

class AttachmentServiceTest : public ::testing::Test {
protected:
    explicit AttachmentServiceTest(const RuntimeEntries& entries);

    void SetUp() override;

    // Stores `code` as the road chat's send decision.
    void decide(SendDecisionCode code);

    const QString chat_ = QString::fromLatin1(kRoadChatId);
    windows_platform::testing::ProtectionKeyHome home_;
    RoadProfile alice_;
    std::optional<LocalRuntime> local_;
    std::unique_ptr<ConversationService> service_;
    int runtimeLookups_ = 0;
    int wakes_ = 0;

private:
    std::uint64_t decisionVersion_ = 0;
};

}  // namespace vesk::kit::testing
