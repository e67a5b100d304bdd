// A runtime event sink that keeps every event it is given, in order.
#pragma once

#include "ports/runtime_event_sink.h"

#include <mutex>
#include <vector>

namespace vesk::runtime::testing {

class RecordingEventSink final : public RuntimeEventSink {
public:
    void publish(const RuntimeEventRecord& event) noexcept override {
        const std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }

    std::vector<RuntimeEventRecord> events() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<RuntimeEventRecord> events_;
};

}  // namespace vesk::runtime::testing
