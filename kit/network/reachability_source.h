// ReachabilitySource: where a NetworkPathMonitor takes the platform's reachability from.
//
// Contract: the program's source is the QNetworkInformation backend that main loads on the GUI
// thread (loadNetworkInformation); tests give a scripted source and never load a backend, whose
// answers depend on the machine. A source may live on another thread than its monitors: the
// monitor connects with itself as context, so the signals arrive queued on the monitor's thread,
// and lastReachability() must be safe to call from any thread.
#pragma once

#include <QObject>

#include <cstdint>

namespace vesk::kit {

// Reachability as the platform reports it; the values are those of
// QNetworkInformation::Reachability, which the platform source converts with one function.
enum class Reachability : std::uint32_t {
    Unknown = 0,
    Disconnected = 1,
    Local = 2,
    Site = 3,
    Online = 4,
};

class ReachabilitySource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool supportsReachability() const = 0;
    virtual bool supportsTransportMedium() const = 0;
    // The last reachability the platform reported; Unknown until it reports.
    virtual Reachability lastReachability() const = 0;

signals:
    void reachabilityChanged(vesk::kit::Reachability reachability);
    void transportMediumChanged();
};

// Loads the QNetworkInformation backend chosen by the Reachability feature, once, on the calling
// (GUI) thread. False when no such backend loads; then networkInformationSource() stays null and
// monitors stay silent. Otherwise the source keeps the last reachability in one process-wide
// atomic (sequentially consistent) that monitors on other threads read.
bool loadNetworkInformation();

// The source over the loaded backend, or null before (or without) a successful load.
ReachabilitySource* networkInformationSource();

}  // namespace vesk::kit
