#include "app/shell/program_icon.h"

#include "app/shell/desktop_id.h"

#include <QGuiApplication>
#include <QString>

namespace vesk::app {

QIcon programIcon() {
    const QString id = QString::fromLatin1(kDesktopId);
    return QIcon::fromTheme(id, QIcon(QStringLiteral(":/icons/%1.svg").arg(id)));
}

void applyDesktopIdentity() {
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
    QGuiApplication::setWindowIcon(programIcon());
}

}  // namespace vesk::app
