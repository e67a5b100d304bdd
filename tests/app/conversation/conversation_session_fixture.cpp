/*
 * Builds a conversation projection over a signed-in session and records what it emits, so that
 * tests can compare views, notices, saves and scrolls. SetUp brings the scripted chat list to
 * Ready first, and open() then creates, connects and starts the projection. The recorders belong
 * to the fixture and are not emptied when another chat is opened, so they hold the output of each
 * projection in turn.
 */
#include "app/conversation/conversation_session_fixture.h"

#include "kit/conversation/conversation_service.h"
#include "kit/support/event_loop.h"

#include <QFile>
#include <QUuid>

namespace vesk::app::testing {

namespace {
constexpr int kDeadlineMs = 10000;
}  // namespace

// The scripted answer must be in place before the list is started and the state becomes Connected,
// since the wait below ends only when a Ready list has been published.
void ConversationSessionTest::SetUp() {
    chatsAnswer = jsonAnswer(200, itemsBody({serviceChat(QString::fromLatin1(kChatWithBea),
                                                         QString::fromLatin1(kBeaNumber), QStringLiteral("Bea"),
                                                         QStringLiteral("2026-12-01T10:00:00Z"))}));
    peers = makeProjection();
    peers->start();
    setState(kit::NetworkStateKind::Connected);
    ASSERT_TRUE(kit::testing::runUntil(
        [this] { return !chatViews.isEmpty() && chatViews.last().kind == Peer::ListKind::Ready; }, kDeadlineMs,
        "the chat list"));
}

// The conversation was built with a reference to the peer projection, so it has to go first.
void ConversationSessionTest::TearDown() {
    projection.reset();
    peers.reset();
}

// The returned reference is valid until the next open(), close() or TearDown. A chat other than
// Bea's gets an empty peer number.
ConversationProjection& ConversationSessionTest::open(const QString& chat, std::optional<kit::TimelineOrderKey> edge) {
    projection.reset();
    const QString peer = chat == QLatin1String(kChatWithBea) ? QString::fromLatin1(kBeaNumber) : QString();
    projection = std::make_unique<ConversationProjection>(session(), *peers, 7, chat, QStringLiteral("Bea"), peer,
                                                          std::move(edge), photos, timings);
    // Connected before start(), which publishes the first view; connected later, the recorders
    // would miss it. The lambdas capture the fixture, and the connections end when the projection
    // is destroyed.
    QObject::connect(projection.get(), &ConversationProjection::changed,
                     [this](const ConversationView& view) { views.append(view); });
    QObject::connect(projection.get(), &ConversationProjection::notice,
                     [this](qulonglong, const QString& code, bool error) { notices.append({code, error}); });
    QObject::connect(projection.get(), &ConversationProjection::scrollToBottom, [this](qulonglong) { ++scrolls; });
    QObject::connect(projection.get(), &ConversationProjection::fileSaved,
                     [this](qulonglong, const QString& path, bool openIt, qulonglong generation) {
                         saves.append({path, openIt, generation});
                     });
    projection->start();
    return *projection;
}

void ConversationSessionTest::close() { projection.reset(); }

// A fresh UUID on each call keeps equal texts apart as separate items. A failed assertion leaves
// only this helper, not the calling test.
void ConversationSessionTest::queueText(const QString& text) {
    ASSERT_EQ(session().conversations().prepareText(QString::fromLatin1(kChatWithBea), QString::fromLatin1(kBeaNumber),
                                                    text, QString(),
                                                    QUuid::createUuid().toString(QUuid::WithoutBraces)),
              kit::SendOutcome::Queued);
}

// Rows without a body add an empty string, so the size of the list is also the number of rows.
QStringList ConversationSessionTest::bodies() const {
    QStringList found;
    for (const QVariantMap& row : last().rows) found.append(row.value(QStringLiteral("body")).toString());
    return found;
}

QStringList ConversationSessionTest::noticeCodes() const {
    QStringList codes;
    for (const RecordedNotice& notice : notices) codes.append(notice.code);
    return codes;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. The file is closed
// when `file` goes out of scope, so its bytes are written out before the caller uses the path.
QString ConversationSessionTest::writeFile(const char* name, const QByteArray& bytes) const {
    const QString path = QString::fromStdString(files.path(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name;
    EXPECT_EQ(file.write(bytes), bytes.size());
    return path;
}

}  // namespace vesk::app::testing
