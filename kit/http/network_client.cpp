#include "kit/http/network_client.h"

#include <QFile>
#include <QNetworkRequest>

namespace vesk::kit {
namespace {

constexpr char kExtraCaVariable[] = "HALVO_EXTRA_CA_CERTIFICATES";

}  // namespace

NetworkClient::NetworkClient(const KitTimings& timings, const QList<QSslCertificate>& extraCertificateAuthorities)
    : tls_(QSslConfiguration::defaultConfiguration()), timings_(timings) {
    manager_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager_.setTransferTimeout(timings_.transferTimeoutMs);
    if (!extraCertificateAuthorities.isEmpty()) {
        // An explicit list replaces Qt's on-demand loading of the system roots, so the system's
        // roots are named here too.
        tls_.setCaCertificates(QSslConfiguration::systemCaCertificates() + extraCertificateAuthorities);
    }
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
    read.certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (read.certificates.isEmpty()) {
        read.error = named + QStringLiteral(" holds no PEM certificate");
    }
    return read;
}

CertificateFileRead extraCertificateAuthoritiesFromEnvironment() {
    if (!qEnvironmentVariableIsSet(kExtraCaVariable)) return {};
    return readExtraCertificateFile(kExtraCaVariable, qEnvironmentVariable(kExtraCaVariable));
}

NetworkClientCreation createNetworkClient(const KitTimings& timings) {
    NetworkClientCreation created;
    CertificateFileRead read = extraCertificateAuthoritiesFromEnvironment();
    if (!read.error.isEmpty()) {
        created.error = read.error;
        return created;
    }
    created.client = std::make_unique<NetworkClient>(timings, read.certificates);
    return created;
}

}  // namespace vesk::kit
