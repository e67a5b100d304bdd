#include "app/model/attachment_save_name.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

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

    QString name = fileName;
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
    return name;
}

QUrl attachmentSaveUrl(const QString& fileName) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return QUrl::fromLocalFile(QDir(folder).filePath(attachmentSaveName(fileName)));
}

}  // namespace vesk::app
