// The runtime facade on the real runtime over a temporary profile: opening with the attachment
// storage installed, the generation, bindProfile and teardown. An entry of the table is replaced
// only where a case needs an answer the real runtime cannot give.
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_fixture.h"

#include "platform_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::kit::testing {
namespace {

using windows_platform::testing::exists;

// The real open, answering status 12 on a handle it did open.
std::uint32_t openAnsweringTwelve(const VeskRuntimeHostV2* host, VeskRuntimeHandle** slot,
                                  VeskRuntimeOpenResultV2* result) {
    // The real open runs first, so the slot holds a live handle although the status then reports
    // something else. The facade has to close that handle when it refuses the answer.
    const std::uint32_t code = vesk_runtime_handle_open_v3(host, slot, result);
    result->status = 12;
    return code;
}

// The real install, answering "already installed".
std::uint32_t installAnsweringTwo(VeskRuntimeHandle* handle, const VeskRuntimeInstallAttachmentStorageRequestV3* request,
                                  VeskRuntimeInstallAttachmentStorageResultV1* result) {
    // The storage really is installed on an open handle before the status is changed, so the
    // refusal comes at the second step of opening.
    const std::uint32_t code = vesk_runtime_handle_install_attachment_storage_v3(handle, request, result);
    result->status = VESK_RUNTIME_ATTACHMENT_STORAGE_ALREADY_INSTALLED;
    return code;
}

// The real generation, answered as "opened" with generation 0.
std::uint32_t generationAnsweringZero(VeskRuntimeHandle* handle, VeskRuntimeOpenGenerationResultV1* result) {
    const std::uint32_t code = vesk_runtime_handle_open_generation_v1(handle, result);
    result->status = VESK_RUNTIME_OPEN_GENERATION_OPENED;
    result->generation = 0;
    return code;
}

// Counted at file level because the entry has no user data; the test sets it to 0 before it
// starts.
int stopCalls = 0;
std::uint32_t countedStop(VeskRuntimeHandle* handle, const VeskRuntimeStopGenerationRequestV1* request,
                          VeskRuntimeStopGenerationResultV1* result) {
    ++stopCalls;
    // Forwards to the real stop, so the teardown that is being counted still takes place.
    return vesk_runtime_handle_stop_generation_v1(handle, request, result);
}

TEST(RuntimeFacadeOpen, TheOwnerLockWaitIsBoundedBeforeAnyFolderIsMade) {
    RuntimeProfileFolder folder;
    // One millisecond above the accepted maximum of 60000, which is opened below.
    OpenRuntimeResult refused = folder.open(60001);
    EXPECT_FALSE(refused.runtime);
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(*refused.failure, runtimeFailure(RuntimeFailureKind::InvalidInput));
    // No folder on disk shows that the wait was checked before anything was created.
    EXPECT_FALSE(exists(folder.profileFolder()));

    OpenRuntimeResult opened = folder.open(60000);
    ASSERT_TRUE(opened.runtime);
    EXPECT_FALSE(opened.failure);
    EXPECT_TRUE(exists(folder.profileFolder() + "/attachments"));
    EXPECT_EQ(opened.runtime->localUserId(), folder.profile());
}

TEST(RuntimeFacadeOpen, AnInvalidProfileIsRefused) {
    RuntimeProfileFolder folder;
    // One profile for each refused form: empty, an uppercase letter, a trailing dot, and 129
    // bytes.
    for (const QByteArray& profile : {QByteArray(), QByteArray("Upper"), QByteArray("ends-in-dot."),
                                      QByteArray(129, 'a')}) {
        const OpenRuntimeResult opened = openRuntime(&folder.layout(), folder.secretsRoot(), profile, 0);
        ASSERT_TRUE(opened.failure) << profile.constData();
        EXPECT_EQ(*opened.failure, runtimeFailure(RuntimeFailureKind::InvalidInput));
    }
    // The profile is valid here and only the secrets root is wrong, so the failure is of another
    // kind: PlatformUnavailable instead of InvalidInput.
    const OpenRuntimeResult noRoot = openRuntime(&folder.layout(), "relative", folder.profile(), 0);
    ASSERT_TRUE(noRoot.failure);
    EXPECT_EQ(*noRoot.failure, runtimeFailure(RuntimeFailureKind::PlatformUnavailable));
}

TEST(RuntimeFacadeOpen, ASecondOpenOfAnOpenProfileIsRefusedAsBusy) {
    RuntimeProfileFolder folder;
    OpenRuntimeResult first = folder.open();
    ASSERT_TRUE(first.runtime);
    // The default wait is 0, so the second open gives up at once while the first facade holds the
    // profile.
    const OpenRuntimeResult second = folder.open();
    EXPECT_FALSE(second.runtime);
    ASSERT_TRUE(second.failure);
    EXPECT_EQ(*second.failure, runtimeFailure(RuntimeFailureKind::OpenRefused, VESK_RUNTIME_OPEN_OWNER_BUSY,
                                         VESK_RUNTIME_OPEN_DETAIL_NONE));
    // Destroying the facade closes its handle and with it gives up the owner lock.
    first.runtime.reset();
    EXPECT_TRUE(folder.open().runtime) << "closing the first released the profile";
}

TEST(RuntimeFacadeOpen, RefusedAnswersReleaseWhatWasOpened) {
    struct Case {
        const char* name;
        RuntimeEntries entries;
        RuntimeFailure expected;
    };
    RuntimeEntries twelve;
    twelve.openV3 = &openAnsweringTwelve;
    RuntimeEntries two;
    two.installAttachmentStorageV3 = &installAnsweringTwo;
    // The two refusals differ in kind: open status 12 counts as a malformed answer, while the
    // install status is a known value that is unexpected here. Both carry the status as their
    // code.
    const Case cases[] = {
        {"open status 12", twelve, runtimeFailure(RuntimeFailureKind::MalformedAnswer, 12)},
        {"install status 2", two,
         runtimeFailure(RuntimeFailureKind::UnexpectedStatus, VESK_RUNTIME_ATTACHMENT_STORAGE_ALREADY_INSTALLED)},
    };
    RuntimeProfileFolder folder;
    for (const Case& c : cases) {
        const OpenRuntimeResult opened = folder.open(0, c.entries);
        EXPECT_FALSE(opened.runtime) << c.name;
        ASSERT_TRUE(opened.failure) << c.name;
        EXPECT_EQ(*opened.failure, c.expected) << c.name;
        // Opening the same profile again with the real entries detects a leaked handle, since that
        // would answer OWNER_BUSY as in the test above. The temporary facade is destroyed at the
        // end of the statement, so the next case finds the profile free.
        EXPECT_TRUE(folder.open().runtime) << c.name << ": the handle it opened was closed";
    }
}

TEST(RuntimeFacadeGeneration, EveryGenerationCheckedCallIsStaleWithoutTheCurrentGeneration) {
    RuntimeProfileFolder folder;
    OpenRuntimeResult opened = folder.open();
    ASSERT_TRUE(opened.runtime);
    Runtime& runtime = *opened.runtime;
    DeviceIdentityState identity{};
    const RuntimeFailure stale = runtimeFailure(RuntimeFailureKind::StaleGeneration);
    // Generation 0 must be stale too, or a caller that never obtained a generation would match a
    // facade that has none.
    EXPECT_EQ(runtime.bindProfile("Halvo Windows", RuntimeGeneration{0}, identity), stale) << "before a generation";
    EXPECT_EQ(runtime.bindProfile("Halvo Windows", RuntimeGeneration{1}, identity), stale) << "before a generation";

    std::uint64_t generation = 0;
    ASSERT_FALSE(runtime.openGeneration(generation));
    ASSERT_NE(generation, 0u);
    EXPECT_EQ(runtime.bindProfile("Halvo Windows", RuntimeGeneration{0}, identity), stale);
    // Off by one from the current generation: the value has to match exactly, not merely be
    // nonzero.
    EXPECT_EQ(runtime.bindProfile("Halvo Windows", RuntimeGeneration{generation + 1}, identity), stale);

    // The runtime answers "already open" with the same generation: accepted.
    std::uint64_t again = 0;
    EXPECT_FALSE(runtime.openGeneration(again));
    EXPECT_EQ(again, generation);
    EXPECT_FALSE(runtime.bindProfile("Halvo Windows", RuntimeGeneration{generation}, identity));
}

TEST(RuntimeFacadeGeneration, AGenerationOfZeroIsMalformed) {
    RuntimeProfileFolder folder;
    RuntimeEntries entries;
    entries.openGenerationV1 = &generationAnsweringZero;
    OpenRuntimeResult opened = folder.open(0, entries);
    ASSERT_TRUE(opened.runtime);
    // A value the runtime does not answer here, so the check below can tell an untouched output
    // from one overwritten with 0.
    std::uint64_t generation = 5;
    EXPECT_EQ(opened.runtime->openGeneration(generation), runtimeFailure(RuntimeFailureKind::MalformedAnswer));
    EXPECT_EQ(generation, 5u);
    DeviceIdentityState identity{};
    // The refused 0 must not have been adopted as the current generation, or this call would match
    // it.
    EXPECT_EQ(opened.runtime->bindProfile("Halvo Windows", RuntimeGeneration{0}, identity),
              runtimeFailure(RuntimeFailureKind::StaleGeneration));
}

TEST(RuntimeFacadeBind, TheLabelIsCheckedAndTheIdentityMadeOnce) {
    RuntimeProfileFolder folder;
    RuntimeGeneration generation;
    const std::unique_ptr<Runtime> runtime = folder.openWithGeneration(generation);
    ASSERT_TRUE(runtime);
    const RuntimeFailure invalid = runtimeFailure(RuntimeFailureKind::InvalidInput);
    DeviceIdentityState identity{};
    // The limit is 256 bytes of UTF-8, not characters: 129 times U+00E9 makes 258 bytes and is
    // refused, while 128 of them make 256 and are accepted below. A lone surrogate has no UTF-8
    // form at all.
    const struct {
        const char* name;
        QString label;
    } refused[] = {
        {"257 bytes", QString(257, QLatin1Char('l'))},
        {"empty", QString()},
        {"a NUL", QStringLiteral("Halvo") + QChar(0) + QStringLiteral("Windows")},
        {"a lone surrogate", QString(QChar(0xD800))},
        {"129 two-byte characters", QString(129, QChar(0x00E9))},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(runtime->bindProfile(c.label, generation, identity), invalid) << c.name;
    }

    ASSERT_FALSE(runtime->bindProfile(QString(256, QLatin1Char('l')), generation, identity));
    // Created also shows that none of the refused labels above had already made an identity.
    EXPECT_EQ(identity, DeviceIdentityState::Created);
    ASSERT_FALSE(runtime->bindProfile(QString(128, QChar(0x00E9)), generation, identity));
    // The label differs from the first one, yet the identity is found again: it belongs to the
    // profile, not to the label.
    EXPECT_EQ(identity, DeviceIdentityState::Existed);
}

TEST(RuntimeFacadeTeardown, StopsTheGenerationOnlyWhenOneWasObtained) {
    RuntimeProfileFolder folder;
    RuntimeEntries entries;
    entries.stopGenerationV1 = &countedStop;
    stopCalls = 0;
    {
        // The inner block destroys the facade before the count is read. No generation was opened,
        // so teardown has nothing to stop.
        OpenRuntimeResult opened = folder.open(0, entries);
        ASSERT_TRUE(opened.runtime);
    }
    EXPECT_EQ(stopCalls, 0);
    {
        OpenRuntimeResult opened = folder.open(0, entries);
        ASSERT_TRUE(opened.runtime);
        std::uint64_t generation = 0;
        ASSERT_FALSE(opened.runtime->openGeneration(generation));
    }
    // Still one stop in total: the first facade added none, the second exactly one.
    EXPECT_EQ(stopCalls, 1);
    // An open with wait 0 succeeds only if both facades above gave the profile up.
    EXPECT_TRUE(folder.open().runtime) << "the handle was closed";
}

}  // namespace
}  // namespace vesk::kit::testing
