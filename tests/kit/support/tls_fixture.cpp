/*
 * Creates a P-256 authority and four server leaves with OpenSSL and carries them into Qt TLS
 * configurations through PEM held in memory. The constructor does this in a fixed order: the
 * authority first, then its PEM file, then the leaves, of which the last signs itself. The
 * authority's private key is dropped when the constructor ends, so this fixture can issue no
 * further leaf later. After that, methods pick a ready configuration or work with files in the
 * folder. A failed check throws instead of recording a test failure.
 */
#include "kit/support/tls_fixture.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace vesk::kit::testing {
namespace {

// The OpenSSL free function is a template argument, so the deleter holds no state and one template
// serves all three pointer types.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("TLS fixture: ") + what);
}

KeyPtr makeKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation");
    return key;
}

// The context gives OpenSSL both certificates because "hash" and "keyid" are computed from them.
// The subject's public key must therefore be set before this is called.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "extension");
    X509_add_ext(cert, extension, -1);
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(extension);
}

// A leaf's name and validity, in seconds from now.
struct TlsLeafShape {
    const char* name = "127.0.0.1";
    const char* altName = "IP:127.0.0.1";
    long notBefore = -3600;
    long notAfter = 86400;
};

// A null issuer makes the certificate sign itself with `key`; otherwise `issuer` and `issuerKey`
// must belong together. Name, public key and extensions are all set before signing, since the
// signature covers them.
CertPtr makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial,
                        bool authority, const TlsLeafShape& leaf = {}) {
    CertPtr cert(X509_new());
    require(cert != nullptr, "certificate");
    // The encoded version counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), leaf.notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), leaf.notAfter);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    // For a self-signed certificate this copies its own subject, so the common name has to be in
    // place by now.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (authority) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // The CA's leaves refer to this identifier in their authority key identifier.
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, leaf.altName);
        // A self-signed leaf gets no subject key identifier here, so it has no key id to refer to.
        if (issuer) addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    require(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing");
    return cert;
}

QByteArray pemOf(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    require(PEM_write_bio_X509(bio.get(), cert) == 1, "certificate PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // `data` points into the BIO's own memory, so the bytes are copied before the BIO is freed on
    // return.
    return QByteArray(data, size);
}

QByteArray pemOf(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // The null cipher writes the key unencrypted, so QSslKey can load it without a passphrase.
    require(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

// A server configuration with a new key and its leaf, signed by `ca` (by itself when null).
QSslConfiguration serverWithLeaf(X509* ca, EVP_PKEY* caKey, long serial, const TlsLeafShape& shape) {
    const KeyPtr key = makeKey();
    const CertPtr leaf = makeCertificate(key.get(), shape.name, ca, caKey, serial, false, shape);
    QSslConfiguration server = QSslConfiguration::defaultConfiguration();
    server.setLocalCertificate(QSslCertificate(pemOf(leaf.get()), QSsl::Pem));
    server.setPrivateKey(QSslKey(pemOf(key.get()), QSsl::Ec, QSsl::Pem));
    // The server asks the client for no certificate; only the client's check of the server matters
    // here.
    server.setPeerVerifyMode(QSslSocket::VerifyNone);
    return server;
}

}  // namespace

TlsFixture::TlsFixture() {
    const KeyPtr caKey = makeKey();
    const CertPtr ca = makeCertificate(caKey.get(), "Halvo test CA", nullptr, nullptr, 1, true);
    writeFile(QStringLiteral("ca.pem"), pemOf(ca.get()));
    server_ = serverWithLeaf(ca.get(), caKey.get(), 2, TlsLeafShape{});
    // Valid from 172,800 to 86,400 seconds ago: a one-day window that closed a day before the
    // fixture was built.
    expired_ = serverWithLeaf(ca.get(), caKey.get(), 3, TlsLeafShape{.notBefore = -2 * 86400, .notAfter = -86400});
    // Both the common name and the alternative name change, so neither still matches 127.0.0.1.
    wrongName_ = serverWithLeaf(ca.get(), caKey.get(), 4,
                                TlsLeafShape{.name = "wrong-host.invalid", .altName = "DNS:wrong-host.invalid"});
    selfSigned_ = serverWithLeaf(nullptr, nullptr, 5, TlsLeafShape{});
}

const QSslConfiguration& TlsFixture::serverConfiguration(TlsLeaf leaf) const {
    switch (leaf) {
    case TlsLeaf::Expired:
        return expired_;
    case TlsLeaf::WrongName:
        return wrongName_;
    case TlsLeaf::SelfSigned:
        return selfSigned_;
    // Leaves the switch for the shared return, which also gives the function a result after the
    // switch.
    case TlsLeaf::Trusted:
        break;
    }
    return server_;
}

QString TlsFixture::caFile() const { return QString::fromStdString((folder_.path() / "ca.pem").string()); }

// The PEM file is read anew on each call, so overwriting "ca.pem" through writeFile() changes the
// result.
ExtraTrust TlsFixture::trust() const {
    return ExtraTrust{QSslCertificate::fromPath(caFile()), {QStringLiteral("127.0.0.1")}};
}

// An existing file of that name is truncated. The QFile closes on return, so the bytes are flushed
// before the caller opens the path.
QString TlsFixture::writeFile(const QString& name, const QByteArray& bytes) const {
    const QString path = QString::fromStdString((folder_.path() / name.toStdString()).string());
    QFile file(path);
    require(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(), "file");
    return path;
}

}  // namespace vesk::kit::testing
