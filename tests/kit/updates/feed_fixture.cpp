/*
 * Builds signed update feeds and serves them, with ranged installer bytes, from a scripted HTTPS
 * server. A description document is signed and wrapped by FeedSigner, and publish() stores the
 * result beside the installer in FeedServer's public fields. The server's handler reads those
 * fields at each request, so a test can change them between requests. The counts of what a client
 * asked for come from the requests the scripted server recorded.
 */
#include "kit/updates/feed_fixture.h"

#include "crypto/labels.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace vesk::kit::testing {

// Each signer has its own new key, so a feed from one signer does not verify with another's public
// key.
FeedSigner::FeedSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
    if (key_ == nullptr) throw std::runtime_error("Ed25519 key generation failed");
}

FeedSigner::~FeedSigner() { EVP_PKEY_free(key_); }

QByteArray FeedSigner::publicKey() const {
    QByteArray raw(32, '\0');
    size_t length = static_cast<size_t>(raw.size());
    EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(raw.data()), &length);
    return raw;
}

QByteArray FeedSigner::sign(const QByteArray& message) const {
    // An Ed25519 signature is always 64 bytes long, so the buffer needs no size query first.
    QByteArray signature(64, '\0');
    size_t length = static_cast<size_t>(signature.size());
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // No digest is named because Ed25519 does its own hashing, and it must be signed in one call
    // rather than in updates.
    EVP_DigestSignInit_ex(md, nullptr, nullptr, nullptr, nullptr, key_, nullptr);
    EVP_DigestSign(md, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.constData()), static_cast<size_t>(message.size()));
    EVP_MD_CTX_free(md);
    return signature;
}

QByteArray FeedSigner::feed(const QByteArray& description, bool withContext) const {
    QByteArray message;
    if (withContext) {
        message.append(crypto::labels::kUpdateSignatureContext.data(),
                       static_cast<qsizetype>(crypto::labels::kUpdateSignatureContext.size()));
    }
    // The raw description is signed, not its Base64 text. The context is absent from the document,
    // so a verifier has to prepend it itself.
    message.append(description);
    return "{\"description\":\"" + description.toBase64() + "\",\"signature\":\"" + sign(message).toBase64() + "\"}";
}

// The values are inserted without JSON escaping, so they must not contain quotes or backslashes.
// Size and hash are the caller's, which lets a test describe bytes other than those served.
QByteArray descriptionDocument(std::int64_t build, const QByteArray& file, std::int64_t size, const QByteArray& sha256,
                               const QByteArray& version) {
    return "{\"format\":1,\"platform\":\"linux-x64\",\"build\":" + QByteArray::number(build) + ",\"version\":\"" +
           version + "\",\"file\":\"" + file + "\",\"size\":" + QByteArray::number(size) + ",\"sha256\":\"" + sha256 +
           "\"}";
}

QByteArray installerBytes(std::int64_t size, char seed) {
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    // The offsets run from 0 to 22 and, for seed 'a', start 'a', 'h', 'o'. The i / 251 term shifts
    // the cycle every 251 bytes, so the data is not one plain 23-byte repeat.
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(seed + (i * 7 + i / 251) % 23);
    return bytes;
}

QByteArray sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray rangeAnswer(const QByteArray& bytes, const QByteArray& range) {
    // Both numbers are required and the whole header must match, so "bytes=5-" gets a 416.
    static const QRegularExpression pattern(QStringLiteral("\\Abytes=([0-9]+)-([0-9]+)\\z"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(range));
    if (!match.hasMatch()) return httpResponse(416, {});
    const qsizetype first = match.captured(1).toLongLong();
    // The end is inclusive and cut to the last byte: "bytes=5-99" over 10 bytes gives "bytes
    // 5-9/10" and 5 bytes. Empty content makes it -1, so the next check refuses.
    const qsizetype last = std::min<qsizetype>(match.captured(2).toLongLong(), bytes.size() - 1);
    if (first > last) return httpResponse(416, {});
    const QByteArray contentRange = "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' +
                                    QByteArray::number(bytes.size());
    return httpResponse(206, bytes.mid(first, last - first + 1), {{"Content-Range", contentRange}});
}

// The handler captures `this`, so the object must stay where it is while the server runs. server_
// is the last member, so the fields the handler reads are built before it and destroyed after it.
FeedServer::FeedServer(const TlsFixture& tls)
    : server_(std::make_unique<ScriptedServer>([this](const RecordedRequest& request) { return answer(request); },
                                               tls.serverConfiguration())) {}

// The trailing slash makes relative file names resolve below "/updates/" instead of replacing it.
QUrl FeedServer::downloadPage() const { return server_->baseUrl().resolved(QUrl(QStringLiteral("/updates/"))); }

void FeedServer::publish(const FeedSigner& signer, std::int64_t build, const QByteArray& bytes,
                         const QByteArray& name) {
    installer = bytes;
    file = name;
    latest = signer.feed(descriptionDocument(build, name, bytes.size(), sha256Hex(bytes)));
}

QByteArray FeedServer::answer(const RecordedRequest& request) const {
    if (request.target == "/updates/latest.json") {
        return latest.isEmpty() ? httpResponse(404, {}) : httpResponse(200, latest, {{"Content-Type", "application/json"}});
    }
    // Without the check for an empty name, a request for "/updates/" itself would count as the
    // installer before anything is published.
    if (!file.isEmpty() && request.target == "/updates/" + file) {
        if (installerAnswer) return installerAnswer(request);
        return rangeAnswer(installer, request.header("Range"));
    }
    return httpResponse(404, {});
}

QList<QByteArray> FeedServer::ranges() const {
    QList<QByteArray> seen;
    for (const RecordedRequest& request : server_->requests()) {
        // Everything but latest.json is listed, including a path that was answered with 404.
        if (request.target != "/updates/latest.json") seen.append(request.header("Range"));
    }
    return seen;
}

int FeedServer::feedRequests() const {
    int count = 0;
    for (const RecordedRequest& request : server_->requests()) count += request.target == "/updates/latest.json";
    return count;
}

}  // namespace vesk::kit::testing
