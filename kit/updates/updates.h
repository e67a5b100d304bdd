// vesk::kit::Updates: finds a newer build on the update feed, trusts it only under the update
// key, downloads its installer in ranged pieces within a byte budget, verifies it, and starts it
// through the launcher it is given.
//
// Contract:
// - Lives on the session thread; constructed, called, timed and resumed there only. The
//   constructor starts nothing; start() runs the first check. A check runs then every
//   UpdateTimings::checkIntervalMs after a successful one and retryIntervalMs after a failed
//   one, or when the spent download budget's window ends (plus budgetGraceMs).
// - At most one coroutine (a check or an install) runs: checkNow() does nothing while one runs
//   or in kind Installing; install() acts only in kind Ready and replaces a running check.
// - Every state change is one `changed` emission; a state equal to the last one is not emitted.
//   A slot connected to `changed` must not call checkNow() or install() directly (queue it):
//   the emission happens inside the running coroutine.
// - Files, in the updates folder given at construction (created owner-only when first needed):
//   "latest.json", the feed document exactly as the feed sent it, and the installer it names,
//   grown only by appending whole verified-length chunks. The installer path is the folder
//   joined with a file name that passed the manifest's pattern and its ".." rule.
// - The folder holds only what a verified manifest vouches for: each reading of the stored
//   manifest that finds it not verifying (or absent) removes it and every file of the installer
//   name pattern; one that verifies removes the installer-named files it does not name. A
//   manifest that could not be read for a reason that may pass removes nothing.
// - Nothing unverified is started: install() reads the stored manifest again, requires it to
//   equal the ready description, opens the file once and checks its size and SHA-256 through
//   that descriptor in the same coroutine, then hands the launcher that very descriptor, so the
//   bytes started are the bytes hashed whatever happens to the path meanwhile; a file that no
//   longer matches is deleted and never launched.
// - Download budget: per build and window of checkIntervalMs, at most chunkBytes + 2 × the
//   installer size bytes are requested; a size or digest mismatch removes the file and spends
//   the budget for a fresh window.
// - The destructor destroys a running coroutine (abandoning its exchange) and the timer; no file
//   is touched.
#pragma once

// moc cannot read the standard coroutine header; the generated code does not need Task.
#ifndef Q_MOC_RUN
#include "kit/coroutine/task.h"
#endif
#include "kit/http/network_client.h"
#include "kit/timings.h"
#include "kit/updates/update_manifest.h"
#include "kit/updates/update_source.h"
#include "kit/updates/update_state.h"
#include "posix/descriptor.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vesk::kit {

// The verdict on a downloaded installer file against its signed description.
enum class InstallerCheck : std::uint32_t {
    Valid = 0,       // size and SHA-256 match
    Mismatch = 1,    // the size or the digest differs
    Unreadable = 2,  // the size cannot be determined or a piece cannot be read
};

// A verified installer as the launcher receives it: the descriptor its bytes were hashed through
// (read-only, close-on-exec, owned by the caller and open for the call only), its path in the
// updates folder, the name it is started under, and the size and SHA-256 of the signed
// description it matched, which the bytes the launcher starts must match too.
struct VerifiedInstaller {
    int descriptor = -1;
    QString path;
    std::int64_t size = 0;
    QByteArray sha256;  // 64 lower-case hexadecimal characters, as in the description
};

// Starts the verified installer from its descriptor; true when it started.
using InstallerLauncher = std::function<bool(const VerifiedInstaller& installer)>;

class Updates : public QObject {
    Q_OBJECT

public:
    // `network` is not owned and must outlive this object; `updatesDirectory` is a UTF-8 storage
    // path whose parent exists.
    Updates(const UpdateSource& source, std::int64_t currentBuild, std::string updatesDirectory,
            NetworkClient* network, InstallerLauncher installerLauncher, const UpdateTimings& timings,
            QObject* parent = nullptr);
    ~Updates() override;

    // Runs the first check at once.
    void start();
    // Starts a check unless one runs or the installer was started.
    void checkNow();
    // In kind Ready: verifies the installer again and starts it.
    void install();

    const UpdateState& state() const { return currentState_; }

signals:
    void changed(vesk::kit::UpdateState state);

private:
    struct StoredManifest {
        std::optional<UpdateDescription> description;
        bool transient = false;  // unreadable for a reason that may pass
    };

    // A verification's verdict; with InstallerCheck::Valid, the descriptor that was hashed.
    struct Verification {
        InstallerCheck check = InstallerCheck::Unreadable;
        posix::Descriptor installer;
    };

    bool running() const { return runningTask_.valid() && !runningTask_.finished(); }

    Task<void> check();
    Task<void> runInstall();
    Task<bool> download(UpdateDescription description);
    Task<Verification> verifyInstaller(UpdateDescription description);

    void nothingNewer(const StoredManifest& stored, bool feedOk);
    bool storeFeedDocument(const std::optional<UpdateDescription>& stored, const QByteArray& document);

    void publish(const UpdateState& state);
    void schedule(bool longInterval);
    void resetToNone(bool failed, bool longInterval);
    void publishInterrupted(const UpdateDescription& description);
    void waitForBudget();
    std::string installerPath(const UpdateDescription& description) const;
    std::string manifestPath() const;
    // The installer file's size; 0 when it is missing or its size is unknown.
    std::int64_t presentBytes(const UpdateDescription& description) const;
    StoredManifest readStoredManifest() const;
    // The folder rule of the contract, for what readStoredManifest just found.
    void tidyFolder(const StoredManifest& stored);
    bool discardFiles(const UpdateDescription& description);

    QUrl downloadPage_;
    QByteArray publicKey_;
    std::int64_t currentBuild_;
    std::string updatesDirectory_;
    NetworkClient* network_;
    InstallerLauncher installerLauncher_;
    UpdateTimings timings_;

    UpdateState currentState_;
    std::optional<UpdateDescription> readyDescription_;
    std::int64_t budgetBuild_ = 0;
    std::int64_t budgetBytes_ = 0;
    QDeadlineTimer budgetWindow_;  // starts expired

    QTimer checkTimer_;
    // Declared last: destroyed first, so a running coroutine never outlives the members it uses.
    Task<void> runningTask_;
};

}  // namespace vesk::kit
