#include "app/session_worker/worker_run.h"

#include "kit/support/event_loop.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk::app::testing {

WorkerRun::WorkerRun(WorkerInputs inputs, bool personPresent)
    : worker_(new SessionWorker(std::move(inputs.paths), std::move(inputs.endpoints), std::move(inputs.trust),
                                std::move(inputs.photos), personPresent, std::move(inputs.updateSource), std::move(inputs.timings))) {
    thread_.setObjectName(QStringLiteral("session"));
    signals_ = std::make_unique<WorkerSignals>(*worker_);
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    anchor_ = new QObject;
    anchor_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, anchor_, &QObject::deleteLater);
    thread_.start();
}

WorkerRun::~WorkerRun() {
    stop();
}

void WorkerRun::post(std::function<void(SessionWorker&)> call) {
    SessionWorker* worker = worker_;
    QMetaObject::invokeMethod(worker_, [call = std::move(call), worker] { call(*worker); }, Qt::QueuedConnection);
}

bool WorkerRun::waitForChatListed(const QString& chat, int deadlineMs) {
    post([](SessionWorker& worker) { worker.refreshPeers(); });
    return kit::testing::runUntil(
        [&] {
            const QSignalSpy& views = seen().spy("chatsChanged");
            if (views.isEmpty()) return false;
            for (const ChatRow& row : views.last().at(0).value<ChatsView>().rows) {
                if (row.conversationId == chat) return true;
            }
            return false;
        },
        deadlineMs, "the chat list shows the chat");
}

void WorkerRun::stop() {
    if (!thread_.isRunning()) return;
    // The worker goes on its thread while the event loop still runs, so the timers and replies its
    // flows release with deleteLater are deleted too (a finished thread runs no deferred deletion
    // posted while it finishes); the second call returns once those deletions have run.
    QMetaObject::invokeMethod(anchor_, [worker = worker_] { delete worker; }, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(anchor_, [] {}, Qt::BlockingQueuedConnection);
    thread_.quit();
    EXPECT_TRUE(thread_.wait(30000)) << "the session thread did not end";
}

}  // namespace vesk::app::testing
