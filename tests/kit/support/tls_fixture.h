// A throwaway certificate authority and server certificates ("leaves"), made with OpenSSL when
// the fixture is built (P-256 keys). The trusted leaf is the CA's, for 127.0.0.1, valid from an
// hour ago for a day; the others are what a client must refuse: the CA's leaf that expired
// yesterday, the CA's leaf for another host name, and a leaf for 127.0.0.1 signed by itself. (A
// leaf of an untrusted CA is another fixture's trusted leaf.) The CA's PEM file lies in a
// temporary folder for HALVO_EXTRA_CA_CERTIFICATES; nothing else trusts it.
#pragma once

#include "kit/http/network_client.h"
#include "runtime/support/temp_database.h"

#include <QSslConfiguration>
#include <QString>

namespace vesk::kit::testing {

enum class TlsLeaf : int {
    Trusted = 0,
    Expired = 1,
    WrongName = 2,
    SelfSigned = 3,
};

class TlsFixture {
public:
    TlsFixture();

    // The server side for a ScriptedServer: a leaf certificate and its key.
    const QSslConfiguration& serverConfiguration(TlsLeaf leaf = TlsLeaf::Trusted) const;
    // The CA certificate as a PEM file.
    QString caFile() const;
    // The CA as a client's extra trust for the scripted servers' host, 127.0.0.1.
    ExtraTrust trust() const;
    // A file in the same folder with the given bytes (for malformed seam values).
    QString writeFile(const QString& name, const QByteArray& bytes) const;

private:
    vesk::runtime::testing::TempFolder folder_;
    QSslConfiguration server_;
    QSslConfiguration expired_;
    QSslConfiguration wrongName_;
    QSslConfiguration selfSigned_;
};

}  // namespace vesk::kit::testing
