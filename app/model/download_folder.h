// The folder a received file is first offered in. The download location of QStandardPaths (which
// reads xdg-user-dirs), made when nothing is there yet, as the desktop's own tools make it on
// first use: owner-only (0700), since the names of saved attachments are the person's business;
// an existing folder keeps its mode. Only the last step is made, and nothing is made where a file
// or a link (even one that points nowhere) already takes the name: the answer is then the home
// folder, never the process's working folder, which a file dialog would otherwise open in.
// Reads and writes the file system; GUI thread.
#pragma once

#include <QString>

namespace vesk::app {

QString downloadFolder();

}  // namespace vesk::app
