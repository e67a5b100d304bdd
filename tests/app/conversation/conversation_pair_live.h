// Two people, A and B, each with a SessionWorker on its own "session" thread and its own data
// folder, signed in against the loopback service (registered and enrolled in the set-up), made
// contacts through the real contact calls, at Home with their one chat listed and open in the
// worker's conversation. Nothing is faked: texts, changes and files travel through the service.
#pragma once

#include "app/session_worker/worker_fixture.h"

#include "platform_test_support.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::app::testing {

struct LiveParty {
    windows_platform::DataDirectoryLayout paths;
    kit::AuthenticatedProfile profile;
    std::unique_ptr<WorkerRun> run;
    QString chat;     // the chat of the two, as this side's list names it
    QString peer;     // the other side's number
    qulonglong selection = 0;
    qulonglong sequence = 0;  // the composer's last sequence

    // Queues a conversation command as the application model does (context commands take the
    // next sequence; the file words pass `sequence` as the request generation).
    void command(const QString& word, const QString& item = {}, const QString& text = {}, qulonglong sequence = 0);
    // The views of this side's open conversation received so far.
    QList<ConversationView> views() const;
    ConversationView last() const;
    // The last view's rows, one "body|state|kind|file|flags" line each, and the notices so far,
    // for failure messages.
    std::string describe() const;
    // Runs the event loop until the last view satisfies `done` (a failure naming `step` past the
    // deadline).
    bool waitForView(const std::function<bool(const ConversationView&)>& done, const std::string& step);
};

// The row whose body is `body` (or, with `fileName`, whose file name is it) in `view`; empty when none.
QVariantMap rowWithBody(const ConversationView& view, const QString& body);
QVariantMap rowWithFile(const ConversationView& view, const QString& fileName);
QString roleOf(const QVariantMap& row, const char* role);
int stateOf(const QVariantMap& row);
// `view` no longer shows the row with `body` as a message: it is gone, or shown removed (revoked or hidden).
bool shownRemoved(const ConversationView& view, const QString& body);
// Waits until `party` shows a row with `body` in `state`.
bool waitForBody(LiveParty& party, const QString& body, int state, const std::string& step);
// The notices `party` received so far, as "code" or "code!" for an error.
QStringList noticesOf(const LiveParty& party);

class ConversationPairLive : public LiveWorkerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    LiveParty alice;
    LiveParty bob;

private:
    windows_platform::testing::PlatformFolder bobBase_;
};

}  // namespace vesk::app::testing
