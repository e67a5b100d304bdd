// A throwaway certificate authority and a 127.0.0.1 server certificate it signed, made with
// OpenSSL when the fixture is built (P-256 keys, valid from an hour ago for a day). The CA's PEM
// file lies in a temporary folder for HALVO_EXTRA_CA_CERTIFICATES; nothing else trusts it.
#pragma once

#include "runtime/support/temp_database.h"

#include <QSslConfiguration>
#include <QString>

namespace vesk::kit::testing {

class TlsFixture {
public:
    TlsFixture();

    // The server side for a ScriptedServer: the leaf certificate and its key.
    const QSslConfiguration& serverConfiguration() const { return server_; }
    // The CA certificate as a PEM file.
    QString caFile() const;
    // A file in the same folder with the given bytes (for malformed seam values).
    QString writeFile(const QString& name, const QByteArray& bytes) const;

private:
    vesk::runtime::testing::TempFolder folder_;
    QSslConfiguration server_;
};

}  // namespace vesk::kit::testing
