// The fixture of the session worker's tests: a data folder layout in a temporary base folder, the
// data protection key in a temporary XDG_CONFIG_HOME, and helpers that prepare the folder before
// a worker opens it (a stored sign-in record, pending logouts) and read the pages it published.
#pragma once

#include "app/session_worker/session_worker.h"
#include "app/session_worker/worker_run.h"

#include "kit/auth/authenticated_profile.h"
#include "kit/auth/authentication.h"
#include "kit/auth/authentication_environment.h"
#include "kit/http/api_endpoints.h"
#include "kit/support/live_fixture.h"

#include "platform_test_support.h"
#include "windows/auth_record_store.h"
#include "windows/data_directory.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace vesk::app::testing {

// A page as (root, message) numbers.
using Page = std::pair<int, int>;
Page page(AppModel::Root root, AppModel::Message message = AppModel::Message::None);
std::vector<Page> pagesOf(const QList<AppSnapshot>& snapshots);

// The data folder opened by the test itself, for preparing it; everything is released (the
// instance lock included) when the object ends.
class OpenedFolder {
public:
    explicit OpenedFolder(const windows_platform::DataDirectoryLayout& paths);

    windows_platform::AuthRecordStore& store() const { return *store_; }
    windows_platform::LogoutLayout& logoutLayout() const { return directory_->logoutLayout(); }
    kit::AuthenticationEnvironment environment(kit::ApiEndpoints* endpoints = nullptr,
                                               kit::NetworkClient* client = nullptr) const;
    // The stored record's bytes, or nothing when none can be read.
    std::optional<QByteArray> stored() const;
    // Stores `bytes` as the sign-in record (a gtest failure when it cannot).
    void store(const QByteArray& bytes) const;

private:
    std::unique_ptr<windows_platform::DataDirectory> directory_;
    std::unique_ptr<windows_platform::AuthRecordStore> store_;
};

class WorkerTest : public ::testing::Test {
protected:
    // Endpoints of a port where nothing listens: a restore without pending logouts never calls it.
    static kit::ApiEndpoints unreachableEndpoints();

    WorkerInputs inputs() const;
    // Starts a run, queues `start` and waits for `pages` snapshots.
    std::unique_ptr<WorkerRun> started(WorkerInputs inputs, int pages);

    windows_platform::testing::ProtectionKeyHome home_;
    windows_platform::testing::PlatformFolder base_;
    windows_platform::DataDirectoryLayout paths_ = windows_platform::layoutInBase(base_.root());
};

// Inputs for a worker on `paths` against the service the seam variables name (the loopback one in
// the live tests), read through the seam reader the program calls.
WorkerInputs liveWorkerInputs(const windows_platform::DataDirectoryLayout& paths);

// The worker against the loopback service, its endpoints and certificate authorities read through
// the seam reader the program calls.
class LiveWorkerTest : public kit::testing::LiveServiceTest {
protected:
    // The service is shared by the tests of a process: answers a test injected go with it.
    void TearDown() override { EXPECT_TRUE(clearTrafficKnobs()); }

    // Inputs for a worker on `paths` (the fixture's folder unless told).
    WorkerInputs inputsFromEnvironment(const windows_platform::DataDirectoryLayout* paths = nullptr) const;

    // Registers an account through `authentication`, which then holds its profile without a
    // device. Nothing (and a gtest failure) when the service refuses.
    std::optional<kit::AuthenticatedProfile> registerAccount(kit::Authentication& authentication);
    // Registers an account and enrols its device in the runtime of `environment`'s folder, which
    // is closed again; the stored record then holds the signed-in profile with its bound device.
    std::optional<kit::AuthenticatedProfile> enrol(const kit::AuthenticationEnvironment& environment,
                                                   kit::Authentication& authentication);
    // The same in the fixture's own folder, opened and released again.
    std::optional<kit::AuthenticatedProfile> enrolInFolder();

    windows_platform::testing::ProtectionKeyHome home_;
    windows_platform::testing::PlatformFolder base_;
    windows_platform::DataDirectoryLayout paths_ = windows_platform::layoutInBase(base_.root());
};

// The password every account of these tests registers with.
inline constexpr char kLivePassword[] = "live password 1";

}  // namespace vesk::app::testing
