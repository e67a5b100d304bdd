// The update checker against the loopback service's signed feed, with the source built from the
// environment exactly as the program builds it: by default the feed describes the client's own
// build and nothing is fetched; with the offer on, the newer build's installer is fetched and
// verified, byte-equal to what the service serves.
#include "kit/coroutine/task.h"
#include "kit/http/http_exchange.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_fixture.h"
#include "kit/updates/updates.h"
#include "runtime/support/temp_database.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <memory>

namespace vesk::kit {
namespace {

constexpr int kLiveUpdateDeadlineMs = 30000;

class UpdateLiveTest : public testing::LiveServiceTest {
protected:
    void TearDown() override {
        updates.reset();
        EXPECT_TRUE(offerUpdate(false));
    }

    Updates& make() {
        const UpdateSourceParse source = updateSourceFromEnvironment();
        EXPECT_TRUE(source.source) << source.error.toStdString();
        downloadPage = source.source ? source.source->downloadPage : QUrl();
        updates = std::make_unique<Updates>(source.source.value_or(UpdateSource{}), 2, directory, client(),
                                            [this](const VerifiedInstaller& installer) {
                                                launched.append(installer.path);
                                                return true;
                                            },
                                            UpdateTimings{});
        QObject::connect(updates.get(), &Updates::changed,
                         [this](const UpdateState& state) { states.append(state); });
        return *updates;
    }

    const vesk::runtime::testing::TempFolder folder;
    const std::string directory = (folder.path() / "updates").string();
    QUrl downloadPage;
    QList<UpdateState> states;
    QList<QString> launched;
    std::unique_ptr<Updates> updates;
};

TEST_F(UpdateLiveTest, ByDefaultTheFeedOffersNothingNewer) {
    make().start();
    ASSERT_TRUE(testing::runUntil([&] { return !states.isEmpty() && !updates->state().asking; },
                                  kLiveUpdateDeadlineMs, "checked"));
    EXPECT_EQ(updates->state(), UpdateState{});
    EXPECT_TRUE(std::none_of(states.begin(), states.end(),
                             [](const UpdateState& s) { return s.kind != UpdateKind::None; }));
    EXPECT_TRUE(QDir(QString::fromStdString(directory)).entryList(QDir::Files).isEmpty());
}

TEST_F(UpdateLiveTest, TheOfferedBuildIsFetchedAndVerified) {
    ASSERT_TRUE(offerUpdate(true));
    make().start();
    EXPECT_TRUE(updates->state().asking);  // the first check runs at once
    ASSERT_TRUE(testing::runUntil([&] { return updates->state().kind == UpdateKind::Ready; }, kLiveUpdateDeadlineMs,
                                  "ready"));

    const auto fetching = std::find_if(states.begin(), states.end(),
                                       [](const UpdateState& s) { return s.kind == UpdateKind::Fetching; });
    ASSERT_NE(fetching, states.end());
    EXPECT_EQ(fetching->received, 0);
    EXPECT_FALSE(updates->state().failed);
    EXPECT_TRUE(launched.isEmpty());

    // The file is byte-equal to what the service serves whole.
    HttpRequest whole;
    whole.url = downloadPage.resolved(QUrl(QStringLiteral("halvo-test-installer.run")));
    whole.accept = "application/octet-stream";
    whole.responseBound = updates->state().size;
    Task<HttpOutcome> exchange = runHttpExchange(client(), whole);
    ASSERT_TRUE(testing::runTask(exchange, kLiveUpdateDeadlineMs, "whole installer"));
    ASSERT_TRUE(exchange.result()->answer);
    QFile file(QString::fromStdString(directory + "/halvo-test-installer.run"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), exchange.result()->answer->body);
}

}  // namespace
}  // namespace vesk::kit
