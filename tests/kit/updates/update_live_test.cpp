// The update checker against the loopback service's signed feed, with the source built from the
// environment exactly as the program builds it.
#include "kit/coroutine/task.h"
#include "kit/http/http_exchange.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_service.h"
#include "kit/updates/updates.h"
#include "runtime/support/temp_database.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>

namespace vesk::kit {
namespace {

constexpr int kLiveUpdateDeadlineMs = 30000;

TEST(UpdateLiveTest, TheServicesSignedFeedIsFetchedAndVerified) {
    const testing::LiveService service;
    ASSERT_TRUE(service.started()) << service.error().toStdString();
    const UpdateSourceParse source = updateSourceFromEnvironment();
    ASSERT_TRUE(source.source) << source.error.toStdString();
    NetworkClientCreation created = createNetworkClient();
    ASSERT_TRUE(created.client) << created.error.toStdString();

    const vesk::runtime::testing::TempFolder folder;
    const std::string directory = (folder.path() / "updates").string();
    QList<UpdateState> states;
    QList<QString> launched;
    Updates updates(*source.source, 2, directory, created.client.get(),
                    [&launched](const QString& path) {
                        launched.append(path);
                        return true;
                    },
                    UpdateTimings{});
    QObject::connect(&updates, &Updates::changed, [&states](const UpdateState& state) { states.append(state); });
    updates.start();
    EXPECT_TRUE(updates.state().asking);  // the first check runs at once
    ASSERT_TRUE(testing::runUntil([&] { return updates.state().kind == UpdateKind::Ready; }, kLiveUpdateDeadlineMs,
                                  "ready"));

    const auto fetching = std::find_if(states.begin(), states.end(),
                                       [](const UpdateState& s) { return s.kind == UpdateKind::Fetching; });
    ASSERT_NE(fetching, states.end());
    EXPECT_EQ(fetching->received, 0);
    EXPECT_FALSE(updates.state().failed);
    EXPECT_TRUE(launched.isEmpty());

    // The file is byte-equal to what the service serves whole.
    HttpRequest whole;
    whole.url = source.source->downloadPage.resolved(QUrl(QStringLiteral("halvo-setup-3.exe")));
    whole.accept = "application/octet-stream";
    whole.responseBound = updates.state().size;
    Task<HttpOutcome> exchange = runHttpExchange(created.client.get(), whole);
    ASSERT_TRUE(testing::runTask(exchange, kLiveUpdateDeadlineMs, "whole installer"));
    ASSERT_TRUE(exchange.result()->answer);
    QFile file(QString::fromStdString(directory + "/halvo-setup-3.exe"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), exchange.result()->answer->body);
}

}  // namespace
}  // namespace vesk::kit
