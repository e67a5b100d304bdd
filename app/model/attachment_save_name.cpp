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

}  // namespace

QString attachmentSaveName(const QString& fileName) {
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$"));

    QString name = kit::withoutHiddenFileNameCharacters(fileName);
    for (QChar& c : name) {
        if (refusedInName(c)) c = QLatin1Char('_');
    }
    if (name.size() > kSavedNameLength) {
        qsizetype keep = kSavedNameLength;
        // Cutting between the halves of a pair would leave an unpaired high surrogate.
        if (name.at(keep - 1).isHighSurrogate()) --keep;
        name.truncate(keep);
    }
    name = name.trimmed();
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))) name.chop(1);
    if (name.isEmpty()) return QStringLiteral("attachment");
    const QString stem = name.section(QLatin1Char('.'), 0, 0).toUpper();
    if (reserved.match(stem).hasMatch()) return QStringLiteral("attachment_") + name;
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
    for (int number = 0;; ++number) {
        const QString path = folder.filePath(numberedSaveName(name, number));
        const QFileInfo existing(path);
        if (!existing.exists() && !existing.isSymLink()) return QUrl::fromLocalFile(path);
    }
}

}  // namespace vesk::app
