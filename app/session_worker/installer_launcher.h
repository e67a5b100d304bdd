// The installer launcher the session worker gives the update checker: it starts a downloaded
// installer that the checker has verified (size and SHA-256 against the signed manifest) in the
// same step, just before the call, through the descriptor it hashed.
//
// Contract:
// - What starts is a sealed in-memory copy of the verified bytes, never whatever the path names
//   by then nor what the file holds later: the first `size` bytes behind the verified descriptor
//   are copied into a memfd (memfd_create), which is sealed against every write, growth,
//   shrinking and further sealing, and hashed once sealed; only a copy of exactly `size` bytes
//   whose SHA-256 is the verified `sha256` is started, with fork and fexecve of it (a file
//   changed since its check is refused). The copy is close-on-exec
//   everywhere except in the started process's own copy, so a "#!" installer's interpreter can
//   still read it through /dev/fd while no other program started meanwhile inherits it.
// - The started process holds its standard input, output and error and the copy, no other
//   descriptor of this process (close_range in the child, whatever lacks close-on-exec).
// - The file must be a regular file of the effective user with one link (or none, when another
//   file took its name after the check) and no access for the group or others; the downloaded
//   file itself never becomes executable.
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

// Whether the file behind `descriptor` may be started (see the contract); nothing is changed.
bool installerFileTrusted(int descriptor);

// installerFileTrusted, the sealed copy and its digest, then the detached start from the copy.
bool launchInstaller(const kit::VerifiedInstaller& installer);

}  // namespace vesk::app
