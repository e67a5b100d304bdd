// The account calls against the loopback service with an enrolled device: the account summary
// confirms the session, the password changes in two steps with the mailed code, and the account
// is deleted with a deletion id kept across attempts.
#include "kit/auth/authentication.h"
#include "kit/support/account_calls.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/live_fixture.h"
#include "kit/support/sign_in_store_folder.h"

#include <gtest/gtest.h>

#include <memory>

namespace vesk::kit {
namespace {

using testing::finish;

constexpr int kLiveAccountCallDeadlineMs = 30000;
const QString kLivePassword = QStringLiteral("live password 1");  // EnrolledAccount's

class AccountCallsLiveTest : public testing::LiveServiceTest {
protected:
    std::unique_ptr<testing::EnrolledAccount> enrolled() {
        email_ = uniqueEmail();
        return testing::EnrolledAccount::create(endpoints(), client(), email_, QStringLiteral("Account Caller"));
    }

    // A sign-in from another data folder: whether the service takes the login and password.
    SignInResult signInElsewhere(const QString& password) {
        const testing::SignInStoreFolder folder;
        Authentication other(folder.environment(&endpoints(), client()));
        EXPECT_TRUE(other.loadSignInRecord());
        Task<SignInResult> task = other.signIn(email_, password);
        return finish(task, "sign-in elsewhere", kLiveAccountCallDeadlineMs);
    }

    QString email_;
};

TEST_F(AccountCallsLiveTest, TheSummaryConfirmsTheSession) {
    const std::unique_ptr<testing::EnrolledAccount> account = enrolled();
    ASSERT_TRUE(account);
    Authentication& authentication = account->authentication();
    Task<AccountSummaryResult> task = authentication.fetchAccountSummary();
    const AccountSummaryResult result = finish(task, "account summary", kLiveAccountCallDeadlineMs);
    ASSERT_TRUE(result.summary && *result.summary) << numberOf(result.outcome);
    EXPECT_EQ(**result.summary, account->profile());
    EXPECT_EQ(authentication.authenticationState().state, AuthenticationState::SignedInConfirmed);
}

TEST_F(AccountCallsLiveTest, ThePasswordChangesInTwoStepsWithTheMailedCode) {
    const std::unique_ptr<testing::EnrolledAccount> account = enrolled();
    ASSERT_TRUE(account);
    Authentication& authentication = account->authentication();
    const QString fresh = QStringLiteral("fresh live password 2");

    Task<PasswordChangeResult> wrongCurrent =
        authentication.requestPasswordChange(QStringLiteral("not the password"), fresh, QString());
    EXPECT_EQ(finish(wrongCurrent, "wrong current password", kLiveAccountCallDeadlineMs).outcome,
              PasswordChangeOutcome::WrongPassword);

    Task<PasswordChangeResult> change = authentication.requestPasswordChange(kLivePassword, fresh,
                                                                             QStringLiteral("de-CH"));
    const PasswordChangeResult issued = finish(change, "password change", kLiveAccountCallDeadlineMs);
    ASSERT_EQ(issued.outcome, PasswordChangeOutcome::ChallengeIssued);
    const std::optional<QJsonObject> mail = lastMail(email_);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->value(QLatin1String("challengeId")).toString(), issued.challengeId);
    EXPECT_EQ(mail->value(QLatin1String("language")).toString(), QLatin1String("de-CH"));
    const QString code = mail->value(QLatin1String("code")).toString();
    ASSERT_EQ(code.size(), 6);

    // A wrong code is refused and leaves the challenge open; the mailed one changes the password.
    const QString wrong = code == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
    Task<PasswordConfirmOutcome> refused = authentication.confirmPasswordChange(issued.challengeId, wrong);
    EXPECT_EQ(finish(refused, "wrong code", kLiveAccountCallDeadlineMs), PasswordConfirmOutcome::WrongCode);
    Task<PasswordConfirmOutcome> confirmed = authentication.confirmPasswordChange(issued.challengeId, code);
    EXPECT_EQ(finish(confirmed, "confirmation", kLiveAccountCallDeadlineMs), PasswordConfirmOutcome::Changed);
    Task<PasswordConfirmOutcome> again = authentication.confirmPasswordChange(issued.challengeId, code);
    EXPECT_EQ(finish(again, "used challenge", kLiveAccountCallDeadlineMs), PasswordConfirmOutcome::Expired);

    // The session stays; the new password signs in, the old one no longer does.
    EXPECT_EQ(authentication.authenticationState().state, AuthenticationState::SignedInConfirmed);
    EXPECT_TRUE(signInElsewhere(fresh).success);
    EXPECT_EQ(signInElsewhere(kLivePassword).outcome, CredentialOutcome::BadCredentials);
}

TEST_F(AccountCallsLiveTest, TheAccountIsDeletedUnderOneDeletionId) {
    const std::unique_ptr<testing::EnrolledAccount> account = enrolled();
    ASSERT_TRUE(account);
    Authentication& authentication = account->authentication();
    ASSERT_TRUE(authentication.beginAccountDeletion());

    Task<DeletionOutcome> wrong = authentication.deleteAccount(QStringLiteral("not the password"));
    EXPECT_EQ(finish(wrong, "wrong password", kLiveAccountCallDeadlineMs), DeletionOutcome::WrongPassword);

    // An answer lost on the way keeps the mark; the repeat carries the same id and is taken.
    ASSERT_TRUE(injectFailure(QStringLiteral("POST /v1/me/deletion"), 503));
    Task<DeletionOutcome> lost = authentication.deleteAccount(kLivePassword);
    EXPECT_EQ(finish(lost, "lost deletion", kLiveAccountCallDeadlineMs), DeletionOutcome::NoAnswer);
    Task<DeletionOutcome> deleted = authentication.deleteAccount(kLivePassword);
    EXPECT_EQ(finish(deleted, "deletion", kLiveAccountCallDeadlineMs), DeletionOutcome::Deleted);
    Task<DeletionOutcome> repeated = authentication.deleteAccount(kLivePassword);
    EXPECT_EQ(finish(repeated, "repeated deletion", kLiveAccountCallDeadlineMs), DeletionOutcome::Deleted);

    // The definite answer lifted the mark the lost attempt left, so the deletion settles.
    EXPECT_EQ(authentication.clearAccountDeletion(), DeletionSettlement::Kept);
    EXPECT_EQ(signInElsewhere(kLivePassword).outcome, CredentialOutcome::BadCredentials);
}

}  // namespace
}  // namespace vesk::kit
