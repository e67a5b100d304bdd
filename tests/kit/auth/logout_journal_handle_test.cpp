// The logout journal handle over the real journal: open and resume with their accepted states,
// the argument checks that answer without a call, recording an answer, the effect callback, and
// reopening after a refusal. Replaced entries only count calls or write an answer the real journal
// does not give here.
#include "kit/auth/logout_journal_handle.h"
#include "kit/runtime/platform_binding.h"
#include "kit/support/logout_intent.h"
#include "kit/support/sign_in_store_folder.h"

#include <gtest/gtest.h>

#include <vector>

namespace vesk::kit {
namespace {

using testing::kUserA;
using testing::kUserB;

// A global because the replaced entry is a plain function with no place for test state. It
// outlives a single test, so SetUp sets it back to 0.
int updateIfCalls = 0;

// Counts and then passes the call on unchanged, so the answers and state seen by the test still
// come from the real journal.
std::uint32_t countedUpdateIf(VeskLogoutJournal* journal, const VeskLogoutJournalUpdateIfRequestV1* request,
                              VeskRuntimeResumeLogoutResultV1* result) {
    ++updateIfCalls;
    return vesk_logout_journal_update_if(journal, request, result);
}

// The real open runs first and may already have filled out, then just the status is overwritten.
// This puts the handle code in the position of refusing an open while it holds a journal it must
// close.
std::uint32_t openAnsweringInvalid(const VeskRuntimeLogoutHostV1* host, VeskLogoutJournal** out,
                                   VeskRuntimeResumeLogoutResultV1* result) {
    const std::uint32_t returned = vesk_logout_journal_open(host, out, result);
    result->status = VESK_LOGOUT_STATUS_INVALID;
    return returned;
}

// Each test starts with a recorded logout intent for kUserA and a binding that points at the same
// folder and secrets root, so opening the journal finds that intent.
class LogoutJournalHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        updateIfCalls = 0;
        // The transcript is kept as the reference for what handles report, and committedAnswer
        // builds a matching server answer from it.
        transcript_ = testing::recordLogoutIntent(environment_, QLatin1String(kUserA));
        ASSERT_TRUE(transcript_);
        binding_ = makePlatformBinding(&folder_.layout(), QByteArray::fromStdString(environment_.secretsRoot), kUserA);
        ASSERT_TRUE(binding_);
    }

    // Reports a failure and returns null, since ASSERT macros cannot be used in a function that
    // returns a value. Callers therefore assert on the pointer before using it.
    std::unique_ptr<LogoutJournalHandle> open(const LogoutJournalEntries& entries = {}) {
        LogoutJournalResult opened = openLogoutJournal(*binding_, entries);
        EXPECT_TRUE(opened.value) << numberOf(opened.failure.kind) << "/" << opened.failure.code;
        return opened.value ? std::move(*opened.value) : nullptr;
    }

    // Must stay the first member: environment_ is initialised from it in declaration order, and
    // binding_ is given a pointer to its layout. Destruction runs the other way round, so the
    // folder goes last.
    testing::SignInStoreFolder folder_;
    AuthenticationEnvironment environment_ = folder_.environment(nullptr, nullptr);
    std::optional<LogoutTranscript> transcript_;
    std::unique_ptr<PlatformBinding> binding_;
};

TEST_F(LogoutJournalHandleTest, OpeningHandsOutTheIntentWithItsTranscript) {
    const std::unique_ptr<LogoutJournalHandle> handle = open();
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->state(), std::uint32_t{VESK_LOGOUT_STATUS_ADMITTED});
    EXPECT_EQ(handle->transcript(), *transcript_);
}

TEST_F(LogoutJournalHandleTest, RefusedOpensGiveNoHandleAndReleaseTheJournal) {
    LogoutJournalEntries invalid;
    // Replaces this one entry; the others keep their defaults.
    invalid.open = &openAnsweringInvalid;
    EXPECT_EQ(openLogoutJournal(*binding_, invalid).failure, runtimeFailure(RuntimeFailureKind::Refused, 2));
    EXPECT_TRUE(open()) << "the refused open closed its journal object";

    // Same folder and secrets root, but a user for whom no intent was recorded, so the refusal
    // comes from the user id alone.
    const std::unique_ptr<PlatformBinding> other =
        makePlatformBinding(&folder_.layout(), QByteArray::fromStdString(environment_.secretsRoot), kUserB);
    EXPECT_EQ(openLogoutJournal(*other).failure, runtimeFailure(RuntimeFailureKind::Refused,
                                                                VESK_LOGOUT_STATUS_NO_INTENT));
}

