// NetworkPathMonitor: tells the network session whether a usable network path exists and when it
// changes.
//
// Contract: start() once, after connecting to the signals. Local, Site and Online are usable,
// Disconnected is not, Unknown is ignored. The first known state is announced by pathKnown only;
// every later change by changed (Lost, Restored, or Switched for a transport medium change while
// usable) and, when usability changed, pathKnown too. Without a source, or one without the
// Reachability feature, start() connects nothing and nothing is ever emitted.
//
// Lives and emits on the session thread; the source's signals arrive queued when it lives on the
// GUI thread. Its connections die with it.
#pragma once

#include "kit/network/reachability_source.h"

#include <QObject>
#include <QPointer>

#include <cstdint>

namespace vesk::kit {

// How the network path changed after its first known state (NetworkPathMonitor::changed).
enum class NetworkPathChange : std::uint32_t {
    Restored = 0,  // the path was unusable and is usable again
    Switched = 1,  // the path stayed usable but its transport medium changed
    Lost = 2,      // the path became unusable
};

class NetworkPathMonitor : public QObject {
    Q_OBJECT

public:
    explicit NetworkPathMonitor(ReachabilitySource* source, QObject* parent = nullptr);

    void start();

signals:
    void pathKnown(bool available);
    void changed(vesk::kit::NetworkPathChange change);

private:
    void onReachabilityChanged(Reachability reachability);
    void onTransportMediumChanged();
    void update(bool available, bool force);

    QPointer<ReachabilitySource> source_;
    bool available_ = false;
    bool known_ = false;
    bool reported_ = false;
};

}  // namespace vesk::kit
