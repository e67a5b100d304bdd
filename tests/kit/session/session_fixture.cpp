/*
 * Puts a signed-in profile on disk and hands out sessions over it. The constructor fills the
 * endpoints, then the environment that points at them, then the authentication built from it; only
 * then can signIn store a profile and load it back. makeSession sets the runtime entries before
 * anything opens, and openSession adds the opening.
 */
#include "kit/session/session_fixture.h"

#include "kit/auth/stored_profile.h"

namespace vesk::kit::testing {

StateRecorder::StateRecorder(ApplicationSession& session) {
    // The session is also the context object, so the connection ends with it; the lambda holds
    // this, so the recorder must exist whenever the session emits.
    connection_ = QObject::connect(&session, &ApplicationSession::stateChanged, &session,
                                   [this, &session] { seen_.append(session.sessionState().kind); });
}

SessionFixture::SessionFixture() : network_(KitTimings{}, {}) {
    endpoints_.urls = {QUrl(QStringLiteral("https://127.0.0.1:9/"))};
    environment_ = folder_.environment(&endpoints_, &network_);
    authentication_ = std::make_unique<Authentication>(environment_);
    signIn();
}

void SessionFixture::signIn() { signIn(sampleProfile()); }

void SessionFixture::signIn(const StoredProfile& profile) {
    folder_.storeBytes(encodeStoredProfile(profile));
    EXPECT_TRUE(authentication_->loadSignInRecord());
}

std::unique_ptr<ApplicationSession> SessionFixture::makeSession(const char* userId, const RuntimeEntries& entries) {
    auto session = std::make_unique<ApplicationSession>(environment_, *authentication_, QString::fromLatin1(userId),
                                                        QString::fromLatin1(kClientLabel), SessionOptions{});
    SessionProbe(*session).setEntries(entries);
    return session;
}

std::unique_ptr<ApplicationSession> SessionFixture::openSession(const RuntimeEntries& entries) {
    std::unique_ptr<ApplicationSession> session = makeSession(kUserA, entries);
    EXPECT_EQ(session->openLocalRuntime(0), OpenFailure::None) << session->sessionState().failure.toStdString();
    return session;
}

}  // namespace vesk::kit::testing