// The limits are pinned from both sides: 99 and 600 fall outside the accepted statuses, and 513
// bytes is one over the largest body that is still handed over.
TEST_F(LogoutJournalHandleTest, AnswersOutsideTheBoundsAreNotHandedToTheJournal) {
    LogoutJournalEntries counted;
    counted.updateIf = &countedUpdateIf;
    const std::unique_ptr<LogoutJournalHandle> handle = open(counted);
    ASSERT_TRUE(handle);
    struct Case {
        int status;
        qsizetype bytes;
        std::optional<RuntimeFailure> failure;
        // A running total, not a count per row: rows that stop at the argument check leave it at
        // 0, then the two that reach the journal bring it to 1 and 2.
        int calls;
    };
    const Case cases[] = {
        {99, 10, runtimeFailure(RuntimeFailureKind::InvalidInput), 0},
        {600, 10, runtimeFailure(RuntimeFailureKind::InvalidInput), 0},
        {200, 513, runtimeFailure(RuntimeFailureKind::InvalidInput), 0},
        // Handed over; the journal refuses a body that is not its answer and the state stays.
        {200, 512, runtimeFailure(RuntimeFailureKind::Refused, VESK_LOGOUT_STATUS_INVALID), 1},
        {404, 0, runtimeFailure(RuntimeFailureKind::Refused, VESK_LOGOUT_STATUS_INVALID), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(handle->recordResponse(c.status, QByteArray(c.bytes, 'x')), c.failure);
        EXPECT_EQ(updateIfCalls, c.calls);
        // The state must hold after each refusal, which also means that the next row starts from
        // the same state.
        EXPECT_EQ(handle->state(), std::uint32_t{VESK_LOGOUT_STATUS_ADMITTED});
    }
}

TEST_F(LogoutJournalHandleTest, AnAcceptedAnswerLetsTheEffectsRunInOrder) {
    const std::unique_ptr<LogoutJournalHandle> handle = open();
    ASSERT_TRUE(handle);
    // Has to come before advance: the accepted answer moves the state from ADMITTED to COMMITTED,
    // and the effects run from there.
    ASSERT_EQ(handle->recordResponse(200, testing::committedAnswer(*transcript_)), std::nullopt);
    EXPECT_EQ(handle->state(), std::uint32_t{VESK_LOGOUT_STATUS_COMMITTED});

    std::vector<LogoutEffect> asked;
    ASSERT_EQ(handle->advance([&asked](LogoutEffect effect) -> unsigned {
        asked.push_back(effect);
        // 1 is the callback's answer for an effect that succeeded.
        return 1;
    }),
              std::nullopt);
    EXPECT_EQ(handle->state(), std::uint32_t{VESK_LOGOUT_STATUS_CLEARED});
    // Comparing whole vectors fixes the order and also that no effect is asked twice. None is
    // passed to the callback as well, so a callback has to answer it too.
    EXPECT_EQ(asked, (std::vector<LogoutEffect>{LogoutEffect::None, LogoutEffect::RuntimeData, LogoutEffect::Secrets,
                                                LogoutEffect::SignIn}));
}

TEST_F(LogoutJournalHandleTest, AFailedEffectStopsTheAdvance) {
    const std::unique_ptr<LogoutJournalHandle> handle = open();
    ASSERT_TRUE(handle);
    ASSERT_EQ(handle->recordResponse(200, testing::committedAnswer(*transcript_)), std::nullopt);
    std::vector<LogoutEffect> asked;
    const std::optional<RuntimeFailure> failed = handle->advance([&asked](LogoutEffect effect) -> unsigned {
        asked.push_back(effect);
        // The exception must not escape from advance; it has to come back as a Refused failure.
        if (effect == LogoutEffect::Secrets) throw std::runtime_error("effect");
        return 1;
    });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, RuntimeFailureKind::Refused);
    // Stays at COMMITTED and does not reach CLEARED, although RuntimeData was already answered
    // with success.
    EXPECT_EQ(handle->state(), std::uint32_t{VESK_LOGOUT_STATUS_COMMITTED});
    // Secrets being last shows that SignIn, which follows it in a full run, was not asked.
    EXPECT_EQ(asked.back(), LogoutEffect::Secrets);
}

