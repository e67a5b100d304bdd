/*
 * Turns a source's reachability and transport medium signals into announcements about the path.
 * start() and both slots feed update(), which keeps the state, drops repeats and decides what to
 * emit. The flags it sets have no lock, so the calls must come on the monitor's own thread.
 */
#include "kit/network/network_path_monitor.h"

namespace vesk::kit {

NetworkPathMonitor::NetworkPathMonitor(ReachabilitySource* source, QObject* parent)
    : QObject(parent), source_(source) {}

void NetworkPathMonitor::start() {
    if (!source_ || !source_->supportsReachability()) return;
    connect(source_, &ReachabilitySource::reachabilityChanged, this, &NetworkPathMonitor::onReachabilityChanged);
    if (source_->supportsTransportMedium()) {
        connect(source_, &ReachabilitySource::transportMediumChanged, this, &NetworkPathMonitor::onTransportMediumChanged);
    }
    const Reachability last = source_->lastReachability();
    // Read after connecting, so a change between the two steps is not lost; if it arrives twice,
    // update() drops the repeat.
    if (last != Reachability::Unknown) update(last != Reachability::Disconnected, false);
}

void NetworkPathMonitor::onReachabilityChanged(Reachability reachability) {
    if (reachability == Reachability::Unknown) return;
    update(reachability != Reachability::Disconnected, false);
}

void NetworkPathMonitor::onTransportMediumChanged() {
    if (known_ && available_) update(true, true);
}

void NetworkPathMonitor::update(bool available, bool force) {
    if (known_ && available_ == available && !force) return;
    const bool wasKnown = known_;
    const bool wasAvailable = available_;
    available_ = available;
    known_ = true;
    if (!wasKnown || wasAvailable != available) emit pathKnown(available);
    // Disconnected followed by Online gives pathKnown(false), then pathKnown(true) and
    // changed(Restored).
    if (!reported_) {
        reported_ = true;
        return;
    }
    if (!available) {
        emit changed(NetworkPathChange::Lost);
    } else if (!wasAvailable) {
        emit changed(NetworkPathChange::Restored);
    } else {
        emit changed(NetworkPathChange::Switched);
    }
}

}  // namespace vesk::kit
