/*
 * Brings a test to the point where one chat is listed and may be written to, then lets it open
 * that chat and send into it. Setup answers the chat list with a single entry and waits until the
 * people projection shows it. The conversation projection is then built on that same session and
 * people projection, and its signals fill the lists that the waits and checks read.
 */
#include "app/conversation/conversation_fixture.h"

#include "app/photos/photo_encoder.h"
#include "app/photos/image_samples.h"

#include "kit/session/application_session.h"
#include "kit/support/event_loop.h"

#include <QUuid>

namespace vesk::app::testing {

namespace {

constexpr int kConversationFixtureDeadlineMs = 10000;

QString freshId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

void ConversationSessionTest::SetUp() {
    // Ten minutes, sixty times the wait deadline, so the poll does not come due within one wait.
    timings.conversationKeyPollMs = 600000;
    chatsAnswer = jsonAnswer(200, itemsBody({serviceChat(QString::fromLatin1(kChat), QString::fromLatin1(kPeer),
                                                         QStringLiteral("Bea"), QStringLiteral("2026-12-18T09:00:00Z"))}));
    peers = makeProjection();
    peers->start();
    setState(kit::NetworkStateKind::Connected);
    // The empty check comes first because last() needs an element. A fatal failure here keeps the
    // test body from running, while TearDown still runs.
    ASSERT_TRUE(kit::testing::runUntil(
        [&] { return !chatViews.isEmpty() && chatViews.last().kind == Peer::ListKind::Ready &&
                     chatViews.last().rows.size() == 1; },
        kConversationFixtureDeadlineMs, "the chat list is Ready"));
    ASSERT_EQ(session().conversations().sendDecision(QString::fromLatin1(kChat)), kit::SendDecisionCode::Allowed);
}

void ConversationSessionTest::TearDown() {
    // Built with a reference to the people projection, so it is destroyed first.
    projection.reset();
    peers.reset();
}

// A second call replaces the projection but keeps the views and notices already recorded.
ConversationProjection& ConversationSessionTest::open(std::optional<kit::TimelineOrderKey> edge, bool start) {
    projection = std::make_unique<ConversationProjection>(session(), *peers, kSelection, QString::fromLatin1(kChat),
                                                          QStringLiteral("Opened as"), QString::fromLatin1(kPeer),
                                                          std::move(edge), photoStore, timings);
    // Connected before start(), so whatever start() publishes is recorded too.
    QObject::connect(projection.get(), &ConversationProjection::changed,
                     [this](const ConversationView& view) { views.append(view); });
    QObject::connect(projection.get(), &ConversationProjection::notice,
                     [this](qulonglong selection, const QString& code, bool error) {
                         EXPECT_EQ(selection, kSelection);
                         notices.append(SeenNotice{code, error});
                     });
    if (start) projection->start();
    return *projection;
}

bool ConversationSessionTest::sendText(const QString& text) {
    return session().conversations().prepareText(QString::fromLatin1(kChat), QString::fromLatin1(kPeer), text, {},
                                                 freshId()) == kit::SendOutcome::Queued;
}

// Seed 3 asks for noise(67, 48, 4), so each seed has its own picture size. An empty result means
// either that encoding failed or that the runtime did not queue the photo.
std::optional<QByteArray> ConversationSessionTest::sendPhoto(int seed) {
    const ChatPhoto photo = PhotoEncoder::chatPhoto(noise(64 + seed, 48, static_cast<unsigned>(seed + 1)));
    if (!photo.ok) return std::nullopt;
    const kit::AttachmentSendOutcome sent =
        session().conversations().sendPhoto(QString::fromLatin1(kChat), QString::fromLatin1(kPeer), photo.photoBytes,
                                            photo.thumbnailBytes, {}, freshId());
    if (sent != kit::AttachmentSendOutcome::Queued) return std::nullopt;
    return photo.photoBytes;
}

// Views seen before the call count too: with two recorded, 2 is already met and 3 waits for one
// more.
bool ConversationSessionTest::awaitViews(int count) {
    return kit::testing::runUntil([&] { return views.size() >= count; }, kConversationFixtureDeadlineMs,
                                  "view " + std::to_string(count));
}

int loadedPhotos(const ConversationView& view) {
    int count = 0;
    for (const QVariantMap& row : view.rows) {
        if (!row.value(QStringLiteral("photo")).toString().isEmpty()) ++count;
    }
    return count;
}

}  // namespace vesk::app::testing
