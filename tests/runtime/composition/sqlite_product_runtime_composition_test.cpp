// The composition root on a real database in a temporary folder, with the handle's adapters over
// in-memory secrets and a scripted protection port.
#include "composition/sqlite_product_runtime_composition.h"
#include "handle/device_ids.h"
#include "handle/identity.h"
#include "handle/keys.h"
#include "handle/outbox_ids.h"
#include "handle/refusing_ports.h"
#include "runtime/support/memory_secret_host.h"
#include "runtime/support/memory_secure_key_storage.h"
#include "runtime/support/recording_event_sink.h"
#include "runtime/support/temp_database.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace vesk::runtime {
namespace {

using testing::MemorySecretHost;
using testing::MemorySecureKeyStorage;
using testing::RecordingEventSink;
using testing::TempFolder;

// Checks opening the composition, the refusals on the way, the comparison of storage identities
// and the shutdown. Each open gets raw pointers into an Adapters object, which has to outlive the
// composition. The scripted protection counts its calls, so a test can tell how far an open got
// before it failed. The shutdown test parks one thread inside the id generator, starts the
// destruction on another, and reads the generator's flags under its mutex to prove which finished
// first.
class ScriptedProtection final : public RuntimeDatabaseFileProtectionPort {
public:
    RuntimeDatabaseFileProtectionResult prepare(std::string_view) override { return answer(prepareFails, "prepare"); }
    RuntimeDatabaseFileProtectionResult apply(std::string_view) override { return answer(applyFails, "apply"); }

    bool prepareFails = false;
    bool applyFails = false;
    // Counts prepare and apply together: 0 means protection was never reached, 1 that the open
    // stopped at prepare, 2 that both ran.
    int calls = 0;

private:
    RuntimeDatabaseFileProtectionResult answer(bool fails, std::string_view) {
        ++calls;
        RuntimeDatabaseFileProtectionResult result;
        result.status = fails ? RuntimeDatabaseFileProtectionStatus::failed : RuntimeDatabaseFileProtectionStatus::done;
        return result;
    }
};

// Ids that can hold a caller inside generate() until released.
class GatedDeviceIds final : public DeviceIdGeneratorPort {
public:
    // Passes straight through while open is true. With the gate closed it reports the caller as
    // inside and sleeps, giving up the mutex so that the test can set open.
    std::optional<std::string> generate() override {
        std::unique_lock lock(mutex);
        inside = true;
        changed.notify_all();
        // The predicate covers a gate that is already open as well as spurious wakeups.
        changed.wait(lock, [this] { return open; });
        left = true;  // the caller's lease ends only after this
        return std::string("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
    }
    std::mutex mutex;
    // Serves both directions, the caller's arrival and the gate's release, hence notify_all.
    std::condition_variable changed;
    bool inside = false;
    bool open = true;
    bool left = false;
};

// Members are built in declaration order: identity needs secretHost, and keys and outboxIds need
// crypto, so those must stay above them.
struct Adapters {
    CryptoCoreHandle crypto;
    MemorySecretHost secretHost;
    Identity identity{secretHost.platform()};
    GatedDeviceIds deviceIds;
    MemorySecureKeyStorage secrets;
    Keys keys{crypto.context()};
    Http http;
    Transport transport;
    Durable durable;
    RecordingEventSink events;
    OutboxIds outboxIds{crypto.context()};
    ScriptedProtection protection;

