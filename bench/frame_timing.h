// Frames of a Qt Quick window timed on the GUI thread, for the scrolling benchmarks. They run
// under the basic render loop, so that a frame is swapped on this thread and its time is what
// this thread spent on it (polish, delegate creation, sync, render).
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace vesk::bench {

inline constexpr int kFrameDeadlineMs = 5000;

// Runs the event loop until `done`; false once `deadlineMs` passed first.
inline bool waitUntil(const std::function<bool()>& done, int deadlineMs = kFrameDeadlineMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > deadlineMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the loop until the window swapped its next frame; false after the deadline.
inline bool nextFrame(QQuickWindow* window) {
    QEventLoop loop;
    bool swapped = false;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
        swapped = true;
        loop.quit();
    });
    QTimer::singleShot(kFrameDeadlineMs, &loop, &QEventLoop::quit);
    window->update();
    loop.exec();
    QObject::disconnect(connection);
    return swapped;
}

// The value at `share` (0..1) of the sorted values, nearest rank; 0 for none.
inline double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

}  // namespace vesk::bench
