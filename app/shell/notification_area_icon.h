// NotificationAreaIcon: the program's icon in the desktop's notification area, with its tooltip,
// its two-entry menu (open, quit) and message balloons, over a TrayBackend.
//
// Contract:
// - `create` always gives an icon; whether it is in the notification area is `isAdded`. When the
//   desktop refuses it (no tray host), adding is tried again every `retryMs`, `maxRetries` times
//   at most; after that the icon stays created but not added, which the shell reads as "no icon
//   in the notification area".
// - Texts are cut to the notification area's field sizes (shell_text.h); an empty balloon text is
//   shown as one space.
// - The callbacks given at creation are queued onto the event loop, never run inside a backend
//   call; an empty callback is skipped. None runs after the icon is destroyed.
// - The desktops served here cannot withdraw a balloon once shown: `withdrawBalloon` does nothing
//   and says so.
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

    bool showBalloon(const QString& title, const QString& text);
    bool withdrawBalloon();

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
