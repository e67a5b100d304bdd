/*
 * Builds the text of an autostart entry and keeps the file on disk in step with it. autostartEntry
 * computes the path and the full Exec line without touching the disk, and the other two functions
 * work from that value. setAutostart writes or removes the file and then looks at the disk again,
 * so its result reports what is there and not what was attempted.
 */
#include "app/shell/autostart_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace vesk::app {
namespace {

// The program path as one quoted argument of an Exec line.
QString quotedExecArgument(const QString& path) {
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    // The file's string escaping comes on top of the quoting.
    QString escaped;
    // A second pass over the quoted text, so the backslashes added above are doubled too: a$b
    // becomes a\$b and then a\\$b, and one backslash in the path ends up as four.
    for (const QChar c : quoted) {
        if (c == QLatin1Char('\\')) escaped += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n')) escaped += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r')) escaped += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t')) escaped += QStringLiteral("\\t");
        else if (c == QLatin1Char('%')) escaped += QStringLiteral("%%");
        else escaped += c;
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

}  // namespace

AutostartEntry autostartEntry(const QString& programPath, const QString& configHome) {
    QString home = configHome;
    if (home.isEmpty()) home = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (home.isEmpty()) home = QDir::home().filePath(QStringLiteral(".config"));
    return {QDir(home).filePath(QStringLiteral("autostart/halvo.desktop")),
            QStringLiteral("Exec=") + quotedExecArgument(programPath) + QStringLiteral(" --background")};
}

bool autostartIsSet(const AutostartEntry& entry) {
    QFile file(entry.filePath);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // The first Exec line decides and later ones are not read. The match is exact, so a
        // trailing carriage return or a changed argument reads as not set.
        if (line.startsWith(QStringLiteral("Exec="))) return line == entry.execLine;
    }
    return false;
}

bool setAutostart(const AutostartEntry& entry, bool wanted) {
    if (!wanted) {
        QFile::remove(entry.filePath);
        // The result of remove is not used, because it also fails when there was no file; absence
        // is what counts.
        return !QFileInfo::exists(entry.filePath);
    }
    if (!QDir().mkpath(QFileInfo(entry.filePath).absolutePath())) return false;
    QSaveFile file(entry.filePath);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Set between open and commit, so the permissions are on the temporary file before it is
    // renamed into place.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Halvo\n") + entry.execLine +
                         QLatin1Char('\n');
    file.write(text.toUtf8());
    // A failed write above makes commit return false and leaves the former file untouched.
    return file.commit() && autostartIsSet(entry);
}

}  // namespace vesk::app
