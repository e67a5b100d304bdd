// The file name offered when the person saves a received attachment: the sender's name made safe
// for a folder, and a place in the person's download folder that holds nothing yet.
//
// Contract of `attachmentSaveName`, in this order: the C0 controls and the other characters
// Windows refuses in a name (< > : " / \ | ? *) become "_"; at most 180 UTF-16 units are kept,
// and a cut never leaves half of a surrogate pair (the code point is dropped whole); the hidden
// characters (kit/conversation/received_file_name.h: C1 controls, DEL, format characters, line
// and paragraph separators) are removed; at most kSavedNameBytes of UTF-8 are kept, cut on a
// code point, so a numbered name still fits a Linux file name (255 bytes); white space is
// trimmed and trailing dots and spaces dropped; an empty result is "attachment"; a reserved
// device name (CON, PRN, AUX, NUL, COM1..9, LPT1..9, matched on the part before the first dot,
// any case) is prefixed with "attachment_"; a leading "." becomes "_", so the name is never a
// hidden file. The result never names a parent or a subfolder. Pure; any thread.
// `numberedSaveName`: number 0 is the name itself; number n puts " (n)" before the extension
// (the part from the last dot), or at the end when there is none.
// `attachmentSaveUrl` reads the file system (and may make the download folder, download_folder.h)
// and belongs to the GUI thread.
#pragma once

#include <QString>
#include <QUrl>

namespace vesk::app {

inline constexpr qsizetype kSavedNameLength = 180;
// UTF-8 bytes of a name before its number: " (999)" after it keeps it within 255.
inline constexpr qsizetype kSavedNameBytes = 240;
// The highest number tried for a free name.
inline constexpr int kSavedNameNumbers = 999;

QString attachmentSaveName(const QString& fileName);
QString numberedSaveName(const QString& name, int number);
// The local file URL of attachmentSaveName(fileName) inside downloadFolder(), numbered from 1
// up to kSavedNameNumbers while that name is taken (by a file, folder or link), since the file
// dialog overwrites an existing file without asking. When every number is taken, the download
// folder itself: no name is proposed, and the person names the file.
QUrl attachmentSaveUrl(const QString& fileName);

}  // namespace vesk::app
