// SwappedFrames: counts the frames a window swaps while it lives.
//
// frameSwapped is emitted on the render thread, so every count is a call queued to this object's
// thread. The calls go to a receiver of its own, destroyed before the count: a call still queued
// then is dropped with it. Counting through a connection to the window instead lets a queued call
// arrive after the counter's frame has gone and write into whatever the stack holds there.
#pragma once

#include <QObject>
#include <QQuickWindow>

namespace vesk::app::testing {

class SwappedFrames {
public:
    explicit SwappedFrames(QQuickWindow* window) {
        QObject::connect(window, &QQuickWindow::frameSwapped, &receiver_, [this] { ++count_; });
    }
    SwappedFrames(const SwappedFrames&) = delete;
    SwappedFrames& operator=(const SwappedFrames&) = delete;

    int count() const { return count_; }

private:
    int count_ = 0;
    QObject receiver_;  // after count_: destroyed, with its queued calls, first
};

}  // namespace vesk::app::testing
