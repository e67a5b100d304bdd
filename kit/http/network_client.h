// NetworkClient: the session worker's access to HTTPS, and the trust it applies.
//
// Contract:
// - One client per session worker, created and used on the session thread; it must outlive every
//   exchange (and WebSocket) that uses it.
// - The manager follows no redirect (a 3xx is handed back as an answer) and aborts a transfer that
//   moves no bytes for KitTimings::transferTimeoutMs.
// - tlsConfiguration() is applied to every request and WebSocket built on this client: the
//   system's roots plus the extra certificate authorities given at creation. Nothing changes
//   Qt's process-wide default configuration.
// - `active` follows the person-present flag; requests built while it is false may carry
//   "X-Vesk-Activity: background". It is read once per exchange, when the request is built.
#pragma once

#include "kit/timings.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

#include <memory>

namespace vesk::kit {

class NetworkClient {
public:
    NetworkClient(const KitTimings& timings, const QList<QSslCertificate>& extraCertificateAuthorities);
    NetworkClient(const NetworkClient&) = delete;
    NetworkClient& operator=(const NetworkClient&) = delete;

    QNetworkAccessManager& manager() { return manager_; }
    const QSslConfiguration& tlsConfiguration() const { return tls_; }
    const KitTimings& timings() const { return timings_; }

    bool active = true;

private:
    QNetworkAccessManager manager_;
    QSslConfiguration tls_;
    KitTimings timings_;
};

// What createNetworkClient answers: a client, or an error naming the seam variable and its value.
struct NetworkClientCreation {
    std::unique_ptr<NetworkClient> client;
    QString error;  // empty exactly when client is set
};

// The program's network client. Reads the test seam HALVO_EXTRA_CA_CERTIFICATES (a PEM file whose
// certificates are trusted in addition to the system's roots) once, here; an unreadable file or
// one without a PEM certificate is an error, never a silent fall-back to the system roots alone.
NetworkClientCreation createNetworkClient(const KitTimings& timings = {});

// The certificates of the PEM file named by `path`, or an error text naming `variable` and the
// path. An empty path, an unreadable file and a file without any PEM certificate are errors.
struct CertificateFileRead {
    QList<QSslCertificate> certificates;
    QString error;
};
CertificateFileRead readExtraCertificateFile(const char* variable, const QString& path);

// The extra certificate authorities named by HALVO_EXTRA_CA_CERTIFICATES: none when the variable
// is unset, else those of its PEM file or the error of readExtraCertificateFile. `main` reads them
// once and hands them to the session worker, which creates its client on its own thread.
CertificateFileRead extraCertificateAuthoritiesFromEnvironment();

}  // namespace vesk::kit
