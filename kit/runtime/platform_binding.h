// PlatformBinding: the client's answers to the runtime's host callbacks for one profile. It holds
// the data folder's logout layout (not owned), the profile's runtime secret store, the profile
// name and the profile's RuntimeEventHub, and fills the runtime's host tables with callbacks whose
// context is the binding itself.
//
// Contract of every callback: it answers with the host codes of the C header (1 done, 2 missing,
// 3 buffer too small with the length written, 6 failure, 7 invalid argument, 8 conflict) and no
// exception leaves it (6 instead; publish loses the event). Invalid arguments answer 7 before any
// storage is touched. The path, label and owner callbacks work on the binding's own profile; the
// profile text the runtime passes is not read. A secret is never logged, and loaded secret bytes
// are overwritten before their memory is released.
//
// String protocol (databasePath, storageLabel, logoutDirectory, and readSecret's copy step): 7 for
// a missing context or length pointer; 6 for an empty text, length not written; otherwise the byte
// length is written, then 3 when the data pointer is null or the capacity too small, else the bytes
// are copied without a terminating NUL and the answer is 1.
//
// Lifetime: the binding must outlive every runtime handle or logout journal that holds its tables
// (the facade closes its handle before it destroys the binding). Neither copyable nor movable: the
// tables point at it. The binding holds no lock; the secret store serialises itself.
#pragma once

#include "kit/runtime/runtime_event_hub.h"

#include <vesk/runtime.h>

#include <QByteArray>

#include <cstdint>
#include <memory>

namespace vesk::windows_platform {
class LogoutLayout;
class RuntimeSecretStore;
}  // namespace vesk::windows_platform

namespace vesk::kit {

class PlatformBinding {
public:
    ~PlatformBinding();
    PlatformBinding(const PlatformBinding&) = delete;
    PlatformBinding& operator=(const PlatformBinding&) = delete;

    // The host table of an open: profile name, the platform callbacks with the event sink, the
    // logout folder and owner-lock callbacks, and the owner-lock wait.
    VeskRuntimeHostV2 fillHostCallbacks(std::uint32_t ownerLockWaitMs) const noexcept;
    // The smaller table of the logout-journal entries (the same two callbacks).
    VeskRuntimeLogoutHostV1 fillLogoutHostCallbacks() const noexcept;

    windows_platform::LogoutLayout& layout() const noexcept { return *layout_; }
    windows_platform::RuntimeSecretStore& secrets() const noexcept { return *secrets_; }
    const QByteArray& profile() const noexcept { return profile_; }
    RuntimeEventHub& hub() noexcept { return hub_; }

private:
    friend std::unique_ptr<PlatformBinding> makePlatformBinding(windows_platform::LogoutLayout* layout,
                                                                const QByteArray& secretsRoot,
                                                                const QByteArray& profile);
    PlatformBinding(windows_platform::LogoutLayout* layout, QByteArray profile);

    windows_platform::LogoutLayout* layout_;
    std::unique_ptr<windows_platform::RuntimeSecretStore> secrets_;
    QByteArray profile_;
    RuntimeEventHub hub_;
};

// The binding of `profile` (a valid profile name) over `layout`, with the profile's secret store
// under `secretsRoot` (the data folder's "runtime-secrets-v1": an absolute path without a
// trailing '/'); nothing when the name is invalid, the layout is missing or the store cannot open.
std::unique_ptr<PlatformBinding> makePlatformBinding(windows_platform::LogoutLayout* layout,
                                                     const QByteArray& secretsRoot, const QByteArray& profile);

}  // namespace vesk::kit
