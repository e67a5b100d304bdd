// Sign-in and registration against the loopback service, through the client built from the
// environment as the program builds it, with the real sign-in store.
#include "kit/auth/authentication.h"
#include "kit/numbers.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_fixture.h"
#include "kit/support/sign_in_store_folder.h"

#include <gtest/gtest.h>

#include <memory>

namespace vesk::kit {
namespace {

using testing::SignInStoreFolder;

// Takes registration and sign-in through a running service and a real store. The fixture builds a
// client over a store folder and loads the record there before handing it out; each call is then a
// task run on the event loop until it finishes or this deadline, in milliseconds, passes. The
// tests compare the returned result with the client's state and with the stored bytes, and build a
// second client over the same folder to stand for a later start.
constexpr int kLiveSignInDeadlineMs = 30000;

class SignInLiveTest : public testing::LiveServiceTest {
protected:
    std::unique_ptr<Authentication> authenticationOver(const SignInStoreFolder& folder) {
        auto authentication = std::make_unique<Authentication>(folder.environment(&endpoints(), client()));
        // EXPECT is used because ASSERT cannot return from a function that yields a value. An
        // empty folder must load successfully too, since the tests begin with one.
        EXPECT_TRUE(authentication->loadSignInRecord());
        return authentication;
    }

    CredentialResult registerAccount(Authentication& authentication, const QString& email) {
        // The display name is passed with surrounding blanks on purpose; the registration test
        // expects it back as "Live Person".
        Task<CredentialResult> task = authentication.registerAccount(email, kPassword, QStringLiteral(" Live Person "));
        // The task's result is dereferenced only after runTask reports success. Otherwise the
        // caller gets a default result without a profile, which its own assertion then catches.
        if (!testing::runTask(task, kLiveSignInDeadlineMs, "registration")) return {};
        return *task.result();
    }

    SignInResult signIn(Authentication& authentication, const QString& login, const QString& password) {
        Task<SignInResult> task = authentication.signIn(login, password);
        if (!testing::runTask(task, kLiveSignInDeadlineMs, "sign-in")) return {};
        return *task.result();
    }

    const QString kPassword = QStringLiteral("live password 1");
    SignInStoreFolder folder_;
};

TEST_F(SignInLiveTest, ARegisteredProfileIsStoredAndReloadsIdentically) {
    const std::unique_ptr<Authentication> authentication = authenticationOver(folder_);
    const QString email = uniqueEmail();
    const CredentialResult registered = registerAccount(*authentication, email);
    ASSERT_TRUE(registered.profile) << numberOf(registered.outcome);
    EXPECT_EQ(registered.profile->email, email);
    EXPECT_EQ(registered.profile->displayName, QLatin1String("Live Person"));
    EXPECT_EQ(authentication->authenticationState().state, AuthenticationState::SignedInConfirmed);

    const std::optional<QByteArray> stored = folder_.stored();
    ASSERT_TRUE(stored);
    const std::optional<StoredProfile> profile = decodeStoredProfile(*stored);
    ASSERT_TRUE(profile);
    EXPECT_TRUE(profile->registrationSession);
    EXPECT_TRUE(profile->deviceID.isEmpty());

    // A later start holds the same session, not yet confirmed in that run.
    const std::unique_ptr<Authentication> reloaded = authenticationOver(folder_);
    const AuthenticationStatus status = reloaded->authenticationState();
    EXPECT_EQ(status.state, AuthenticationState::SignedIn);
    EXPECT_EQ(status.summary, *registered.profile);
    EXPECT_EQ(reloaded->bearerAuthorization().token, profile->token);
    // Reloading must not rewrite the record, so the bytes are compared with those read before the
    // second client existed.
    EXPECT_EQ(folder_.stored(), stored);

    // The same e-mail cannot register twice.
    const SignInStoreFolder other;
    // A separate empty folder keeps the first session out of this client, so the refusal comes
    // from the service's answer.
    const std::unique_ptr<Authentication> second = authenticationOver(other);
    EXPECT_EQ(registerAccount(*second, email).outcome, CredentialOutcome::EmailExists);
    EXPECT_FALSE(other.stored());
}

TEST_F(SignInLiveTest, AnAccountNotYetEnrolledSignsInAsARegistrationSession) {
    // The account is created by the fixture and not through the client, which leaves folder_ empty
    // until the sign-in below.
    const std::optional<testing::TestAccount> account = registerFreshAccount(kPassword);
    ASSERT_TRUE(account);
    const std::unique_ptr<Authentication> authentication = authenticationOver(folder_);

    // The wrong password goes first, so that the empty folder proves a refusal stores nothing. The
    // same client must then still be able to sign in.
    const SignInResult wrong = signIn(*authentication, account->email, QStringLiteral("not the password"));
    EXPECT_FALSE(wrong.success);
    EXPECT_EQ(wrong.outcome, CredentialOutcome::BadCredentials);
    EXPECT_FALSE(folder_.stored());

    const SignInResult result = signIn(*authentication, QStringLiteral(" ") + account->number + QStringLiteral(" "), kPassword);
    ASSERT_TRUE(result.success) << numberOf(result.outcome);
    EXPECT_TRUE(result.success->signedIn);
    EXPECT_EQ(result.success->profile.userId, account->userId);
    const std::optional<StoredProfile> profile = decodeStoredProfile(folder_.stored().value_or(""));
    ASSERT_TRUE(profile);
    // This was a sign-in by number, yet the session is marked as a registration session because
    // the account has not been enrolled.
    EXPECT_TRUE(profile->registrationSession);
    EXPECT_EQ(profile->userNumber, account->number);
}

}  // namespace
}  // namespace vesk::kit
