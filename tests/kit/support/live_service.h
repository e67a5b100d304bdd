// The loopback service for live kit tests: `/usr/bin/python3 -m loopback_service --state-dir
// <temporary folder> [extra arguments]` run from tests/service, its one harness line read, and the
// kit's seam variables set from it for the object's life:
//   HALVO_API_HOSTS             <- "baseUrl"
//   HALVO_EXTRA_CA_CERTIFICATES <- "caFile"
//   HALVO_UPDATE_SOURCE         <- "updateSource"
//   HALVO_UPDATE_PUBLIC_KEY     <- "updatePublicKey"
// Tests then build the client's pieces from the environment exactly as `main` does. The
// destructor closes the service's stdin (it exits on its own), waits, kills it only if it is
// still running, and unsets the four variables. A missing interpreter, or a module it cannot
// import, is a start failure whose error names it. Live tests normally use LiveServiceTest
// (live_fixture.h), which shares one service per test process.
#pragma once

#include "runtime/support/temp_database.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace vesk::kit::testing {

class LiveService {
public:
    // `extraArguments` follow the harness's own (for example {"--hostile", "7"}, or a test that
    // restarts the service gives it "--state-file" and a path).
    explicit LiveService(const QStringList& extraArguments = {});
    ~LiveService();
    LiveService(const LiveService&) = delete;
    LiveService& operator=(const LiveService&) = delete;

    // False (with the reason in error()) when the service did not start or printed no valid line.
    bool started() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }

    QUrl baseUrl() const { return baseUrl_; }
    QString caFile() const { return caFile_; }
    QString controlToken() const { return controlToken_; }
    QUrl updateSource() const { return updateSource_; }
    QString updatePublicKey() const { return updatePublicKey_; }
    qint64 processId() const { return process_.processId(); }

    // Sets the four seam variables from the harness line again (another service object may have
    // unset them).
    void exportSeams() const;

private:
    vesk::runtime::testing::TempFolder stateFolder_;
    QProcess process_;
    QString error_;
    QUrl baseUrl_;
    QString caFile_;
    QString controlToken_;
    QUrl updateSource_;
    QString updatePublicKey_;
};

}  // namespace vesk::kit::testing
