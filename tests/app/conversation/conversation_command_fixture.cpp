/*
 * Opens a conversation projection for command tests and records what it emits, so that tests can
 * check the effects afterwards. Both ways of opening end up in watch(), which counts scroll
 * requests and collects saved files; views and notices gather in lists that the helpers reduce to
 * message bodies and notice codes.
 */
#include "app/conversation/conversation_command_fixture.h"

#include <QFile>

namespace vesk::app::testing {

ConversationProjection& ConversationCommandTest::open(std::optional<kit::TimelineOrderKey> edge) {
    ConversationProjection& opened = ConversationSessionTest::open(std::move(edge));
    watch();
    return opened;
}

// Builds the projection directly for a chat the lists do not contain, so it must connect the view
// and notice signals itself.
ConversationProjection& ConversationCommandTest::openUnlisted() {
    projection = std::make_unique<ConversationProjection>(session(), *peers, kSelection,
                                                          QString::fromLatin1(kUnlistedChat), QStringLiteral("Nobody"),
                                                          QString(), std::nullopt, photoStore, timings);
    QObject::connect(projection.get(), &ConversationProjection::changed,
                     [this](const ConversationView& view) { views.append(view); });
    QObject::connect(projection.get(), &ConversationProjection::notice,
                     [this](qulonglong, const QString& code, bool error) { notices.append(SeenNotice{code, error}); });
    // Connected before start(), so signals emitted while starting are recorded too.
    watch();
    projection->start();
    return *projection;
}

// Must run once for each new projection, because the connections end with the object that emits.
void ConversationCommandTest::watch() {
    QObject::connect(projection.get(), &ConversationProjection::scrollToBottom, [this](qulonglong) { ++scrolls; });
    QObject::connect(projection.get(), &ConversationProjection::fileSaved,
                     [this](qulonglong, const QString& path, bool openIt, qulonglong generation) {
                         saves.append(SeenSave{path, openIt, generation});
                     });
}

QStringList ConversationCommandTest::bodies() const {
    QStringList found;
    for (const QVariantMap& row : last().rows) found.append(row.value(QStringLiteral("body")).toString());
    return found;
}

QStringList ConversationCommandTest::noticeCodes() const {
    QStringList codes;
    for (const SeenNotice& notice : notices) codes.append(notice.code);
    return codes;
}

// Truncates an existing file, so a name can be reused with new contents.
QString ConversationCommandTest::writeFile(const char* name, const QByteArray& bytes) const {
    const QString path = QString::fromStdString(files.path(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name;
    EXPECT_EQ(file.write(bytes), bytes.size());
    return path;
}

}  // namespace vesk::app::testing
