// Test feeds for the update checker: an Ed25519 key pair made for the test run (the built-in
// key's private half exists nowhere here), description documents, signed feed documents, and a
// scripted HTTPS server that serves "updates/latest.json" and ranged installer bytes the way the
// feed does, with hooks for the answers the real feed never gives.
#pragma once

#include "kit/support/scripted_server.h"
#include "kit/support/tls_fixture.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

typedef struct evp_pkey_st EVP_PKEY;

namespace vesk::kit::testing {

class FeedSigner {
public:
    FeedSigner();
    ~FeedSigner();
    FeedSigner(const FeedSigner&) = delete;
    FeedSigner& operator=(const FeedSigner&) = delete;

    QByteArray publicKey() const;  // raw 32 bytes
    QByteArray sign(const QByteArray& message) const;
    // {"description": Base64(description), "signature": Base64(sign(context ‖ description))}; the
    // context is left out when `withContext` is false.
    QByteArray feed(const QByteArray& description, bool withContext = true) const;

private:
    EVP_PKEY* key_;
};

// A compact description document; `size` and `sha256` describe the installer.
QByteArray descriptionDocument(std::int64_t build, const QByteArray& file, std::int64_t size, const QByteArray& sha256,
                               const QByteArray& version = "1.0.3");
// Deterministic installer bytes of the given length.
QByteArray installerBytes(std::int64_t size, char seed = 'a');
QByteArray sha256Hex(const QByteArray& bytes);

// The scripted feed on 127.0.0.1 under "/updates/".
class FeedServer {
public:
    explicit FeedServer(const TlsFixture& tls);

    QUrl downloadPage() const;

    // Serves a newer build: the installer and latest.json signed by `signer`.
    void publish(const FeedSigner& signer, std::int64_t build, const QByteArray& installer,
                 const QByteArray& file = "halvo-setup.run");

    QByteArray latest;         // the latest.json body; empty: 404
    QByteArray installer;      // served with exact 206 ranges
    QByteArray file;           // its name under "/updates/"
    // When set, answers installer requests instead of the exact ranges.
    std::function<QByteArray(const RecordedRequest&)> installerAnswer;

    // The Range header of every installer request, in order.
    QList<QByteArray> ranges() const;
    int feedRequests() const;

private:
    QByteArray answer(const RecordedRequest& request) const;

    std::unique_ptr<ScriptedServer> server_;
};

// The exact 206 answer for a "bytes=a-b" Range header over `bytes`; 416 when it does not parse.
QByteArray rangeAnswer(const QByteArray& bytes, const QByteArray& range);

}  // namespace vesk::kit::testing
