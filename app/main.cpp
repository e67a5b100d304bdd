// The entry of the desktop program `halvo`: the application object (a QApplication, because the
// notification-area icon needs Widgets) and the Program, which starts everything, runs the event
// loop and tears down in order when it goes. Before either, the process gives up core dumps, so
// no crash or debugger request writes its keys and messages to disk, and, while it has one thread,
// gives the activation token its environment entry. Without a display it ends with one line.
#include "app/display_connection.h"
#include "app/program.h"
#include "app/shell/activation_token.h"
#include "app/shell/memory_dumps.h"
#include "kit/http/tls_library.h"

#include <QApplication>
#include <QStringList>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <optional>

// The module `Halvo` is linked statically; this pulls in its registration and resources.
Q_IMPORT_QML_PLUGIN(HalvoPlugin)

int main(int argc, char** argv) {
    if (const vesk::app::MemoryDumpsForbidden forbidden = vesk::app::forbidMemoryDumps(); !forbidden.done) {
        std::fprintf(stderr, "halvo: %s\n", forbidden.failure.toLocal8Bit().constData());
        return 1;
    }
    vesk::app::reserveActivationToken();  // before any thread starts
    vesk::kit::initializeTlsLibrary();    // before anything touches OpenSSL
    std::optional<vesk::app::DisplayConnectionGuard> displayGuard(std::in_place);
    QApplication application(argc, argv);
    displayGuard.reset();
    vesk::app::Program program(QCoreApplication::arguments());
    if (const auto code = program.start()) return *code;
    return program.exec();
}