TEST(LogoutEffectDispatchTest, OnlyTheContextsOwnTextsAndEffectsReachTheFunction) {
    int calls = 0;
    const LogoutEffectFunction effect = [&calls](LogoutEffect) -> unsigned {
        ++calls;
        return 1;
    };
    // Holds a pointer to the function, not a copy, so effect must outlive the context.
    LogoutEffectContext context{&effect, QByteArray(kUserA), QByteArray(kUserA),
                                QByteArray("0d0d0d0d-0000-4000-8000-00000000000d")};
    // Imitates the journal's call: the context travels as an integer and the texts as pointer and
    // length. Both profile arguments come from the context and match it, so a refusal can come
    // just from the context pointer, the number or the device.
    const auto dispatch = [&context](const LogoutEffectContext* which, std::uint32_t number, const QByteArray& device) {
        const VeskRuntimeText profile{context.profile.constData(), static_cast<std::uint64_t>(context.profile.size())};
        const VeskRuntimeText device_{device.constData(), static_cast<std::uint64_t>(device.size())};
        return dispatchLogoutEffect(reinterpret_cast<std::uint64_t>(which), number, &profile, &profile, &device_);
    };
    EXPECT_EQ(dispatch(&context, 2, context.deviceId), 1);
    EXPECT_EQ(calls, 1);
    QByteArray oneByteOff = context.deviceId;
    // Index 35 is the last character of the 36-character id, so the comparison has to reach the
    // end to notice the change from d to e.
    oneByteOff[35] = 'e';
    // Every mismatch gets 7: a number outside the range (5 and 0), a changed device, a device cut
    // to 35 characters and a null context.
    EXPECT_EQ(dispatch(&context, 5, context.deviceId), 7);
    EXPECT_EQ(dispatch(&context, 0, context.deviceId), 7);
    EXPECT_EQ(dispatch(&context, 2, oneByteOff), 7);
    EXPECT_EQ(dispatch(&context, 2, context.deviceId.left(35)), 7);
    EXPECT_EQ(dispatch(nullptr, 2, context.deviceId), 7);
    // Still 1 from the first dispatch, so none of the refused calls reached the function.
    EXPECT_EQ(calls, 1);

    const LogoutEffectFunction empty;
    // With all arguments matching again, an empty function gets its own answer, 6, and not the 7
    // of a mismatch.
    context.effect = &empty;
    EXPECT_EQ(dispatch(&context, 2, context.deviceId), 6);
}

TEST_F(LogoutJournalHandleTest, ReopeningAfterARefusalResumesIntoClearingOnlyFromState1) {
    std::unique_ptr<LogoutJournalHandle> handle = open();
    ASSERT_TRUE(handle);
    // Takes the handle over by move, so the test must not use the old one afterwards. From
    // ADMITTED the reopened journal comes back in CLEARING.
    LogoutJournalResult reopened = reopenLogoutJournal(std::move(handle));
    ASSERT_TRUE(reopened.value) << numberOf(reopened.failure.kind) << "/" << reopened.failure.code;
    EXPECT_EQ((*reopened.value)->state(), std::uint32_t{VESK_LOGOUT_STATUS_CLEARING});
    EXPECT_EQ((*reopened.value)->userId(), transcript_->userId);
    EXPECT_EQ((*reopened.value)->deviceId(), transcript_->deviceId);

    // A state-6 handle is closed and refused.
    EXPECT_EQ(reopenLogoutJournal(std::move(*reopened.value)).failure,
              runtimeFailure(RuntimeFailureKind::InvalidInput));
    // A null handle gets the same InvalidInput as one in the wrong state.
    EXPECT_EQ(reopenLogoutJournal(nullptr).failure, runtimeFailure(RuntimeFailureKind::InvalidInput));
    // Opening once more shows that the refused handle let go of the journal, and that CLEARING was
    // stored and did not live just in the handle.
    const std::unique_ptr<LogoutJournalHandle> again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->state(), std::uint32_t{VESK_LOGOUT_STATUS_CLEARING});
}

}  // namespace
}  // namespace vesk::kit
