// The instance key names one running program per data folder: a second start with the same folder
// finds the first through it (see hand_over.h). It is the first 32 lower-case hexadecimal digits
// of the SHA-256 of the folder path in UTF-8, and empty for an empty path (no data folder: no
// hand-over). Linux paths are case-sensitive, so the path is hashed as it is: two folders whose
// names differ only in letter case are two folders and get two keys.
#pragma once

#include <QString>

namespace vesk::app {

QString instanceKeyFor(const QString& dataFolder);

}  // namespace vesk::app
