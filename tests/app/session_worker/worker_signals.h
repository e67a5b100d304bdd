// WorkerSignals: the test's view of a SessionWorker on its own thread. It is a worker-shaped
// object on the test's thread (a ScriptedWorker, whose slots nobody calls): each of the 21 signals
// of the worker's interface is connected, queued, to the same signal here, where a QSignalSpy
// records it, and the order of arrival across all of them is kept.
//
// The waits consume the snapshots in order: a page wait looks at every snapshot published after
// the one the previous page wait returned on, so a page the worker passes on its way to the next
// still counts, and a page seen by an earlier page wait does not count again. A count wait
// (waitForSnapshots) looks at no page: the snapshot it ends on still counts for the page wait
// after it, which may find the page there at once (a confirmation that publishes Home in the one
// snapshot counted), while the snapshots before it no longer count.
#pragma once

#include "app/session_worker/session_worker.h"
#include "app/support/scripted_worker.h"

#include <QList>
#include <QObject>
#include <QSignalSpy>
#include <QStringList>
#include <QVariantList>

#include <map>
#include <memory>
#include <string>

namespace vesk::app::testing {

class WorkerSignals : public ScriptedWorker {
    Q_OBJECT

public:
    explicit WorkerSignals(SessionWorker& worker);
    ~WorkerSignals() override;

    // The names of the signals received so far, in arrival order.
    const QStringList& order() const { return order_; }
    // The arguments of every emission of `name` received so far.
    const QSignalSpy& spy(const char* name) const;
    int count(const char* name) const { return static_cast<int>(spy(name).count()); }
    QList<AppSnapshot> snapshots() const;
    // What the worker told of the instance lock so far, in order.
    QList<AppModel::InstanceLock> instanceLocks() const;
    // The last snapshot received; the default one before any.
    AppSnapshot lastSnapshot() const;

    // Runs the event loop until `count` snapshots have arrived (false past the deadline); a later
    // page wait looks at the snapshots from the `count`th on.
    bool waitForSnapshots(int count, int deadlineMs);
    // The snapshots so far, one "root/message[b]/cconnection[r]" each (b busy, r reset offered),
    // for failure messages.
    std::string describe() const;
    // Runs the event loop until a snapshot the earlier waits left to look at (above) shows `root`
    // with `message`, not busy (false past the deadline, a failure naming the page and the
    // snapshots looked at).
    bool waitForPage(AppModel::Root root, AppModel::Message message, int deadlineMs);
    // The snapshot the last successful wait returned on; the default one before any.
    AppSnapshot reached() const;

private slots:
    void noted();

private:
    QStringList order_;
    std::map<std::string, std::unique_ptr<QSignalSpy>> spies_;
    // How many snapshots the waits have reached: reached() is the last of them.
    qsizetype reached_ = 0;
    // The index the next page wait looks from: past a page wait's page, at a count wait's end.
    qsizetype lookFrom_ = 0;
};

}  // namespace vesk::app::testing
