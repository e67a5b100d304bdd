// The file name offered when the person saves a received attachment: the sender's name made safe
// for a Windows folder, and the place in the person's download folder.
//
// Contract of `attachmentSaveName`: the characters Windows refuses in a name (U+0000..U+001F,
// < > : " / \ | ? *) become "_"; at most 180 UTF-16 units are kept, and a cut never leaves half
// of a surrogate pair (the code point is dropped whole); white space is trimmed and trailing
// dots and spaces dropped; an empty result is "attachment"; a reserved device name (CON, PRN,
// AUX, NUL, COM1..9, LPT1..9, matched on the part before the first dot, any case) is prefixed
// with "attachment_". The result never names a parent or a subfolder. Pure; any thread.
// `attachmentSaveUrl` uses QStandardPaths and belongs to the GUI thread.
#pragma once

#include <QString>
#include <QUrl>

namespace vesk::app {

inline constexpr qsizetype kSavedNameLength = 180;

QString attachmentSaveName(const QString& fileName);
// The local file URL of attachmentSaveName(fileName) inside the download folder.
QUrl attachmentSaveUrl(const QString& fileName);

}  // namespace vesk::app
