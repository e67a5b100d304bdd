// A reachability source the test drives (no QNetworkInformation backend is ever loaded in tests):
// it reports what the test says, when the test says it.
#pragma once

#include "kit/network/reachability_source.h"

namespace vesk::kit::testing {

class ScriptedReachability final : public ReachabilitySource {
public:
    explicit ScriptedReachability(bool reachability = true, bool transportMedium = true)
        : reachability_(reachability), transportMedium_(transportMedium) {}

    bool supportsReachability() const override { return reachability_; }
    bool supportsTransportMedium() const override { return transportMedium_; }
    Reachability lastReachability() const override { return last_; }

    void report(Reachability value) {
        last_ = value;
        emit reachabilityChanged(value);
    }
    void switchMedium() { emit transportMediumChanged(); }

private:
    bool reachability_;
    bool transportMedium_;
    Reachability last_ = Reachability::Unknown;
};

}  // namespace vesk::kit::testing
