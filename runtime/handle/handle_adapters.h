// The port adapters a handle owns and hands to its composition, built in this order from the host
// table when open has checked it. Every user of the device identity goes through `identity`, which
// keeps what `identityStore` read (handle/cached_identity.h). They share the handle's crypto context under its context mutex
// (core/context_lock.h); events and protection are present once open has built them.
#pragma once

#include <vesk/runtime.h>

#include "crypto/core.h"
#include "handle/database_file_protection.h"
#include "handle/cached_identity.h"
#include "handle/device_ids.h"
#include "handle/identity.h"
#include "handle/keys.h"
#include "handle/outbox_ids.h"
#include "handle/refusing_ports.h"
#include "handle/runtime_event_c_adapter.h"
#include "handle/secrets.h"

#include <mutex>
#include <optional>
#include <string_view>

namespace vesk::runtime {

struct HandleAdapters {
    HandleAdapters(const VeskRuntimePlatformV1& platform, crypto::CryptoCoreContext* context, std::mutex& contextMutex,
                   std::string_view profileName)
        : identityStore(platform),
          identity(identityStore),
          deviceIds(context, &contextMutex),
          secrets(platform, context, profileName, &contextMutex),
          keys(context, &contextMutex),
          outboxIds(context, &contextMutex) {}

    Identity identityStore;
    CachedIdentity identity;
    DeviceIds deviceIds;
    Secrets secrets;
    Keys keys;
    Http http;
    Transport transport;
    Durable durable;
    OutboxIds outboxIds;
    Completion completion;
    std::optional<RuntimeEventCAdapter> events;
    std::optional<DatabaseFileProtection> protection;
};

}  // namespace vesk::runtime
