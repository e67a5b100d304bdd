// RecordingTray: a tray backend that records what the shell asks of the notification area and lets
// a test play the person's choices. Whether the desktop has a tray host is the test's to say; the
// record is shared so that it outlives the backend the icon owns.
#pragma once

#include "app/shell/tray_backend.h"

#include <QString>

#include <memory>

namespace vesk::app::testing {

struct TrayRecord {
    bool hostAvailable = true;
    // Accepts the icon from this add on (1 = the first); 0 with hostAvailable means at once.
    int acceptFromAdd = 0;
    int adds = 0;
    int removes = 0;
    QString tooltip;
    TrayCallbacks callbacks;
};

class RecordingTray final : public TrayBackend {
public:
    explicit RecordingTray(std::shared_ptr<TrayRecord> record) : record_(std::move(record)) {}
    bool add(const QString& tooltip, const QString&, const QString&) override {
        ++record_->adds;
        record_->tooltip = tooltip;
        return record_->hostAvailable && record_->adds >= record_->acceptFromAdd;
    }
    void remove() override { ++record_->removes; }
    void setCallbacks(TrayCallbacks callbacks) override { record_->callbacks = std::move(callbacks); }

private:
    std::shared_ptr<TrayRecord> record_;
};

inline TrayBackendFactory recordingTray(std::shared_ptr<TrayRecord> record) {
    return [record] { return std::make_unique<RecordingTray>(record); };
}

}  // namespace vesk::app::testing
