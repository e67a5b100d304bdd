// The registration-key answers the real runtime cannot give here, through a replaced entry that
// answers a scripted result: each status, the key's length and the key state's bounds. The key
// area of the result is zero after it was read, whatever it held.
#include "kit/runtime/registration_key_answer.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace vesk::kit::testing {
namespace {

// Member order matters because the cases fill this as an aggregate: {4, 1, 1, kKey} is return code
// 4, status 1, key state 1 and the key. The return code and the status are separate answers, and a
// nonzero return code fails the call even when the status says a key was revealed.
struct ScriptedKey {
    std::uint32_t returned = 0;
    std::uint32_t status = 0;
    std::uint32_t keyState = 0;
    const char* key = "";
};
ScriptedKey scriptedKey;

// The signature leaves no room for user data, so the answer is taken from scriptedKey, which has
// to be set before each call.
std::uint32_t scriptedRegistrationKey(VeskRuntimeHandle*, const VeskRuntimeRegistrationKeyRequestV1*,
                                      VeskRuntimeRegistrationKeyResultV1* result) {
    result->status = scriptedKey.status;
    result->keyState = scriptedKey.keyState;
    // strlen leaves out the terminator and min caps the copy at the key area, so a text that fills
    // the area is left without a NUL.
    std::memcpy(result->registrationKey, scriptedKey.key,
                std::min(std::strlen(scriptedKey.key), sizeof result->registrationKey));
    return scriptedKey.returned;
}

constexpr char kKey[] = "ABCD-EFGH-JKLM-NPQR";  // 19 characters

TEST(RegistrationKeyCalls, EveryStatusHasItsAnswer) {
    struct Case {
        const char* name;
        ScriptedKey answer;
        std::optional<RegistrationKeyAnswer> value;
        RuntimeFailure failure;
    };
    using O = RegistrationKeyOutcome;
    using S = RegistrationKeyState;
    // A case expects either a value with an empty failure or nullopt with a failure. Key state 3
    // is the highest one accepted here, and 4 makes the whole answer malformed. With status 3 a
    // delivered key is dropped, so the expected text is empty.
    const Case cases[] = {
        {"revealed", {0, 1, 1, kKey}, RegistrationKeyAnswer(O::Key, QLatin1String(kKey), S::Pending), {}},
        {"revealed, rejected enrolment", {0, 1, 3, kKey}, RegistrationKeyAnswer(O::Key, QLatin1String(kKey), S::Rejected),
         {}},
        {"revealed, 18 characters", {0, 1, 1, "ABCD-EFGH-JKLM-NPQ"}, std::nullopt,
         runtimeFailure(RuntimeFailureKind::MalformedAnswer)},
        {"revealed, 20 characters unterminated", {0, 1, 1, "ABCD-EFGH-JKLM-NPQRS"}, std::nullopt,
         runtimeFailure(RuntimeFailureKind::MalformedAnswer)},
        {"revealed, key state 4", {0, 1, 4, kKey}, std::nullopt, runtimeFailure(RuntimeFailureKind::MalformedAnswer)},
        {"acknowledged", {0, 2, 2, ""}, RegistrationKeyAnswer(O::Acknowledged, {}, S::NoEnrollment), {}},
        {"none, with a key", {0, 3, 2, kKey}, RegistrationKeyAnswer(O::NoKey, {}, S::NoEnrollment), {}},
        {"not completed", {0, 4, 1, ""}, RegistrationKeyAnswer(O::NotCompleted, {}, S::Pending), {}},
        {"stale", {0, 5, 0, ""}, std::nullopt, runtimeFailure(RuntimeFailureKind::StaleGeneration)},
        {"failure", {0, 6, 0, ""}, std::nullopt, runtimeFailure(RuntimeFailureKind::UnexpectedStatus, 6)},
        {"status 0", {0, 0, 0, ""}, std::nullopt, runtimeFailure(RuntimeFailureKind::UnexpectedStatus, 0)},
        {"return code 4", {4, 1, 1, kKey}, std::nullopt, runtimeFailure(RuntimeFailureKind::InterfaceError, 4)},
    };
    RuntimeProfileFolder folder;
    RuntimeEntries entries;
    // Only this entry is scripted; opening the profile and its generation below still runs for
    // real.
    entries.accountRegistrationKeyV1 = &scriptedRegistrationKey;
    OpenRuntimeResult opened = folder.open(0, entries);
    ASSERT_TRUE(opened.runtime);
    std::uint64_t generation = 0;
    ASSERT_FALSE(opened.runtime->openGeneration(generation));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedKey = c.answer;
        const RuntimeResult<RegistrationKeyAnswer> answer =
            opened.runtime->revealRegistrationKey(RuntimeGeneration{generation});
        EXPECT_EQ(answer.value, c.value);
        EXPECT_EQ(answer.failure, c.failure);
    }
}

TEST(RegistrationKeyCalls, TheKeyAreaIsZeroAfterItWasRead) {
    // Lengths 19, 18, 20 and 0: the area has to be wiped for texts of a wrong length too.
    const char* const keys[] = {kKey, "ABCD-EFGH-JKLM-NPQ", "ABCD-EFGH-JKLM-NPQRS", ""};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        VeskRuntimeRegistrationKeyResultV1 result{};
        std::memcpy(result.registrationKey, key, std::min(std::strlen(key), sizeof result.registrationKey));
        const QString read = readRegistrationKey(result);
        // The 18-character text comes back whole, so the read itself does not judge the length;
        // the facade call above turns it into MalformedAnswer.
        EXPECT_EQ(read, QString::fromLatin1(key).left(20));
        const char zero[sizeof result.registrationKey] = {};
        // Compares the whole area, including the bytes behind a shorter text.
        EXPECT_EQ(std::memcmp(result.registrationKey, zero, sizeof zero), 0);
    }
}

}  // namespace
}  // namespace vesk::kit::testing
