// Whether a store operation answers without the store lock: another thread holds the lock while
// the call runs, so a call that takes it would wait (and the probe gives up after two seconds).
#pragma once

#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace vesk::runtime::testing {

// Runs `call` while another thread holds the store lock; the answer, or nothing when it waited.
template <typename Call>
auto answerWithoutLock(SqliteRuntimeStore& store, Call&& call) -> std::optional<decltype(call())> {
    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        std::lock_guard lock(store.state().storeLock);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    auto answer = std::async(std::launch::async, std::forward<Call>(call));
    const bool answered = answer.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    release.set_value();
    holder.join();
    auto value = answer.get();
    if (!answered) return std::nullopt;
    return value;
}

}  // namespace vesk::runtime::testing
