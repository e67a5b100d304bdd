#include "app/model/attachment_save_name.h"

#include "app/model/download_folder.h"
#include "kit/conversation/received_file_name.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace vesk::app {

namespace {

// Checked character by character, not with a regular expression: a name holding an unpaired
// surrogate is not valid UTF-16, and a regular expression would not match anything in it.
bool refusedInName(QChar c) {
    return c.unicode() <= 0x1F || QStringView(u"<>:\"/\\|?*").contains(c);
}

// At most `length` UTF-16 units, never half of a pair: the code point is dropped whole.
void cutToUnits(QString& name, qsizetype length) {
    if (name.size() <= length) return;
    qsizetype keep = length;
    if (name.at(keep - 1).isHighSurrogate() && name.at(keep).isLowSurrogate()) --keep;
    name.truncate(keep);
}

// At most `limit` bytes of UTF-8, cut between code points. An unpaired surrogate counts as the
// three-byte replacement character it is written as.
void cutToUtf8Bytes(QString& name, qsizetype limit) {
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name.at(i).unicode();
        const bool pair = name.at(i).isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate();
        const qsizetype width = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (bytes + width > limit) {
            name.truncate(i);
            return;
        }
        bytes += width;
        if (pair) ++i;
    }
}

void dropTrailingDotsAndSpaces(QString& name) {
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))) name.chop(1);
}

}  // namespace

QString attachmentSaveName(const QString& fileName) {
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$"));

    QString name = fileName;
    for (QChar& c : name) {
        if (refusedInName(c)) c = QLatin1Char('_');
    }
    cutToUnits(name, kSavedNameLength);
    name = kit::withoutHiddenFileNameCharacters(name);
    cutToUtf8Bytes(name, kSavedNameBytes);
    name = name.trimmed();
    dropTrailingDotsAndSpaces(name);
    if (name.isEmpty()) return QStringLiteral("attachment");
    const QString stem = name.section(QLatin1Char('.'), 0, 0).toUpper();
    if (reserved.match(stem).hasMatch()) {
        // The prefix takes its bytes from the end, so the number still fits.
        name = QStringLiteral("attachment_") + name;
        cutToUtf8Bytes(name, kSavedNameBytes);
        dropTrailingDotsAndSpaces(name);
        return name;
    }
    // A leading dot hides the file and, where the download folder is the home folder, would
    // propose a peer's ".bashrc" as the person's own.
    if (name.startsWith(QLatin1Char('.'))) name[0] = QLatin1Char('_');
    return name;
}

QString numberedSaveName(const QString& name, int number) {
    if (number == 0) return name;
    const QString mark = QStringLiteral(" (%1)").arg(number);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only a dot after the first character starts an extension; the name never begins with one.
    if (dot <= 0) return name + mark;
    return name.left(dot) + mark + name.mid(dot);
}

QUrl attachmentSaveUrl(const QString& fileName) {
    const QDir folder(downloadFolder());
    const QString name = attachmentSaveName(fileName);
    // The file dialog overwrites a proposed name without asking, so an existing name (a link
    // counts, even one that points nowhere) is never proposed.
    for (int number = 0; number <= kSavedNameNumbers; ++number) {
        const QString path = folder.filePath(numberedSaveName(name, number));
        const QFileInfo existing(path);
        if (!existing.exists() && !existing.isSymLink()) return QUrl::fromLocalFile(path);
    }
    return QUrl::fromLocalFile(folder.absolutePath() + QLatin1Char('/'));
}

}  // namespace vesk::app
