// The shared conversation fixture (conversation_fixture.h) with what the command tests also watch:
// the scrolls to the bottom and the saved files the projection reports, a chat no list names (so
// the runtime holds no send decision for it), and files written into the test's own folder.
#pragma once

#include "app/conversation/conversation_fixture.h"

#include "platform_test_support.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::app::testing {

struct SeenSave {
    QString path;
    bool open = false;
    qulonglong requestGeneration = 0;
};

class ConversationCommandTest : public ConversationSessionTest {
protected:
    static constexpr char kUnlistedChat[] = "5c0f6a3e-2b1d-4c8e-9f00-0000000000ff";

    // The listed chat, opened and started, with scrolls and saved files recorded too.
    ConversationProjection& open(std::optional<kit::TimelineOrderKey> edge = std::nullopt);
    // The unlisted chat the same way.
    ConversationProjection& openUnlisted();

    // The newest view; a default one before any.
    ConversationView last() const { return views.isEmpty() ? ConversationView{} : views.last(); }
    // The bodies of the last view's rows, oldest first.
    QStringList bodies() const;
    QStringList noticeCodes() const;
    // A file of `bytes` in the test's own folder; its absolute path.
    QString writeFile(const char* name, const QByteArray& bytes) const;

    QList<SeenSave> saves;
    int scrolls = 0;
    windows_platform::testing::PlatformFolder files;

private:
    void watch();
};

}  // namespace vesk::app::testing
