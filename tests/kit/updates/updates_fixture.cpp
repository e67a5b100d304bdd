/*
 * Each make() call connects a new checker to the feed, the signer's public key and the shared
 * client. Its changed signal fills `states`, which TearDown compares pair by pair, while the
 * launch callback fills `launched` and `launchedBytes`. The wait helpers read updates->state() on
 * each pass of the loop, so make() has to run before them.
 */
#include "kit/updates/updates_fixture.h"

#include "kit/support/event_loop.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace vesk::kit::testing {

UpdatesTest::UpdatesTest()
    : client(KitTimings{}, tls.trust()),
      updates_((folder_.path() / "updates").string()) {}

void UpdatesTest::TearDown() {
    // make() does not clear the list, so the last state of a replaced checker is also compared
    // with the first one of its successor.
    for (qsizetype i = 1; i < states.size(); ++i) EXPECT_FALSE(states[i] == states[i - 1]) << "state " << i << " repeated";
    // Ends the checker while the temporary folder and the members its callbacks write to still
    // exist.
    updates.reset();
}

UpdateTimings UpdatesTest::timings(int checkIntervalMs, int retryIntervalMs) {
    UpdateTimings t;
    t.checkIntervalMs = checkIntervalMs;
    t.retryIntervalMs = retryIntervalMs;
    t.appendRetryMs = 5;
    t.budgetGraceMs = 20;
    return t;
}

Updates& UpdatesTest::make(const UpdateTimings& t) {
    // Without this the new checker would be constructed while the old one still runs on the same
    // folder.
    updates.reset();
    updates = std::make_unique<Updates>(
        UpdateSource{feed.downloadPage(), signer.publicKey()}, kCurrentBuild, updates_, &client,
        [this](const VerifiedInstaller& installer) {
            if (beforeLaunch) beforeLaunch();
            launched.append(installer.path);
            QByteArray bytes;
            char piece[65536];
            for (off_t offset = 0;;) {
                // Reading at an explicit offset leaves the descriptor's own position where it was.
                const ssize_t got = ::pread(installer.descriptor, piece, sizeof piece, offset);
                // End of file and a read error both end the loop, so a failed read shows up as
                // short bytes.
                if (got <= 0) break;
                bytes.append(piece, got);
                offset += got;
            }
            launchedBytes.append(bytes);
            return launchAnswer;
        },
        t);
    QObject::connect(updates.get(), &Updates::changed, [this](const UpdateState& state) { states.append(state); });
    return *updates;
}

void UpdatesTest::writeFile(const QByteArray& name, const QByteArray& bytes) const {
    ::mkdir(updates_.c_str(), 0700);
    QFile file(QString::fromStdString(filePath(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray UpdatesTest::readFile(const QByteArray& name) const {
    QFile file(QString::fromStdString(filePath(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool UpdatesTest::exists(const QByteArray& name) const { return QFile::exists(QString::fromStdString(filePath(name))); }

bool UpdatesTest::waitFor(const std::function<bool(const UpdateState&)>& done, const std::string& step) {
    return runUntil([&] { return done(updates->state()); }, kDeadlineMs, step);
}

bool UpdatesTest::waitForKind(UpdateKind kind, const std::string& step) {
    return waitFor([kind](const UpdateState& s) { return s.kind == kind && !s.asking; }, step);
}

bool UpdatesTest::settle(const std::string& step) {
    // A failed download keeps the kind Fetching, so `failed` has to count as an end too.
    return waitFor([](const UpdateState& s) { return !s.asking && (s.kind != UpdateKind::Fetching || s.failed); },
                   step);
}

}  // namespace vesk::kit::testing
