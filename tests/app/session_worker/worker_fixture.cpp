/*
 * Prepares what a session worker test needs before and around a run: a data folder the test opens
 * itself, the worker's inputs, and a started worker. Offline tests take endpoints nobody answers,
 * while live tests take endpoints and trust from the seam reader. For a signed-in start, a live
 * test registers an account, enrols its device through a temporary runtime and leaves the record
 * in the folder. The test must let go of that folder before a worker opens it, since the open
 * folder holds the instance lock.
 */
#include "app/session_worker/worker_fixture.h"

#include "kit/auth/device_enrollment.h"
#include "kit/support/event_loop.h"
#include "kit/support/logout_intent.h"
#include "kit/test_seams.h"

#include <QUrl>

namespace vesk::app::testing {

constexpr int kStartDeadlineMs = 20000;

Page page(AppModel::Root root, AppModel::Message message) {
    return {numberIn(root), numberIn(message)};
}

// Keeps one page per snapshot in publishing order, repeats included, so a test can compare the
// whole sequence.
std::vector<Page> pagesOf(const QList<AppSnapshot>& snapshots) {
    std::vector<Page> pages;
    for (const AppSnapshot& snapshot : snapshots) pages.emplace_back(snapshot.root, snapshot.message);
    return pages;
}

// A failed open is recorded but does not stop the test, and the other methods dereference both
// pointers unchecked, so they need both opens to have succeeded.
OpenedFolder::OpenedFolder(const windows_platform::DataDirectoryLayout& paths)
    : directory_(windows_platform::DataDirectory::open(paths, nullptr)),
      store_(windows_platform::AuthRecordStore::open(paths.auth)) {
    EXPECT_TRUE(directory_) << "data folder";
    EXPECT_TRUE(store_) << "sign-in store";
}

// The result borrows the logout layout and the store by pointer, so this object must outlive it
// and whatever is built on it.
kit::AuthenticationEnvironment OpenedFolder::environment(kit::ApiEndpoints* endpoints,
                                                         kit::NetworkClient* client) const {
    return kit::AuthenticationEnvironment{&directory_->logoutLayout(), store_.get(),
                                          directory_->layout().runtimeSecrets, endpoints, client};
}

std::optional<QByteArray> OpenedFolder::stored() const {
    std::vector<std::uint8_t> bytes;
    // Every result other than `present` becomes nothing, so an empty answer alone does not prove
    // that no record exists.
    if (store_->read(bytes) != windows_platform::AuthRecordReadResult::present) return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

void OpenedFolder::store(const QByteArray& bytes) const {
    EXPECT_TRUE(store_->write(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                              static_cast<std::size_t>(bytes.size())));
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

// A timeout records a failure yet still returns the run, so the caller can go on to inspect it.
std::unique_ptr<WorkerRun> WorkerTest::started(WorkerInputs inputs, int pages) {
    auto run = std::make_unique<WorkerRun>(std::move(inputs));
    run->post([](SessionWorker& worker) { worker.start(); });
    EXPECT_TRUE(run->seen().waitForSnapshots(pages, kStartDeadlineMs));
    return run;
}

// Applies to each task separately: `enrol` may spend 30000 ms on registration and another 30000 ms
// on enrolment, 60000 ms in those two waits.
constexpr int kLiveDeadlineMs = 30000;

WorkerInputs liveWorkerInputs(const windows_platform::DataDirectoryLayout& paths) {
    WorkerInputs made;
    made.paths = paths;
    kit::ServiceSeamsRead read = kit::readServiceSeams(kit::SeamPolicy::Read);
    EXPECT_TRUE(read.seams) << read.error.toStdString();
    // Without seams only `paths` is filled in.
    if (!read.seams) return made;
    made.endpoints = std::move(read.seams->endpoints);
    made.trust = std::move(read.seams->trust);
    return made;
}

WorkerInputs LiveWorkerTest::inputsFromEnvironment(const windows_platform::DataDirectoryLayout* paths) const {
    return liveWorkerInputs(paths ? *paths : paths_);
}

std::optional<kit::AuthenticatedProfile> LiveWorkerTest::registerAccount(kit::Authentication& authentication) {
    kit::Task<kit::CredentialResult> registration = authentication.registerAccount(
        uniqueEmail(), QString::fromLatin1(kLivePassword), QStringLiteral("Leaving"));
    // The result is read only once the task has finished in time.
    if (!kit::testing::runTask(registration, kLiveDeadlineMs, "registration") || !registration.result()->profile) {
        ADD_FAILURE() << "registration";
        return std::nullopt;
    }
    return registration.result()->profile;
}

std::optional<kit::AuthenticatedProfile> LiveWorkerTest::enrol(const kit::AuthenticationEnvironment& environment,
                                                                kit::Authentication& authentication) {
    const std::optional<kit::AuthenticatedProfile> account = registerAccount(authentication);
    if (!account) return std::nullopt;
    kit::RuntimeGeneration generation{};
    const std::unique_ptr<kit::Runtime> runtime =
        kit::testing::openBoundRuntime(environment, account->userId, generation);
    if (!runtime) return std::nullopt;
    EXPECT_EQ(runtime->prepareAccountEnrollment(account->userId, account->userNumber, generation), std::nullopt);
    // Declared before the task, as are the runtime and generation, so they outlive it.
    kit::EnrollmentEnvironment enrolment{runtime.get(), generation, &endpoints(), client(), &authentication};
    kit::Task<kit::EnrollmentResult> enrolled = kit::enrollDevice(enrolment, true);
    EXPECT_TRUE(kit::testing::runTask(enrolled, kLiveDeadlineMs, "enrolment"));
    // The bound device id decides success here; the task's own result is not read.
    if (authentication.deviceId().isEmpty()) {
        ADD_FAILURE() << "no device bound";
        return std::nullopt;
    }
    // This profile was taken at registration, before the device was bound; read the device from
    // `authentication`.
    return account;
}

std::optional<kit::AuthenticatedProfile> LiveWorkerTest::enrolInFolder() {
    // Declared first and so destroyed last: `authentication` goes before the store it points to,
    // and the folder is released on return.
    const OpenedFolder folder(paths_);
    const kit::AuthenticationEnvironment environment = folder.environment(&endpoints(), client());
    kit::Authentication authentication(environment);
    EXPECT_TRUE(authentication.loadSignInRecord());
    return enrol(environment, authentication);
}

}  // namespace vesk::app::testing
