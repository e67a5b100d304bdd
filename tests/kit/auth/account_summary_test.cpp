// The account summary (GET v1/me) against a scripted TLS server: which answers confirm, refresh
// or end the held session, and what each leaves in the real sign-in store.
#include "kit/auth/authentication.h"
#include "kit/support/account_calls.h"
#include "kit/support/scripted_auth.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vesk::kit {
namespace {

using testing::answering;
using testing::boundProfile;
using testing::deletingProfile;
using testing::errorBody;
using testing::finish;
using testing::hold;
using testing::httpResponse;
using testing::RecordedRequest;
using testing::ScriptedAuthentication;
using testing::storedProfile;

// Each test scripts one server answer, builds an Authentication over a real store folder and runs
// fetchAccountSummary. It then checks the returned result, the state held in memory and, where it
// matters, the record on disk. A result has three shapes: a summary with a profile, a summary
// holding nothing because no session answered for it, or no summary and an outcome that names the
// failure. A session under test is put in the store before make(), which picks it up as SignedIn.
// Writes are blocked only after that.
constexpr char kAvatarFields[] =
    ",\"avatarId\":\"0F0F0F0F-0000-4000-8000-00000000000F\",\"avatarRevision\":3,"
    "\"avatarUpdatedAt\":\"2025-01-02T03:04:05.000000Z\"";

// The held person's answer (boundProfile's texts), with `extra` members appended.
QByteArray me(const QByteArray& extra = {}, const QByteArray& number = "\"4200001\"") {
    // The number is spliced in as raw JSON, so the caller picks its type: the default keeps its
    // quotes and is a string, while 4200001 without quotes becomes a JSON number. Text in extra
    // must begin with a comma, because it follows the last member directly.
    return QByteArray("{\"id\":\"") + testing::kUserA + "\",\"number\":" + number +
           ",\"email\":\"alice@example.test\",\"displayName\":\"Alice\"" + extra + "}";
}

// Drives one call to its end. A test that needs a request left open starts the task itself
// instead.
AccountSummaryResult fetch(Authentication& authentication) {
    Task<AccountSummaryResult> task = authentication.fetchAccountSummary();
    return finish(task, "account summary");
}

TEST(AccountSummaryTest, AnUnchangedAnswerConfirmsTheSessionWithoutWriting) {
    ScriptedAuthentication scripted(answering(200, me()));
    hold(scripted, boundProfile());
    const std::unique_ptr<Authentication> authentication = scripted.make();
    // A stored record alone gives only SignedIn. It takes the server's matching answer to move the
    // state on to SignedInConfirmed.
    EXPECT_EQ(authentication->authenticationState().state, AuthenticationState::SignedIn);
    scripted.folder().blockWrites();  // a write would fail and answer Storage
    const AccountSummaryResult result = fetch(*authentication);
    // The outer optional says the call got a usable verdict, the inner one that a profile came
    // with it. Both must hold before the double dereference below.
    ASSERT_TRUE(result.summary && *result.summary);
    EXPECT_EQ(**result.summary, Authentication::profileSummary(boundProfile()));
    EXPECT_EQ(authentication->authenticationState().state, AuthenticationState::SignedInConfirmed);

    ASSERT_EQ(scripted.server().requests().size(), 1);
    const RecordedRequest& sent = scripted.server().requests().front();
    EXPECT_EQ(sent.method, QByteArray("GET"));
    EXPECT_EQ(sent.target, QByteArray("/v1/me"));
    EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer session-token-a"));
}

TEST(AccountSummaryTest, AChangedAnswerRefreshesTheStoredProfile) {
    // The e-mail and display name differ from the held profile, an avatar is added, and an unknown
    // member must be ignored. The id and number stay as held, because a change in either ends the
    // session instead of refreshing it.
    const QByteArray answer = QByteArray("{\"id\":\"") + testing::kUserA +
                              "\",\"number\":\"4200001\",\"email\":\"alice@elsewhere.test\",\"displayName\":\"Alicia\"" +
                              kAvatarFields + ",\"unknown\":[1]}";
    ScriptedAuthentication scripted(answering(200, answer));
    hold(scripted, boundProfile());
    std::unique_ptr<Authentication> authentication = scripted.make();
    const AccountSummaryResult result = fetch(*authentication);
    ASSERT_TRUE(result.summary && *result.summary);
    // Starting from the held profile makes the comparison with the store cover the fields the
    // answer does not carry as well: a refresh must leave them as they were.
    StoredProfile expected = boundProfile();
    expected.email = QStringLiteral("alice@elsewhere.test");
    expected.displayName = QStringLiteral("Alicia");
    // The answer spells the avatar id in upper case and the profile must hold it in lower case.
    // The user id gets no such leniency: in upper case it is refused.
    expected.avatar = AvatarReference{QStringLiteral("0f0f0f0f-0000-4000-8000-00000000000f"), 3,
                                      QStringLiteral("2025-01-02T03:04:05.000000Z")};
    EXPECT_EQ(**result.summary, Authentication::profileSummary(expected));
    EXPECT_EQ(storedProfile(scripted), expected);

    // An answer without an avatar clears the stored one; a failed write changes nothing.
    ScriptedAuthentication clearing(answering(200, me()));
    // The second half starts from the refreshed profile, so the plain answer differs from it in
    // e-mail, name and avatar, and confirming it would need a write.
    hold(clearing, expected);
    authentication = clearing.make();
    clearing.folder().blockWrites();
    const AccountSummaryResult unstored = fetch(*authentication);
    EXPECT_FALSE(unstored.summary);
    EXPECT_EQ(unstored.outcome, CredentialOutcome::Storage);
    // The new values must not show in memory when they could not be stored, so the old avatar is
    // still there. The state also stays SignedIn, although the server answered 200.
    EXPECT_EQ(authentication->currentProfile(), Authentication::profileSummary(expected));
    EXPECT_EQ(authentication->authenticationState().state, AuthenticationState::SignedIn);
}

// One answer and what it must leave behind. The failure and the drop are separate columns because
// neither follows from the other: Protocol appears with the session dropped and with it kept.
struct RefusalCase {
    const char* name;
    int status;
    QByteArray body;
    std::optional<CredentialOutcome> failure;  // none: a summary without a profile
    bool dropped;                              // the sign-in is gone, in memory and on disk
};

TEST(AccountSummaryTest, EveryOtherAnswerMapsToItsOutcome) {
    // An answer that names another id or number, or gives either in another form, drops the
    // session. One that cannot be read, or has a bad e-mail, name or avatar, leaves it alone. The
    // replaced texts must match what me() produces: if one did not, the body would stay the
    // confirming answer and its case would fail.
    const RefusalCase cases[] = {
        {"another user id", 200, me().replace("0a1b2c3d-0000-4000-8000-00000000000a", testing::kUserB),
         CredentialOutcome::Protocol, true},
        {"the number as a JSON number", 200, me({}, "4200001"), CredentialOutcome::Protocol, true},
        {"another number", 200, me({}, "\"4200002\""), CredentialOutcome::Protocol, true},
        {"the id in upper case", 200, me().replace("0a1b2c3d", "0A1B2C3D"), CredentialOutcome::Protocol, true},
        {"not JSON", 200, "<html>", CredentialOutcome::Protocol, false},
        {"an array", 200, "[]", CredentialOutcome::Protocol, false},
        {"no id", 200, "{\"number\":\"4200001\",\"email\":\"a@b\",\"displayName\":\"A\"}", CredentialOutcome::Protocol,
         false},
        {"an e-mail without an at sign", 200, me().replace("alice@example.test", "alice"), CredentialOutcome::Protocol,
         false},
        {"a display name of 256 bytes", 200, me().replace("\"Alice\"", "\"" + QByteArray(256, 'a') + "\""),
         CredentialOutcome::Protocol, false},
        {"a display name as a number", 200, me().replace("\"Alice\"", "7"), CredentialOutcome::Protocol, false},
        {"an avatar without its time", 200,
         me(",\"avatarId\":\"0f0f0f0f-0000-4000-8000-00000000000f\",\"avatarRevision\":3"),
         CredentialOutcome::Protocol, false},
        {"401", 401, errorBody("UNAUTHORIZED"), std::nullopt, true},
        {"403 another code", 403, errorBody("ACCOUNT_SUSPENDED"), std::nullopt, true},
        {"403 DEVICE_NOT_BOUND", 403, errorBody("DEVICE_NOT_BOUND"), CredentialOutcome::DeviceNotBound, false},
        {"429", 429, errorBody("RATE_LIMITED"), CredentialOutcome::RateLimited, false},
        {"500", 500, {}, CredentialOutcome::Unavailable, false},
        {"503", 503, {}, CredentialOutcome::Unavailable, false},
        {"404", 404, {}, CredentialOutcome::Protocol, false},
        {"204", 204, {}, CredentialOutcome::Protocol, false},
        {"no answer (over the bound)", 200, testing::overTheBound(), CredentialOutcome::Unavailable, false},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server and store for each case, so a record dropped by one cannot affect the
        // next.
        ScriptedAuthentication scripted(answering(c.status, c.body));
        hold(scripted, boundProfile());
        const std::unique_ptr<Authentication> authentication = scripted.make();
        const AccountSummaryResult result = fetch(*authentication);
        // For the 401 row, failure is empty and dropped is true: the summary is present but holds
        // no profile, and the profile is gone from memory and disk. For 429 there is no summary,
        // the outcome is RateLimited and both copies remain.
        if (c.failure) {
            EXPECT_FALSE(result.summary);
            EXPECT_EQ(result.outcome, *c.failure);
        } else {
            ASSERT_TRUE(result.summary);
            EXPECT_FALSE(*result.summary);
        }
        EXPECT_EQ(authentication->currentProfile().has_value(), !c.dropped);
        EXPECT_EQ(scripted.folder().stored().has_value(), !c.dropped);
        if (!c.dropped) {
            // A kept session is still unconfirmed, since none of these answers vouches for it.
            EXPECT_EQ(authentication->authenticationState().state, AuthenticationState::SignedIn);
        }
    }
}

// With boundProfile the same two statuses remove the record. A pending deletion changes only what
// is kept: the caller still gets a summary without a profile, as for any refused session.
TEST(AccountSummaryTest, ARefusalWhileADeletionIsPendingKeepsTheSession) {
    for (const int status : {401, 403}) {
        SCOPED_TRACE(status);
        ScriptedAuthentication scripted(answering(status, errorBody("UNAUTHORIZED")));
        hold(scripted, deletingProfile(false));
        const std::unique_ptr<Authentication> authentication = scripted.make();
        const AccountSummaryResult result = fetch(*authentication);
        ASSERT_TRUE(result.summary);
        EXPECT_FALSE(*result.summary);
        EXPECT_TRUE(authentication->hasUnansweredDeletion());
        EXPECT_TRUE(authentication->currentProfile());
        // Full equality means the refusal leaves no trace in the stored record, and the pending
        // deletion is there for the next start.
        EXPECT_EQ(storedProfile(scripted), deletingProfile(false));
    }
}

TEST(AccountSummaryTest, ARefusalWhoseRecordCannotBeRemovedIsStorage) {
    ScriptedAuthentication scripted(answering(401, errorBody("UNAUTHORIZED")));
    hold(scripted, boundProfile());
    const std::unique_ptr<Authentication> authentication = scripted.make();
    // A folder in the record's place, with something in it, cannot be removed as the record.
    const std::filesystem::path record(scripted.folder().store().recordPath());
    // The swap comes after make(), which needs the real record to sign in from. The file has to go
    // first, because a directory cannot be created under a name that a file still holds.
    std::filesystem::remove(record);
    std::filesystem::create_directory(record);
    std::ofstream(record / "kept") << "x";
    const AccountSummaryResult result = fetch(*authentication);
    EXPECT_FALSE(result.summary);
    // A 401 would normally answer with an empty summary. The failed removal takes precedence, so
    // the caller learns that a record may still be on disk.
    EXPECT_EQ(result.outcome, CredentialOutcome::Storage);
    EXPECT_FALSE(authentication->currentProfile());  // forgotten in memory all the same
    EXPECT_TRUE(std::filesystem::exists(record / "kept"));
}

TEST(AccountSummaryTest, WithoutASessionOrWhileBusyNothingIsSent) {
    // The server would give a good answer if asked, so an empty summary can only mean that the
    // call ended before sending.
    ScriptedAuthentication signedOut([](const RecordedRequest&) { return httpResponse(200, me()); });
    std::unique_ptr<Authentication> authentication = signedOut.make();
    AccountSummaryResult result = fetch(*authentication);
    ASSERT_TRUE(result.summary);
    EXPECT_FALSE(*result.summary);
    EXPECT_TRUE(signedOut.server().requests().isEmpty());

    // An empty reply leaves the request unanswered, which keeps the first call in flight for as
    // long as the test needs it.
    ScriptedAuthentication silent([](const RecordedRequest&) { return QByteArray(); });
    silent.folder().storeBytes(encodeStoredProfile(boundProfile()));
    authentication = silent.make();
    Task<AccountSummaryResult> first = authentication->fetchAccountSummary();
    first.start();
    // Waiting for the server to record the request makes sure the first call really is under way
    // before the second one is tried.
    ASSERT_TRUE(testing::runUntil([&] { return silent.server().requests().size() == 1; }, 10000, "first sent"));
    result = fetch(*authentication);
    EXPECT_FALSE(result.summary);
    EXPECT_EQ(result.outcome, CredentialOutcome::Busy);
    // Closing begins before the first task is let go. Abandoning that task ends its request, so
    // the Busy that follows comes from the closing and not from a call still in flight.
    authentication->beginClosing();
    first = Task<AccountSummaryResult>();
    result = fetch(*authentication);
    EXPECT_EQ(result.outcome, CredentialOutcome::Busy);
    EXPECT_EQ(silent.server().requests().size(), 1);
}

TEST(AccountSummaryTest, AProfileChangedMeanwhileIsConfirmedAsItIs) {
    // The server answers only once the test has begun a deletion in between.
    Authentication* held = nullptr;
    ScriptedAuthentication scripted([&held](const RecordedRequest&) {
        EXPECT_TRUE(held->beginAccountDeletion());
        // The new e-mail and name would normally be written as a refresh. Here they belong to a
        // profile that has changed since the request was sent, so they must be ignored.
        return httpResponse(200, QByteArray("{\"id\":\"") + testing::kUserA +
                                     "\",\"number\":\"4200001\",\"email\":\"new@example.test\",\"displayName\":\"N\"}");
    });
    scripted.folder().storeBytes(encodeStoredProfile(boundProfile()));
    const std::unique_ptr<Authentication> authentication = scripted.make();
    held = authentication.get();
    const AccountSummaryResult result = fetch(*authentication);
    ASSERT_TRUE(result.summary && *result.summary);
    EXPECT_EQ((*result.summary)->email, QLatin1String("alice@example.test"));
    // The answer still proves that the session is good, so the state is confirmed even though its
    // texts are not taken over.
    EXPECT_EQ(authentication->authenticationState().state, AuthenticationState::SignedInConfirmed);
    const std::optional<StoredProfile> stored = storedProfile(scripted);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->email, QLatin1String("alice@example.test"));
    // Had the answer been written over the profile as it was when the request left, the deletion
    // begun in between would be lost.
    EXPECT_FALSE(stored->pendingAccountDeletionID.isEmpty());
}

}  // namespace
}  // namespace vesk::kit
