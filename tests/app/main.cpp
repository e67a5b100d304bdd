// The app tests run on the main thread with a QGuiApplication (images, painting, the QML engine),
// like the session thread's loop; ctest sets QT_QPA_PLATFORM=offscreen.
#include "kit/http/tls_library.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    vesk::kit::initializeTlsLibrary();  // before anything touches OpenSSL
    // Off the person's own session bus (their keyring, their notifications): the tests that need
    // a bus start a private one (support/private_desktop_session.h).
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
