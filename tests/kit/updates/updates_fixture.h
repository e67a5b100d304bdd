// One Updates object against the scripted feed: real files in an owner-only temporary "updates"
// folder, real HTTPS through the kit's exchange with the test CA, timings in milliseconds, and a
// recording launcher that runs nothing: it keeps the path it was given and the bytes it reads
// through the descriptor it was given (what a real start would run), after `beforeLaunch`. Records every published state; TearDown checks that no
// state was published twice in a row.
#pragma once

#include "kit/http/network_client.h"
#include "kit/updates/feed_fixture.h"
#include "kit/updates/updates.h"
#include "runtime/support/temp_database.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include <functional>

#include <memory>
#include <string>

namespace vesk::kit::testing {

class UpdatesTest : public ::testing::Test {
protected:
    static constexpr int kDeadlineMs = 20000;
    static constexpr std::int64_t kCurrentBuild = 2;

    UpdatesTest();
    void TearDown() override;

    // Fast timings: a long interval that outlasts a test unless a case shortens it.
    static UpdateTimings timings(int checkIntervalMs = 600000, int retryIntervalMs = 600000);

    // Makes the checker (replacing one made before: a restart).
    Updates& make(const UpdateTimings& timings = UpdatesTest::timings());

    // The updates folder and files in it.
    std::string updatesPath() const { return updates_; }
    std::string filePath(const QByteArray& name) const { return updates_ + "/" + name.toStdString(); }
    void writeFile(const QByteArray& name, const QByteArray& bytes) const;  // creates the folder
    QByteArray readFile(const QByteArray& name) const;                      // empty when missing
    bool exists(const QByteArray& name) const;

    // Stores the feed's current latest.json as the checker's own manifest.
    void storeManifest() const { writeFile("latest.json", feed.latest); }

    // Runs the loop until the current state satisfies `done`.
    bool waitFor(const std::function<bool(const UpdateState&)>& done, const std::string& step);
    bool waitForKind(UpdateKind kind, const std::string& step);
    // Runs the loop until the running check has ended: not asking, and not a download under way.
    bool settle(const std::string& step);

    TlsFixture tls;
    FeedSigner signer;
    FeedServer feed{tls};
    NetworkClient client;
    QList<UpdateState> states;
    QList<QString> launched;
    QList<QByteArray> launchedBytes;
    std::function<void()> beforeLaunch;  // runs inside the launcher, before it reads
    bool launchAnswer = true;
    std::unique_ptr<Updates> updates;

private:
    vesk::runtime::testing::TempFolder folder_;
    std::string updates_;
};

}  // namespace vesk::kit::testing
