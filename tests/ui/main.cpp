// test_ui runs the real window: one QApplication (the program's application object) on the xcb
// platform (unless one is set) under Xvfb, which ctest starts for each test (tests/ui/under-xvfb),
// with Mesa's software GL.
#include "kit/http/tls_library.h"

#include <QApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(HalvoPlugin)

int main(int argc, char** argv) {
    vesk::kit::initializeTlsLibrary();  // before anything touches OpenSSL
    // Off the person's own session bus (their keyring, their notifications): the tests that need
    // a bus start a private one (support/private_desktop_session.h).
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Off the desktop's own Qt theme too, which Qt picks by the desktop it finds (GTK's under
    // GNOME, with the GTK file dialogs): the windows under test, their file dialogs included, are
    // Qt's own wherever the tests were started.
    qunsetenv("QT_QPA_PLATFORMTHEME");
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DESKTOP_SESSION");
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    if (qEnvironmentVariableIsEmpty("LIBGL_ALWAYS_SOFTWARE")) qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
