/*
 * Holds the network manager and picks a request's TLS configuration by its host: the default one,
 * or one with added certificate authorities for listed hosts. In test-seam builds
 * createNetworkClient reads that extra trust first and builds a client only when the read
 * succeeds.
 */
#include "kit/http/network_client.h"

#include "kit/test_seams.h"

#include <QFile>
#include <QNetworkRequest>

namespace vesk::kit {
namespace {

#if HALVO_TEST_SEAMS
constexpr char kExtraCaVariable[] = "HALVO_EXTRA_CA_CERTIFICATES";
#endif

}  // namespace

NetworkClient::NetworkClient(const KitTimings& timings, const ExtraTrust& extraTrust)
    : tls_(QSslConfiguration::defaultConfiguration()), extraTls_(tls_), timings_(timings) {
    // A 3xx comes back as the answer instead of being followed.
    manager_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager_.setTransferTimeout(timings_.transferTimeoutMs);
    if (!extraTrust.authorities.isEmpty() && !extraTrust.hosts.isEmpty()) {
        // An explicit list replaces Qt's on-demand loading of the system roots, so the system's
        // roots are named here too.
        extraTls_.setCaCertificates(QSslConfiguration::systemCaCertificates() + extraTrust.authorities);
        // Set only when both authorities and hosts are given; otherwise no host gets extraTls_.
        extraHosts_ = extraTrust.hosts;
    }
}

const QSslConfiguration& NetworkClient::tlsConfigurationFor(const QUrl& url) const {
    // Only the host decides, ignoring case; port and path play no part.
    return extraHosts_.contains(url.host(), Qt::CaseInsensitive) ? extraTls_ : tls_;
}

CertificateFileRead readExtraCertificateFile(const char* variable, const QString& path) {
    CertificateFileRead read;
    const QString named = QStringLiteral("%1: \"%2\"").arg(QLatin1String(variable), path);
    if (path.isEmpty()) {
        read.error = named + QStringLiteral(" is empty; name a PEM file");
        return read;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = named + QStringLiteral(" cannot be read: ") + file.errorString();
        return read;
    }
    // Data without a parsable PEM certificate gives an empty list, so the check below reports it.
    read.certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (read.certificates.isEmpty()) {
        read.error = named + QStringLiteral(" holds no PEM certificate");
    }
    return read;
}

#if HALVO_TEST_SEAMS
CertificateFileRead extraCertificateAuthoritiesFromEnvironment() {
    // Unset means no certificates and no error; set but empty goes on and fails as an empty path.
    if (!qEnvironmentVariableIsSet(kExtraCaVariable)) return {};
    return readExtraCertificateFile(kExtraCaVariable, qEnvironmentVariable(kExtraCaVariable));
}

NetworkClientCreation createNetworkClient(const KitTimings& timings) {
    NetworkClientCreation created;
    ServiceSeamsRead read = readServiceSeams(SeamPolicy::Read);
    if (!read.seams) {
        // The client pointer stays null on this path.
        created.error = read.error;
        return created;
    }
    created.client = std::make_unique<NetworkClient>(timings, read.seams->trust);
    return created;
}
#endif

}  // namespace vesk::kit
