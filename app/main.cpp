// The entry of the desktop program `halvo`: the application object (a QApplication, because the
// notification-area icon needs Widgets) and the Program, which starts everything, runs the event
// loop and tears down in order when it goes.
#include "app/program.h"
#include "kit/http/tls_library.h"

#include <QApplication>
#include <QStringList>
#include <QtQml/qqmlextensionplugin.h>

// The module `Halvo` is linked statically; this pulls in its registration and resources.
Q_IMPORT_QML_PLUGIN(HalvoPlugin)

int main(int argc, char** argv) {
    vesk::kit::initializeTlsLibrary();  // before anything touches OpenSSL
    QApplication application(argc, argv);
    vesk::app::Program program(QCoreApplication::arguments());
    if (const auto code = program.start()) return *code;
    return program.exec();
}
