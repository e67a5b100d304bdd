#include "app/session_worker/worker_fixture.h"

#include <QUrl>

namespace vesk::app::testing {

constexpr int kStartDeadlineMs = 20000;

Page page(AppModel::Root root, AppModel::Message message) {
    return {numberIn(root), numberIn(message)};
}

std::vector<Page> pagesOf(const QList<AppSnapshot>& snapshots) {
    std::vector<Page> pages;
    for (const AppSnapshot& snapshot : snapshots) pages.emplace_back(snapshot.root, snapshot.message);
    return pages;
}

OpenedFolder::OpenedFolder(const windows_platform::DataDirectoryLayout& paths)
    : directory_(windows_platform::DataDirectory::open(paths, nullptr)),
      store_(windows_platform::AuthRecordStore::open(paths.auth)) {
    EXPECT_TRUE(directory_) << "data folder";
    EXPECT_TRUE(store_) << "sign-in store";
}

kit::AuthenticationEnvironment OpenedFolder::environment(kit::ApiEndpoints* endpoints,
                                                         kit::NetworkClient* client) const {
    return kit::AuthenticationEnvironment{&directory_->logoutLayout(), store_.get(),
                                          directory_->layout().runtimeSecrets, endpoints, client};
}

std::optional<QByteArray> OpenedFolder::stored() const {
    std::vector<std::uint8_t> bytes;
    if (store_->read(bytes) != windows_platform::AuthRecordReadResult::present) return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

kit::ApiEndpoints WorkerTest::unreachableEndpoints() {
    return kit::ApiEndpoints{{QUrl(QStringLiteral("https://127.0.0.1:9/"))}, 0};
}

WorkerInputs WorkerTest::inputs() const {
    WorkerInputs made;
    made.paths = paths_;
    made.endpoints = unreachableEndpoints();
    return made;
}

std::unique_ptr<WorkerRun> WorkerTest::started(WorkerInputs inputs, int pages) {
    auto run = std::make_unique<WorkerRun>(std::move(inputs));
    run->post([](SessionWorker& worker) { worker.start(); });
    EXPECT_TRUE(run->seen().waitForSnapshots(pages, kStartDeadlineMs));
    return run;
}

}  // namespace vesk::app::testing
