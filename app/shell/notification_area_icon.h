// NotificationAreaIcon: the program's icon in the desktop's notification area, with its tooltip
// and its two-entry menu (open, quit), over a TrayBackend. Message alerts are not the icon's:
// they are desktop notifications (desktop_notifications.h), shown with or without a tray.
//
// Contract:
// - `create` always gives an icon; whether it is in the notification area is `isAdded`. When the
//   desktop refuses it (no tray host yet: autostarted programs often start before the panel),
//   adding is tried again every `retryMs`, `maxRetries` times at most; when the last retry fails
//   too, `retriesEnded` is emitted once and the icon stays created but not added, which the shell
//   reads as "no icon in the notification area".
// - The tooltip is cut to the notification area's field size (shell_text.h).
// - The callbacks given at creation are queued onto the event loop, never run inside a backend
//   call; an empty callback is skipped. None runs after the icon is destroyed.
// - Destruction takes the icon out of the notification area.
//
// GUI thread only.
#pragma once

#include "app/shell/tray_backend.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace vesk::app {

class NotificationAreaIcon : public QObject {
    Q_OBJECT

public:
    struct Texts {
        QString tooltip;
        QString open;
        QString quit;
    };
    struct Retries {
        int retryMs = 2000;
        int maxRetries = 30;
    };

    static std::unique_ptr<NotificationAreaIcon> create(std::unique_ptr<TrayBackend> backend, Texts texts,
                                                        TrayCallbacks callbacks, Retries retries);
    ~NotificationAreaIcon() override;

    // Puts the icon in the notification area (or refreshes it); on refusal schedules a retry while
    // retries remain.
    void add();
    bool isAdded() const { return added_; }
    // Failed attempts since the last success.
    int retries() const { return retries_; }

signals:
    void retriesEnded();

private:
    NotificationAreaIcon(std::unique_ptr<TrayBackend> backend, Texts texts, Retries retries);
    void retry();

    std::unique_ptr<TrayBackend> backend_;
    Texts texts_;
    Retries limits_;
    QTimer retryTimer_;
    bool added_ = false;
    int retries_ = 0;
};

}  // namespace vesk::app
