/*
 * Mirrors the worker interface's signals onto an object living on the test's thread and lets a
 * test wait on what arrives. The constructor wires every signal through the event loop into a spy
 * and an arrival log; the accessors decode the spies afresh on each call. Both waits run the event
 * loop and, on success only, move two shared positions forward: how many snapshots have been
 * reached, and where the next page wait starts looking.
 */
#include "app/session_worker/worker_signals.h"

#include "kit/support/event_loop.h"

#include <QMetaMethod>

#include <algorithm>

#include <gtest/gtest.h>

namespace vesk::app::testing {

WorkerSignals::WorkerSignals(SessionWorker& worker) : ScriptedWorker(std::make_shared<ScriptedWorkerLog>()) {
    // The signals are the interface's own methods: the session worker declares none of its own.
    const QMetaObject& seam = WorkerInterface::staticMetaObject;
    const QMetaMethod noted = staticMetaObject.method(staticMetaObject.indexOfSlot("noted()"));
    int connected = 0;
    // Starting at the offset leaves out the methods inherited from the base meta-object, such as
    // QObject's own destroyed signal.
    for (int index = seam.methodOffset(); index < seam.methodCount(); ++index) {
        const QMetaMethod signal = seam.method(index);
        if (signal.methodType() != QMetaMethod::Signal) continue;
        // Queued, so the worker's emission is replayed here by this thread's event loop; nothing
        // arrives until that loop runs.
        EXPECT_TRUE(connect(&worker, signal, this, signal, Qt::QueuedConnection)) << signal.name().constData();
        connect(this, signal, this, noted);
        // Keyed by bare name, so two overloads would share one entry. The "2" is the prefix the
        // SIGNAL macro puts before a signature, which this QSignalSpy constructor expects.
        spies_[signal.name().toStdString()] =
            std::make_unique<QSignalSpy>(this, ("2" + signal.methodSignature()).constData());
        ++connected;
    }
    EXPECT_EQ(connected, 21);
}

WorkerSignals::~WorkerSignals() = default;

void WorkerSignals::noted() {
    // The sender's signal index is valid only while a signal is invoking this slot, so a direct
    // call could not name anything.
    order_ << QString::fromLatin1(metaObject()->method(senderSignalIndex()).name());
}

const QSignalSpy& WorkerSignals::spy(const char* name) const {
    return *spies_.at(name);
}

QList<AppSnapshot> WorkerSignals::snapshots() const {
    QList<AppSnapshot> all;
    for (const QVariantList& arguments : spy("snapshotChanged")) all << arguments.at(0).value<AppSnapshot>();
    return all;
}

QList<AppModel::InstanceLock> WorkerSignals::instanceLocks() const {
    QList<AppModel::InstanceLock> all;
    for (const QVariantList& arguments : spy("instanceLockChanged")) {
        all << arguments.at(0).value<AppModel::InstanceLock>();
    }
    return all;
}

AppSnapshot WorkerSignals::lastSnapshot() const {
    const QList<AppSnapshot> all = snapshots();
    return all.isEmpty() ? AppSnapshot{} : all.last();
}

bool WorkerSignals::waitForSnapshots(int count, int deadlineMs) {
    const bool reached = kit::testing::runUntil(
        [this, count] { return this->count("snapshotChanged") >= count; }, deadlineMs, "snapshots");
    if (reached) {
        // Taking the maximum keeps a repeated or smaller count from moving back. Waiting for 4
        // leaves index 3 to look at; once a page wait has returned on index 3, waiting for 4 again
        // keeps the start at 4.
        reached_ = std::max<qsizetype>(reached_, count);
        lookFrom_ = std::max<qsizetype>(lookFrom_, count - 1);
    }
    return reached;
}

AppSnapshot WorkerSignals::reached() const {
    const QList<AppSnapshot> all = snapshots();
    return reached_ == 0 ? AppSnapshot{} : all.at(reached_ - 1);
}

std::string WorkerSignals::describe() const {
    std::string text;
    for (const AppSnapshot& s : snapshots()) {
        text += std::to_string(s.root) + "/" + std::to_string(s.message) + (s.busy ? "b" : "") + "/c" +
                std::to_string(s.connection) + (s.resetOffered ? "r" : "") + " ";
    }
    return text;
}

bool WorkerSignals::waitForPage(AppModel::Root root, AppModel::Message message, int deadlineMs) {
    const std::string step = "page " + std::to_string(numberIn(root)) + "/" + std::to_string(numberIn(message));
    const auto matches = [root, message](const AppSnapshot& s) { return s.is(root) && s.says(message) && !s.busy; };
    // Kept outside the predicate so each poll resumes where the last one stopped. A match returns
    // before the increment, leaving this at the matching index.
    qsizetype looked = lookFrom_;
    const bool reached = kit::testing::runUntil(
        [&] {
            const QSignalSpy& published = spy("snapshotChanged");
            for (; looked < published.count(); ++looked) {
                if (matches(published.at(looked).at(0).value<AppSnapshot>())) return true;
            }
            return false;
        },
        deadlineMs, step);
    if (reached) {
        reached_ = looked + 1;
        lookFrom_ = looked + 1;
    } else {
        // Name the pages the worker did publish, so a miss says which road it took instead.
        const AppSnapshot last = lastSnapshot();
        ADD_FAILURE() << "last page " << last.root << "/" << last.message << (last.busy ? " busy" : "")
                      << ", connection " << last.connection << "; snapshots: " << describe();
    }
    return reached;
}

}  // namespace vesk::app::testing
