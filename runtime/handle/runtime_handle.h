// The object behind every handle pointer of the C interface: one open runtime of one profile.
//
// Members, in construction order; they are destroyed in reverse: the lifecycle commands, the
// composition (which closes the database), the texts, the owner lock (so the database is closed
// before the lock file is unlocked), the adapters, and last the crypto context they share.
//
// Locks, in the order one call takes them: callMutex only for the slot bookkeeping; then
// identityMutex (bind, the enrolment load and completion entries, inbound recovery) or
// attachmentMutex (the attachment and media cache entries); then the composition's lease and the
// store's lock; the crypto context's mutex (crypto.contextMutex()) is the innermost, held by an
// adapter for one call into the shared crypto context.
// Invariants: activeCalls counts the entries holding a slot and is only touched under callMutex;
// closing goes from false to true once and never back. The lifecycle commands outlive every slot:
// they are released only after a close has drained the slots.
#pragma once

#include <vesk/runtime.h>

#include "composition/sqlite_product_runtime_composition.h"
#include "crypto_engine/crypto_core_handle.h"
#include "handle/handle_adapters.h"
#include "ports/local_profile_files_port.h"
#include "ports/runtime_lifecycle_port.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct VeskRuntimeHandle {
    // The crypto context the adapters share under its mutex; not valid when the core could not
    // make one.
    vesk::runtime::CryptoCoreHandle crypto;
    // Present once open has checked the host table.
    std::unique_ptr<vesk::runtime::HandleAdapters> adapters;
    std::unique_ptr<vesk::runtime::ProfileOwnership> ownerLock;
    std::string journalPath;  // the logout folder and "/logout.sqlite3"
    std::string profileName;
    std::unique_ptr<vesk::runtime::SqliteProductRuntimeComposition> composition;
    // The commands of the composition's lifecycle; null until open has made them.
    std::unique_ptr<vesk::runtime::RuntimeLifecycleCommandPort> lifecycleCommands;

    std::mutex identityMutex;
    std::mutex attachmentMutex;

    std::mutex callMutex;
    std::condition_variable callsDrained;
    bool closing = false;
    std::uint64_t activeCalls = 0;
};

// What open_with_options hands out: an open handle, the generation it opened and bound, and the
// two ids of the logout intent it was opened for.
struct VeskRuntimeProfileRuntime {
    VeskRuntimeHandle* handle = nullptr;  // owned; closed and freed by destroy
    std::uint64_t generation = 0;
    std::string userId;
    std::string logoutId;
};
