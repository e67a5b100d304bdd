// The installer launcher the session worker gives the update checker: it starts a downloaded
// installer that the checker has verified (size and SHA-256 against the signed manifest) in the
// same step, just before the call, through the descriptor it hashed.
//
// Contract:
// - What starts is the file behind the verified descriptor, never whatever the path names by
//   then: the process is made with fork and fexecve of that descriptor. The descriptor is
//   close-on-exec everywhere except in the started process's own copy, so a "#!" installer's
//   interpreter can still read it through /dev/fd while no other program started meanwhile
//   inherits it.
// - The file must be a regular file of the effective user with one link (or none, when another
//   file took its name after the check) and no access for the group or others; only then does it get its owner's execute bit (mode 0700), set on the
//   descriptor, never earlier and never for anyone else.
// - It is started directly, without a shell, detached (its own session, reparented away from
//   this process, so it outlives the program it replaces), in the program's working folder and
//   environment, with the name it has in the updates folder and exactly the arguments "--silent"
//   and "--no-restart" (the Linux installer's switches).
// - The answer is whether the process started (its exec succeeded); a refused file is never
//   started.
// Any thread; the worker calls it on the "session" thread.
#pragma once

#include "kit/updates/updates.h"

#include <QString>
#include <QStringList>

namespace vesk::app {

using InstallerLauncher = kit::InstallerLauncher;

// The arguments an installer is started with.
QStringList installerArguments();

// Gives the verified file behind `descriptor` its owner's execute bit (see the contract); false,
// with nothing changed, for anything else.
bool makeInstallerExecutable(int descriptor);

// makeInstallerExecutable, then the detached start from the descriptor.
bool launchInstaller(const kit::VerifiedInstaller& installer);

}  // namespace vesk::app
