// The client layer's test seams: environment variables that point a developer or test build at
// other service hosts, trust another certificate authority for them and verify the update feed
// with another key. They exist for the loopback test service (tests, benchmarks, scripts/run);
// the release build never reads them, and runs on its built-in hosts, roots and key alone.
//
// Contract:
// - readServiceSeams is the one reader of the four variables; whether it reads them is its
//   argument, which the program takes from its build (HALVO_TEST_SEAMS). Ignored, none of them is
//   read, however it is set. A build without the test seams has no reader at all: the readers
//   of each variable and createNetworkClient are compiled out, so the program holds none of the
//   names, and every policy gives the built-in hosts and update source.
// - Read: HALVO_API_HOSTS (apiEndpointsFromEnvironment: https, plain http only for a loopback
//   host, no user information), HALVO_UPDATE_SOURCE and HALVO_UPDATE_PUBLIC_KEY
//   (updateSourceFromEnvironment: the key only with a loopback source), and
//   HALVO_EXTRA_CA_CERTIFICATES, trusted only for the hosts that HALVO_API_HOSTS and
//   HALVO_UPDATE_SOURCE name, never for a built-in host; the variable set while neither names
//   another host is an error. Every malformed or refused value is an error naming its variable.
// - `active` names every variable in effect, in the order above, for the program's one line on
//   stderr.
#pragma once

#include "kit/http/api_endpoints.h"
#include "kit/http/network_client.h"
#include "kit/updates/update_source.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::kit {

// Whether a build reads the test seams.
enum class SeamPolicy : int {
    Ignored = 0,
    Read = 1,
};

struct ServiceSeams {
    ApiEndpoints endpoints;
    ExtraTrust trust;
    std::optional<UpdateSource> updateSource;  // absent: updates are not offered
    QStringList active;                        // the seam variables in effect
};

struct ServiceSeamsRead {
    std::optional<ServiceSeams> seams;
    QString error;  // one line naming the variable; empty exactly when seams is set
};

ServiceSeamsRead readServiceSeams(SeamPolicy policy);

}  // namespace vesk::kit
