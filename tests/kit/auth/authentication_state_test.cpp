// The authentication's state rules over the real sign-in store: one request at a time, a held
// profile refusing another sign-in, failed writes, refusals of the session, device binding and
// the staging of pending entries.
#include "kit/auth/authentication.h"
#include "kit/numbers.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_auth.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk::kit {
namespace {

using testing::httpResponse;
using testing::kDeletionA;
using testing::kDeviceA;
using testing::RecordedRequest;
using testing::sampleEntry;
using testing::sampleProfile;
using testing::ScriptedAuthentication;
using testing::userB;

// The tests put a record in the store folder, build an Authentication from it, call it directly or
// through the scripted server, and compare its state with the stored bytes. The record decides the
// start: a profile gives SignedIn, a sign-in entry gives EntryPending, and no record gives
// SignedOut. Memory and disk are checked together, since a step that fails must change neither.
// Writes are blocked only after make() has read the record, so that just the step under test meets
// the failure.
constexpr int kAuthenticationDeadlineMs = 10000;
const QString kStatePassword = QStringLiteral("correct horse 1");

// The user is inserted as it stands and must be a complete JSON object, while the token gets its
// quotes here.
QByteArray sessionOf(const QByteArray& user, const char* token) {
    return "{\"user\":" + user + ",\"token\":\"" + token + "\"}";
}

// The same id and number as in the sample entry, which the staging test relies on when it offers
// this user as the held one.
QByteArray userA() {
    return QByteArray("{\"id\":\"") + testing::kUserA +
           "\",\"number\":\"4200001\",\"email\":\"alice@example.test\",\"displayName\":\"Alice\"}";
}

// Answers `body` with 200 to every request but the first, which it leaves unanswered.
ScriptedAuthentication stallingFirst(QByteArray body) {
    // The counter lives in the handler itself, hence mutable, and each scripted server counts for
    // itself. The first request makes it 1 and gets an empty reply, which means no answer. The
    // second makes it 2 and gets the body.
    return ScriptedAuthentication([body, seen = 0](const RecordedRequest&) mutable {
        return ++seen == 1 ? QByteArray() : httpResponse(200, body);
    });
}

TEST(AuthenticationStateTest, AHeldProfileRefusesSignInBeforeAnyRequest) {
    // The server would sign the other user in, so a Conflict with no recorded request shows that
    // the held profile was checked before anything was sent.
    ScriptedAuthentication scripted([](const RecordedRequest&) { return httpResponse(200, sessionOf(userB(), "t")); });
    scripted.folder().storeBytes(encodeStoredProfile(sampleProfile()));
    const std::unique_ptr<Authentication> authentication = scripted.make();
    EXPECT_EQ(authentication->authenticationState().state, AuthenticationState::SignedIn);
    const SignInResult result = scripted.signIn(*authentication, QStringLiteral("bob@example.test"), kStatePassword);
    EXPECT_EQ(result.outcome, CredentialOutcome::Conflict);
    EXPECT_TRUE(scripted.server().requests().isEmpty());
    // Comparing bytes, not decoded fields, shows that the refused sign-in did not touch the stored
    // record.
    EXPECT_EQ(scripted.folder().stored(), encodeStoredProfile(sampleProfile()));
}

TEST(AuthenticationStateTest, ASecondRequestInFlightIsBusyAndBindingLeavesTheFlagAlone) {
    ScriptedAuthentication scripted = stallingFirst(sessionOf(userB(), "t"));
    const std::unique_ptr<Authentication> authentication = scripted.make();
    Task<SignInResult> first = authentication->signIn(QStringLiteral("bob@example.test"), kStatePassword);
    first.start();
    // Until the server has seen the request, the calls below would not be certain to meet one in
    // flight.
    ASSERT_TRUE(testing::runUntil([&] { return scripted.server().requests().size() == 1; }, kAuthenticationDeadlineMs,
                                  "first sent"));

    // Neither a refused nor an accepted id touches the flag of the request in flight.
    EXPECT_FALSE(authentication->bindDevice(QString::fromLatin1(kDeviceA).toUpper(), QStringLiteral("t")));
    // This id is well formed, but no profile is held yet for it to be bound to.
    EXPECT_FALSE(authentication->bindDevice(QString::fromLatin1(kDeviceA), QStringLiteral("t")));
    const SignInResult second = scripted.signIn(*authentication, QStringLiteral("bob@example.test"), kStatePassword);
    EXPECT_EQ(second.outcome, CredentialOutcome::Busy);
    // Registration shares the flag with sign-in, so it is refused as well, and the server's count
    // stays at 1.
    const CredentialResult third = scripted.registerAccount(*authentication, QStringLiteral("b@x"), kStatePassword);
    EXPECT_EQ(third.outcome, CredentialOutcome::Busy);
    EXPECT_EQ(scripted.server().requests().size(), 1);

    first = Task<SignInResult>();  // abandoning the first request releases the flag
    // This is the second request to reach the server, so it gets the session. A flag still set
    // would give Busy here instead.
    const SignInResult again = scripted.signIn(*authentication, QStringLiteral("bob@example.test"), kStatePassword);
    ASSERT_TRUE(again.success);
    EXPECT_EQ(authentication->authenticationState().state, AuthenticationState::SignedInConfirmed);
}

TEST(AuthenticationStateTest, AFailedWriteIsStorageAndChangesNothing) {
    // Signed out: nothing held before, nothing after.
    ScriptedAuthentication scripted([](const RecordedRequest&) { return httpResponse(200, sessionOf(userA(), "t")); });
    std::unique_ptr<Authentication> authentication = scripted.make();
    scripted.folder().blockWrites();
    SignInResult result = scripted.signIn(*authentication, QStringLiteral("alice@example.test"), kStatePassword);
    // The server accepted the password, but a session that cannot be stored is not taken up in
    // memory either.
    EXPECT_EQ(result.outcome, CredentialOutcome::Storage);
    EXPECT_EQ(authentication->authenticationState().state, AuthenticationState::SignedOut);
    EXPECT_FALSE(scripted.folder().stored());

    // A pending entry that the store still holds stays pending.
    ScriptedAuthentication withEntry([](const RecordedRequest&) { return httpResponse(200, sessionOf(userA(), "t")); });
    // The same failure from another starting point: the sign-in would replace this entry, so it
    // must survive in memory and on disk when the new record cannot be written.
    withEntry.folder().storeBytes(encodeSignInEntry(sampleEntry()));
    authentication = withEntry.make();
    withEntry.folder().blockWrites();
    result = withEntry.signIn(*authentication, QStringLiteral("alice@example.test"), kStatePassword);
    EXPECT_EQ(result.outcome, CredentialOutcome::Storage);
    EXPECT_EQ(authentication->authenticationState().state, AuthenticationState::EntryPending);
    EXPECT_TRUE(authentication->isCurrentEntry(sampleEntry()));
    EXPECT_EQ(withEntry.folder().stored(), encodeSignInEntry(sampleEntry()));
}

TEST(AuthenticationStateTest, ARefusalWithAPendingDeletionKeepsTheSession) {
    ScriptedAuthentication scripted([](const RecordedRequest&) { return httpResponse(503, {}); });
    StoredProfile deleting = sampleProfile();
    deleting.deviceID = QString::fromLatin1(kDeviceA);
    deleting.pendingAccountDeletionID = QString::fromLatin1(kDeletionA);
    scripted.folder().storeBytes(encodeStoredProfile(deleting));
    const std::unique_ptr<Authentication> authentication = scripted.make();
    EXPECT_TRUE(authentication->hasPendingDeletion());
    EXPECT_FALSE(authentication->isSignInRefused());

    // The refusal is reported directly, as a caller would do after a 401, and does not come from a
    // server answer.
    authentication->reportUnauthorized();
    EXPECT_EQ(authentication->authenticationState().state, AuthenticationState::SignedIn);
    // The refusal shows only in this flag. The state stays SignedIn and the token stays available,
    // so requests can still carry it while the deletion is open.
    EXPECT_TRUE(authentication->isSignInRefused());
    EXPECT_EQ(authentication->bearerAuthorization().state, BearerState::Available);
    // The bytes are unchanged, so the refusal is remembered in memory alone.
    EXPECT_EQ(scripted.folder().stored(), encodeStoredProfile(deleting));
}

TEST(AuthenticationStateTest, ARefusalWithoutOneDropsTheRecord) {
    ScriptedAuthentication scripted([](const RecordedRequest&) { return httpResponse(503, {}); });
    scripted.folder().storeBytes(encodeStoredProfile(sampleProfile()));
    const std::unique_ptr<Authentication> authentication = scripted.make();
    const BearerAuthorization bearer = authentication->bearerAuthorization();
    EXPECT_EQ(bearer.state, BearerState::Available);
    EXPECT_EQ(bearer.token, sampleProfile().token);

    // Without a pending deletion the same report ends everything at once: the state, the token and
    // the stored record.
    authentication->reportUnauthorized();
    EXPECT_EQ(authentication->authenticationState().state, AuthenticationState::SignedOut);
    // Pins the numeric value of SignedOut, so that reordering the enumeration fails here.
    EXPECT_EQ(numberOf(authentication->authenticationState().state), 0U);
    // The flag marks a refused session that is still held. None is held after the drop, so it
    // stays false.
    EXPECT_FALSE(authentication->isSignInRefused());
    EXPECT_EQ(authentication->bearerAuthorization().state, BearerState::SignedOut);
    EXPECT_FALSE(scripted.folder().stored());
}

TEST(AuthenticationStateTest, ALateRefusalLeavesAPendingEntryStored) {
    ScriptedAuthentication scripted([](const RecordedRequest&) { return httpResponse(503, {}); });
    scripted.folder().storeBytes(encodeSignInEntry(sampleEntry()));
    const std::unique_ptr<Authentication> authentication = scripted.make();
    // A pending entry is not a session yet. A report that arrives late, for a session no longer
    // held, finds nothing to drop and must not take the entry with it.
    authentication->reportUnauthorized();
    EXPECT_EQ(authentication->authenticationState().state, AuthenticationState::EntryPending);
    EXPECT_EQ(scripted.folder().stored(), encodeSignInEntry(sampleEntry()));
}

TEST(AuthenticationStateTest, ARefusedRegistrationSessionAnswersIncompleteAndSignsOut) {
    ScriptedAuthentication scripted([](const RecordedRequest&) { return httpResponse(503, {}); });
    StoredProfile registering = sampleProfile();
    registering.registrationSession = true;
    scripted.folder().storeBytes(encodeStoredProfile(registering));
    const std::unique_ptr<Authentication> authentication = scripted.make();
    // The call does more than read: for a registration session it answers RegistrationIncomplete,
    // signs out and removes the record. The order of the checks matters for that reason, and the
    // same call at the end answers Final because nothing is left.
    EXPECT_EQ(authentication->authorizationState(), RefusedAuthorization::RegistrationIncomplete);
    EXPECT_EQ(authentication->authenticationState().state, AuthenticationState::SignedOut);
    EXPECT_FALSE(scripted.folder().stored());
    EXPECT_EQ(authentication->authorizationState(), RefusedAuthorization::Final);
}

TEST(AuthenticationStateTest, BindingStoresTheDeviceOnceAndOnlyForTheSessionsToken) {
    ScriptedAuthentication scripted([](const RecordedRequest&) { return httpResponse(503, {}); });
    StoredProfile registering = sampleProfile();
    registering.registrationSession = true;
    scripted.folder().storeBytes(encodeStoredProfile(registering));
    const std::unique_ptr<Authentication> authentication = scripted.make();
    const QString device = QString::fromLatin1(kDeviceA);

    // Three refusals: an id in upper case, a token that is not the session's, and the nil UUID.
    // None may leave anything behind, or the binding that follows would not start from the
    // registering profile.
    EXPECT_FALSE(authentication->bindDevice(device.toUpper(), registering.token));
    EXPECT_FALSE(authentication->bindDevice(device, QStringLiteral("another-token")));
    EXPECT_FALSE(authentication->bindDevice(QStringLiteral("00000000-0000-0000-0000-000000000000"), registering.token));
    ASSERT_TRUE(authentication->bindDevice(device, registering.token));
    StoredProfile bound = registering;
    bound.deviceID = device;
    // Binding the device also completes the registration, so one write stores the id and clears
    // the mark.
    bound.registrationSession = false;
    EXPECT_EQ(scripted.folder().stored(), encodeStoredProfile(bound));
    EXPECT_EQ(authentication->deviceId(), device);

    scripted.folder().blockWrites();  // the same id again needs no write
    // With writes blocked, success shows that the call recognises the bound id and returns before
    // it reaches the store.
    EXPECT_TRUE(authentication->bindDevice(device, registering.token));
    EXPECT_FALSE(authentication->bindDevice(QStringLiteral("0d0d0d0d-0000-4000-8000-0000000000ff"), registering.token));
}

TEST(AuthenticationStateTest, StagingAnEntryOfTheHeldUserWithAnotherNumberIsAConflict) {
    ScriptedAuthentication scripted([](const RecordedRequest&) { return httpResponse(503, {}); });
    SignInEntry held = sampleEntry();
    // The entry id and generation are set apart from the sample's, so that a later comparison can
    // tell whether they were carried over or made anew.
    held.entryID = QStringLiteral("0b0b0b0b-0000-4000-8000-00000000000b");
    held.accountGeneration = 3;
    scripted.folder().storeBytes(encodeSignInEntry(held));
    const std::unique_ptr<Authentication> authentication = scripted.make();

    QJsonObject user = QJsonDocument::fromJson(userA()).object();
    // The id still matches the held entry and only the number differs, 4200009 against 4200001.
    // One user cannot have two numbers, so the staging is refused and the held entry stays in
    // memory and on disk.
    user.insert(QStringLiteral("number"), QStringLiteral("4200009"));
    const CredentialResult conflict = authentication->stageSignInEntry(QStringLiteral("attempt-2"), user);
    EXPECT_FALSE(conflict.profile);
    EXPECT_EQ(conflict.outcome, CredentialOutcome::Conflict);
    EXPECT_TRUE(authentication->isCurrentEntry(held));
    EXPECT_EQ(scripted.folder().stored(), encodeSignInEntry(held));

    // The same user and number keeps the attempt's journal entry and generation.
    const CredentialResult same =
        authentication->stageSignInEntry(QStringLiteral("attempt-2"), QJsonDocument::fromJson(userA()).object());
    ASSERT_TRUE(same.profile);
    // Only the attempt token may change when the same user is staged again. The entry id and
    // generation 3 come from the held entry.
    SignInEntry expected = held;
    expected.attemptToken = QStringLiteral("attempt-2");
    EXPECT_TRUE(authentication->isCurrentEntry(expected));
    EXPECT_EQ(scripted.folder().stored(), encodeSignInEntry(expected));
    // The generation was kept, so the state must not report an entry without one.
    EXPECT_FALSE(authentication->authenticationState().withoutGeneration);
}

TEST(AuthenticationStateTest, ASignInOfAnotherUserReplacesThePendingEntry) {
    ScriptedAuthentication scripted([](const RecordedRequest&) { return httpResponse(200, sessionOf(userB(), "t")); });
    scripted.folder().storeBytes(encodeSignInEntry(sampleEntry()));
    const std::unique_ptr<Authentication> authentication = scripted.make();
    // Unlike a held profile, which answers Conflict, a pending entry does not stand in the way of
    // a sign-in, even by another user.
    const SignInResult result = scripted.signIn(*authentication, QStringLiteral("bob@example.test"), kStatePassword);
    ASSERT_TRUE(result.success);
    EXPECT_TRUE(result.success->signedIn);
    EXPECT_EQ(authentication->authenticationState().summary.userId, QLatin1String(testing::kUserB));
    EXPECT_FALSE(authentication->isCurrentEntry(sampleEntry()));
    // Read back from disk to show that the profile took the entry's place in the store and not
    // only in memory.
    EXPECT_EQ(decodeStoredProfile(scripted.folder().stored().value_or(""))->userID, QLatin1String(testing::kUserB));
}

TEST(AuthenticationStateTest, ProfileUpkeepWritesOnlyAChangeMadeAgainstTheCurrentView) {
    ScriptedAuthentication scripted([](const RecordedRequest&) { return httpResponse(503, {}); });
    scripted.folder().storeBytes(encodeStoredProfile(sampleProfile()));
    const std::unique_ptr<Authentication> authentication = scripted.make();
    const QString token = sampleProfile().token;
    // A copy of the profile as it is now. It is passed on purpose after the profile has changed,
    // to play the part of a caller with an old view.
    const AuthenticatedProfile seen = *authentication->currentProfile();

    // The view is current, but the token is not the session's, so the change is refused.
    EXPECT_FALSE(authentication->updateDisplayName(QStringLiteral("other-token"), seen, QStringLiteral("Alicia")));
    ASSERT_TRUE(authentication->updateDisplayName(token, seen, QStringLiteral("Alicia")));
    EXPECT_EQ(decodeStoredProfile(scripted.folder().stored().value_or(""))->displayName, QLatin1String("Alicia"));
    // The name is Alicia by now while the view still holds the earlier one, so this change would
    // overwrite an update its caller has not seen.
    EXPECT_FALSE(authentication->updateDisplayName(token, seen, QStringLiteral("Bea")));  // a stale view

    scripted.folder().blockWrites();
    // The view is just as old, but the wanted name is already in place. That counts as done, and
    // it succeeds although writes are blocked.
    EXPECT_TRUE(authentication->updateDisplayName(token, seen, QStringLiteral("Alicia")));  // nothing to write
    const AvatarReference avatar{QStringLiteral("0f0f0f0f-0000-4000-8000-00000000000f"), 2,
                                 QStringLiteral("2026-01-02T03:04:05.000000Z")};
    // Token and view are both right here, so only the blocked write can fail it. The avatar must
    // then be missing from memory too.
    EXPECT_FALSE(authentication->updateAvatar(token, *authentication->currentProfile(), avatar));
    EXPECT_FALSE(authentication->currentProfile()->avatar);
    EXPECT_EQ(authentication->currentProfile()->displayName, QLatin1String("Alicia"));
}

}  // namespace
}  // namespace vesk::kit