    RuntimeCompositionPorts ports() {
        // Filled by position, so the order must match the fields of RuntimeCompositionPorts. The
        // pointers hold only while this object stays alive and in place.
        return {&identity, &deviceIds, &secrets, &keys, &http, &transport, &durable, &events, &outboxIds, &protection};
    }
};

TEST(Composition, OpenFailuresTable) {
    struct Case {
        const char* name;
        std::string profile;
        bool prepareFails;
        bool applyFails;
        CompositionOpenCode code;
        std::string reason;
        int protectionCalls;
    };
    // The call counts fix the order of the steps: the profile is checked before any protection,
    // and apply runs only after prepare has succeeded.
    const Case cases[] = {
        {"an empty profile", "", false, false, CompositionOpenCode::profileScopeMissing,
         "runtime_profile_scope_missing", 0},
        {"prepare fails", "profile-a", true, false, CompositionOpenCode::protectionFailed,
         "runtime_database_protection_prepare_failed", 1},
        {"apply fails", "profile-a", false, true, CompositionOpenCode::protectionFailed,
         "runtime_database_protection_apply_failed", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        Adapters adapters;
        adapters.protection.prepareFails = c.prepareFails;
        adapters.protection.applyFails = c.applyFails;
        const std::string path = folder.databaseFile().string();
        CompositionOpenAnswer answer = SqliteProductRuntimeComposition::open({path, c.profile}, adapters.ports(), 1);
        EXPECT_EQ(answer.code, c.code);
        EXPECT_EQ(answer.reason, c.reason);
        EXPECT_EQ(answer.composition, nullptr);
        EXPECT_EQ(adapters.protection.calls, c.protectionCalls);
        // The store was closed again: its write-ahead files go with the last connection.
        EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
        EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
    }
    TempFolder folder;
    Adapters adapters;
    // The NUL is added as a counted string because appending a "\0" literal would add nothing.
    // Read as a C string, this path would end at the NUL and name the plain database file, which
    // is why the test checks that no such file appeared.
    const std::string withNul = folder.databaseFile().string() + std::string(1, '\0') + "x";
    const CompositionOpenAnswer nul = SqliteProductRuntimeComposition::open({withNul, "profile-a"}, adapters.ports(), 1);
    EXPECT_EQ(nul.code, CompositionOpenCode::storeOpenFailed);
    EXPECT_EQ(adapters.protection.calls, 0);
    EXPECT_FALSE(std::filesystem::exists(folder.databaseFile()));
}

TEST(Composition, StorageIdentityHandshakeRule) {
    const int store = 0;
    // Holds the same value as store but has its own address, so only a comparison of addresses
    // tells them apart.
    const int other = 0;
    const void* same[] = {&store, &store, &store};
    const void* oneOther[] = {&store, &other, &store};
    const void* oneNull[] = {&store, nullptr};
    EXPECT_TRUE(storageIdentitiesAgree(&store, same));
    EXPECT_FALSE(storageIdentitiesAgree(&store, oneOther));
    EXPECT_FALSE(storageIdentitiesAgree(&store, oneNull));
    // A missing identity of one's own is refused even when there is nothing to compare it with.
    EXPECT_FALSE(storageIdentitiesAgree(nullptr, {}));
}

TEST(Composition, OpensAndDestructionWaitsForALeasedOperation) {
    TempFolder folder;
    Adapters adapters;
    CompositionOpenAnswer answer =
        SqliteProductRuntimeComposition::open({folder.databaseFile().string(), "profile-a"}, adapters.ports(), 1);
    ASSERT_EQ(answer.code, CompositionOpenCode::opened) << answer.reason;
    std::unique_ptr<SqliteProductRuntimeComposition> composition = std::move(answer.composition);
    EXPECT_FALSE(composition->deviceEnrollmentCompleted("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"));
    // Fetched before the destruction because it is used again after the composition is gone.
    const std::unique_ptr<RuntimeLifecycleCommandPort> commands = composition->lifecycleCommands();
    const RuntimeOpenAnswer generation = commands->openGeneration();
    ASSERT_TRUE(generation.hasGeneration);

    // Written without the mutex, which is fine only because the operation thread does not exist
    // yet.
    adapters.deviceIds.open = false;
    std::atomic<bool> operationDone{false};
    DeviceIdentityResolution resolution;
    std::thread operation([&] {
        resolution = composition->accountFacade().ensureDeviceIdentity(ClientKind::kWindows, "user-1",
                                                                        generation.generation);
        operationDone = true;
    });
    {
        std::unique_lock lock(adapters.deviceIds.mutex);
        // Destruction may start only once the operation is known to be inside the generator;
        // otherwise it could finish before any lease was taken.
        adapters.deviceIds.changed.wait(lock, [&] { return adapters.deviceIds.inside; });
    }
    std::atomic<bool> destroyed{false};
    bool operationDoneFirst = false;
    std::thread destroyer([&] {
        composition.reset();
        const std::lock_guard lock(adapters.deviceIds.mutex);
        // Reads left, which is set before the lease ends. A flag set after the call has returned
        // could lose the race against this thread.
        operationDoneFirst = adapters.deviceIds.left;
        destroyed = true;
    });
    // Gives a destruction that does not wait the time to show itself. One that does wait cannot
    // fail here, however slowly the threads run.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed.load());
    {
        // Changed under the mutex so the waiting caller cannot miss it between testing the
        // predicate and falling asleep.
        const std::lock_guard lock(adapters.deviceIds.mutex);
        adapters.deviceIds.open = true;
    }
    adapters.deviceIds.changed.notify_all();
    // Both threads are joined before the plain variables they wrote are read.
    operation.join();
    destroyer.join();
    EXPECT_TRUE(operationDoneFirst);
    EXPECT_EQ(resolution.status, DeviceIdentityResolutionStatus::created);
    EXPECT_EQ(commands->openGeneration().code, RuntimeOpenCode::closed) << "the commands outlive the composition";
}

}  // namespace
}  // namespace vesk::runtime
