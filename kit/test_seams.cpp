/*
 * Puts together the service settings the client starts with: the built-in ones, or in a seam build
 * under SeamPolicy::Read those from the environment. The reading path takes the endpoints first,
 * then the update source, then the extra authorities, whose host list is made from the first two.
 * The first error ends the reading, so a caller gets complete settings or one message.
 */
#include "kit/test_seams.h"

namespace vesk::kit {
namespace {

#if HALVO_TEST_SEAMS
constexpr char kApiHostsSeam[] = "HALVO_API_HOSTS";
constexpr char kExtraCaSeam[] = "HALVO_EXTRA_CA_CERTIFICATES";
constexpr char kUpdateSourceSeam[] = "HALVO_UPDATE_SOURCE";
constexpr char kUpdateKeySeam[] = "HALVO_UPDATE_PUBLIC_KEY";

// The hosts of `urls` that are no built-in host: the only ones an extra authority may vouch for.
QStringList seamOwnHosts(const QList<QUrl>& urls) {
    // Ports play no part, as only host names are compared: two URLs on one host with different
    // ports give one entry.
    QStringList builtIn;
    for (const QUrl& url : defaultApiEndpoints().urls) builtIn.append(url.host());
    if (const std::optional<UpdateSource> source = builtInUpdateSource()) builtIn.append(source->downloadPage.host());
    QStringList hosts;
    for (const QUrl& url : urls) {
        const QString host = url.host();
        if (!builtIn.contains(host, Qt::CaseInsensitive) && !hosts.contains(host, Qt::CaseInsensitive)) {
            hosts.append(host);
        }
    }
    return hosts;
}

ServiceSeamsRead readSeams() {
    ServiceSeams seams;
    ApiEndpointsParse endpoints = apiEndpointsFromEnvironment();
    // No fall-back to the built-in hosts here: a refused value fails the whole read.
    if (!endpoints.endpoints) return {std::nullopt, endpoints.error};
    seams.endpoints = std::move(*endpoints.endpoints);
    UpdateSourceParse update = updateSourceFromEnvironment();
    if (!update.error.isEmpty()) return {std::nullopt, update.error};
    seams.updateSource = std::move(update.source);

    const bool hostsSet = qEnvironmentVariableIsSet(kApiHostsSeam);
    const bool sourceSet = qEnvironmentVariableIsSet(kUpdateSourceSeam);
    // Collects URLs only from variables that are set. Unset, the endpoints and the source are the
    // built-in ones and have nothing to add.
    QList<QUrl> seamUrls;
    if (hostsSet) seamUrls.append(seams.endpoints.urls);
    if (sourceSet && seams.updateSource) seamUrls.append(seams.updateSource->downloadPage);

    const bool authoritiesSet = qEnvironmentVariableIsSet(kExtraCaSeam);
    if (authoritiesSet) {
        CertificateFileRead authorities = extraCertificateAuthoritiesFromEnvironment();
        if (!authorities.error.isEmpty()) return {std::nullopt, authorities.error};
        seams.trust.hosts = seamOwnHosts(seamUrls);
        // Also reached when the variables are set but name just built-in hosts, which seamOwnHosts
        // filters out.
        if (seams.trust.hosts.isEmpty()) {
            return {std::nullopt, QStringLiteral("%1: trusted only for the hosts that %2 or %3 name besides the "
                                                 "built-in ones, and neither names one")
                                      .arg(QLatin1String(kExtraCaSeam), QLatin1String(kApiHostsSeam),
                                           QLatin1String(kUpdateSourceSeam))};
        }
        seams.trust.authorities = std::move(authorities.certificates);
    }

    // Filled last, after the checks above have passed, so a failed read reports no variable as
    // active.
    if (hostsSet) seams.active.append(QLatin1String(kApiHostsSeam));
    if (authoritiesSet) seams.active.append(QLatin1String(kExtraCaSeam));
    if (sourceSet) seams.active.append(QLatin1String(kUpdateSourceSeam));
    if (qEnvironmentVariableIsSet(kUpdateKeySeam)) seams.active.append(QLatin1String(kUpdateKeySeam));
    return {std::move(seams), QString()};
}
#endif

}  // namespace

ServiceSeamsRead readServiceSeams([[maybe_unused]] SeamPolicy policy) {
#if HALVO_TEST_SEAMS
    if (policy == SeamPolicy::Read) return readSeams();
#endif
    // `trust` and `active` keep their defaults, so no extra authority is passed on and no variable
    // is reported.
    ServiceSeams seams;
    seams.endpoints = defaultApiEndpoints();
    seams.updateSource = builtInUpdateSource();
    return {std::move(seams), QString()};
}

}  // namespace vesk::kit
