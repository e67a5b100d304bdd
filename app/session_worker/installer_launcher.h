// The installer launcher the session worker gives the update checker: it starts a downloaded
// installer that the checker has verified (size and SHA-256 against the signed manifest) in the
// same step, just before the call.
//
// Contract:
// - The file must be a regular file of the effective user with one link and no access for the
//   group or others, reached without following a link anywhere on its path; only then does it get
//   its owner's execute bit (mode 0700), never earlier and never for anyone else.
// - It is started directly, without a shell, detached, in no particular working folder, with
//   exactly the arguments "/SILENT" and "/NORESTART" (the installer's own switches).
// - The answer is whether the process started; a refused file is never started.
// Any thread; the worker calls it on the "session" thread.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace vesk::app {

using InstallerLauncher = std::function<bool(const QString& path)>;

// The arguments an installer is started with.
QStringList installerArguments();

// Gives the verified file at `path` its owner's execute bit (see the contract); false, with
// nothing changed, for anything else.
bool makeInstallerExecutable(const QString& path);

// makeInstallerExecutable, then the detached start.
bool launchInstaller(const QString& path);

}  // namespace vesk::app
