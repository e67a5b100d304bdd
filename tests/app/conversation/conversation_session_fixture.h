// An open conversation over a real signed-in session without a network: the people fixture's
// session (the sample profile, its real local runtime, a scripted chat list) lists one chat with
// Bea, allowed, so that the runtime holds its send decision; the session is Connected as far as the
// conversation knows, with no network work behind it. Items are made through the real conversation
// service (outgoing texts and attachments stay pending: nothing delivers them). The projection is
// built as the worker builds it, with what it emits recorded.
#pragma once

#include "app/conversation/conversation_projection.h"
#include "app/peers/peer_session_fixture.h"
#include "app/photos/photo_store.h"

#include "platform_test_support.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vesk::app::testing {

// The chat with Bea (listed and allowed), and a chat no list names (no send decision).
inline constexpr char kChatWithBea[] = "0b0e0a00-0000-4000-8000-00000000000b";
inline constexpr char kUnlistedChat[] = "0b0e0a00-0000-4000-8000-0000000000ff";
inline constexpr char kBeaNumber[] = "1000000002";

struct RecordedNotice {
    QString code;
    bool error = false;
};

struct RecordedSave {
    QString path;
    bool open = false;
    qulonglong requestGeneration = 0;
};

class ConversationSessionTest : public PeerSessionTest {
protected:
    // The chat list is fetched and Ready before the test body runs.
    void SetUp() override;
    void TearDown() override;

    // A projection of `chat` (Bea's unless told) with selection 7, connected to the recorders below
    // and started; its first load has published the first view.
    ConversationProjection& open(const QString& chat = QString::fromLatin1(kChatWithBea),
                                 std::optional<kit::TimelineOrderKey> edge = std::nullopt);
    // Closes the open projection, as the worker does when another chat opens.
    void close();

    // A new outgoing text in Bea's chat, queued through the service (it stays pending).
    void queueText(const QString& text);
    // The newest view; a default one before any.
    ConversationView last() const { return views.isEmpty() ? ConversationView{} : views.last(); }
    // The bodies of the last view's rows, oldest first.
    QStringList bodies() const;
    QStringList noticeCodes() const;

    // A file of `bytes` in the test's own folder; its absolute path.
    QString writeFile(const char* name, const QByteArray& bytes) const;

    std::unique_ptr<PeerProjection> peers;
    std::shared_ptr<PhotoStore> photos = std::make_shared<PhotoStore>();
    std::unique_ptr<ConversationProjection> projection;
    QList<ConversationView> views;
    QList<RecordedNotice> notices;
    QList<RecordedSave> saves;
    int scrolls = 0;
    windows_platform::testing::PlatformFolder files;
};

}  // namespace vesk::app::testing
