// What ends each step of the password dialog, for every answer of the authentication: which
// errors send the dialog back to the password step (an emptied "challenge") and which keep the
// code step (no "challenge" key at all).
#include "app/session_worker/password_answers.h"
#include "kit/numbers.h"

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

const QString kChallenge = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d");

// Builds a whole expected answer: busy starts as false and the pairs are added on top, so keys({})
// is just busy = false. The tests compare whole maps, so a key too many or too few fails the row.
// A literal such as "mail" is held as a QString in its QVariant.
QVariantMap keys(std::initializer_list<std::pair<const char*, QVariant>> pairs) {
    QVariantMap map{{QStringLiteral("busy"), false}};
    for (const auto& [key, value] : pairs) map.insert(QString::fromLatin1(key), value);
    return map;
}

TEST(PasswordAnswers, TheRequestStepEndsWithTheKeysOfItsOutcome) {
    using Outcome = kit::PasswordChangeOutcome;
    // A null QString still puts the "challenge" key into the map, and such a map is not equal to
    // one without the key.
    const QString none;
    const std::pair<Outcome, QVariantMap> table[] = {
        {Outcome::ChallengeIssued, keys({{"challenge", kChallenge}, {"sent", true}})},
        {Outcome::WrongPassword, keys({{"challenge", none}, {"error", "wrongCurrent"}})},
        {Outcome::NewPasswordRefused, keys({{"challenge", none}, {"error", "invalidNew"}})},
        {Outcome::RateLimited, keys({{"error", "rateLimited"}})},
        {Outcome::MailUnavailable, keys({{"challenge", none}, {"error", "mail"}})},
        {Outcome::Unauthorized, keys({})},
        {Outcome::Failed, keys({{"error", "unreachable"}})},
        {Outcome::Refused, keys({{"error", "failed"}})},
    };
    for (const auto& [outcome, expected] : table) {
        // Only ChallengeIssued is given an id, which must come back unchanged under "challenge";
        // the other outcomes are passed a null one.
        const QString id = outcome == Outcome::ChallengeIssued ? kChallenge : QString();
        EXPECT_EQ(passwordRequestAnswer(kit::PasswordChangeResult{outcome, id}), expected) << kit::numberOf(outcome);
    }
}

TEST(PasswordAnswers, TheConfirmStepEndsWithTheKeysOfItsOutcome) {
    using Outcome = kit::PasswordConfirmOutcome;
    // Expired is the one outcome here whose answer has a "challenge" key. Unauthorized ends the
    // step with busy alone and no error word, as it does in the request step.
    const std::pair<Outcome, QVariantMap> table[] = {
        {Outcome::Changed, keys({{"changed", true}})},
        {Outcome::WrongCode, keys({{"error", "wrongCode"}})},
        {Outcome::Expired, keys({{"challenge", QString()}, {"error", "expired"}})},
        {Outcome::RateLimited, keys({{"error", "rateLimited"}})},
        {Outcome::Unauthorized, keys({})},
        {Outcome::Failed, keys({{"error", "unreachable"}})},
        {Outcome::Refused, keys({{"error", "failed"}})},
    };
    for (const auto& [outcome, expected] : table) {
        EXPECT_EQ(passwordConfirmAnswer(outcome), expected) << kit::numberOf(outcome);
    }
}

}  // namespace
}  // namespace vesk::app
