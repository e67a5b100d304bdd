/*
 * Wraps Qt's network information backend as a ReachabilitySource. loadNetworkInformation() loads
 * the backend, stores its current reachability in an atomic and creates the wrapper; from then on
 * a reachability signal from the backend updates the atomic and is sent on as the wrapper's own
 * signal. networkInformationSource() hands out that one wrapper, or null while no load has
 * succeeded.
 */
#include "kit/network/reachability_source.h"
#include "kit/numbers.h"

#include <QNetworkInformation>

#include <atomic>

namespace vesk::kit {
namespace {

// The last value the backend reported; the only value shared between the GUI thread and the
// session thread.
std::atomic<int> currentReachability{static_cast<int>(numberOf(Reachability::Unknown))};

Reachability reachabilityOf(QNetworkInformation::Reachability value) {
    switch (value) {
    case QNetworkInformation::Reachability::Unknown: return Reachability::Unknown;
    case QNetworkInformation::Reachability::Disconnected: return Reachability::Disconnected;
    case QNetworkInformation::Reachability::Local: return Reachability::Local;
    case QNetworkInformation::Reachability::Site: return Reachability::Site;
    case QNetworkInformation::Reachability::Online: return Reachability::Online;
    }
    // Reached by a value outside the named cases; it becomes Unknown, which monitors ignore.
    return Reachability::Unknown;
}

void storeReachability(QNetworkInformation::Reachability value) {
    currentReachability.store(static_cast<int>(numberOf(reachabilityOf(value))));
}

class NetworkInformationSource final : public ReachabilitySource {
public:
    explicit NetworkInformationSource(QNetworkInformation* information) : information_(information) {
        connect(information_, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability value) {
                    // Stored before the signal goes out, so a receiver that reads
                    // lastReachability() does not see the older value.
                    storeReachability(value);
                    emit reachabilityChanged(reachabilityOf(value));
                });
        connect(information_, &QNetworkInformation::transportMediumChanged, this,
                [this] { emit transportMediumChanged(); });
    }

    bool supportsReachability() const override {
        return information_->supports(QNetworkInformation::Feature::Reachability);
    }
    bool supportsTransportMedium() const override {
        return information_->supports(QNetworkInformation::Feature::TransportMedium);
    }
    Reachability lastReachability() const override {
        // Reads the atomic and not the backend object, which belongs to the GUI thread.
        return static_cast<Reachability>(currentReachability.load());
    }

private:
    QNetworkInformation* information_;
};

NetworkInformationSource* loadedSource = nullptr;

}  // namespace

bool loadNetworkInformation() {
    // After a success a further call changes nothing; after a failure it tries again.
    if (loadedSource) return true;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) return false;
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!information) return false;
    // Fills the atomic before the wrapper exists, because reachabilityChanged reports changes and
    // not the value at load time.
    storeReachability(information->reachability());
    // Lives as long as the backend instance, on its (GUI) thread.
    loadedSource = new NetworkInformationSource(information);
    loadedSource->setParent(information);
    return true;
}

ReachabilitySource* networkInformationSource() { return loadedSource; }

}  // namespace vesk::kit
