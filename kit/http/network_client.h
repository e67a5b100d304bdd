// NetworkClient: the session worker's access to HTTPS, and the trust it applies.
//
// Contract:
// - One client per session worker, created and used on the session thread; it must outlive every
//   exchange (and WebSocket) that uses it.
// - The manager follows no redirect (a 3xx is handed back as an answer) and aborts a transfer that
//   moves no bytes for KitTimings::transferTimeoutMs.
// - tlsConfigurationFor(url) is applied to every request and WebSocket built on this client: the
//   system's roots, plus the extra certificate authorities given at creation only when the URL's
//   host is one of the hosts they were given for. Nothing changes Qt's process-wide default
//   configuration.
// - `active` follows the person-present flag; requests built while it is false may carry
//   "X-Vesk-Activity: background". It is read once per exchange, when the request is built.
#pragma once

#include "kit/timings.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace vesk::kit {

// Certificate authorities trusted beside the system's roots, and only for these hosts (as
// QUrl::host gives them). The test seams make it (kit/test_seams.h); the program's own build has
// none.
struct ExtraTrust {
    QList<QSslCertificate> authorities;
    QStringList hosts;
};

class NetworkClient {
public:
    explicit NetworkClient(const KitTimings& timings, const ExtraTrust& extraTrust = {});
    NetworkClient(const NetworkClient&) = delete;
    NetworkClient& operator=(const NetworkClient&) = delete;

    QNetworkAccessManager& manager() { return manager_; }
    // The configuration for a request or WebSocket to `url`.
    const QSslConfiguration& tlsConfigurationFor(const QUrl& url) const;
    const KitTimings& timings() const { return timings_; }

    bool active = true;

private:
    QNetworkAccessManager manager_;
    QSslConfiguration tls_;       // the system's roots
    QSslConfiguration extraTls_;  // the system's roots and the extra authorities
    QStringList extraHosts_;
    KitTimings timings_;
};

#if HALVO_TEST_SEAMS
// What createNetworkClient answers: a client, or an error naming the seam variable and its value.
struct NetworkClientCreation {
    std::unique_ptr<NetworkClient> client;
    QString error;  // empty exactly when client is set
};

// A network client with the extra trust the test seams give (readServiceSeams, kit/test_seams.h):
// a malformed seam is an error, never a silent fall-back to the system roots alone. Only in a
// build with the test seams, for the tests and benchmarks.
NetworkClientCreation createNetworkClient(const KitTimings& timings = {});
#endif

// The certificates of the PEM file named by `path`, or an error text naming `variable` and the
// path. An empty path, an unreadable file and a file without any PEM certificate are errors.
struct CertificateFileRead {
    QList<QSslCertificate> certificates;
    QString error;
};
CertificateFileRead readExtraCertificateFile(const char* variable, const QString& path);

// The extra certificate authorities named by HALVO_EXTRA_CA_CERTIFICATES: none when the variable
// is unset, else those of its PEM file or the error of readExtraCertificateFile. Only the test
// seam reader calls it, which scopes them to the seams' own hosts; only in a build with them.
#if HALVO_TEST_SEAMS
CertificateFileRead extraCertificateAuthoritiesFromEnvironment();
#endif

}  // namespace vesk::kit
