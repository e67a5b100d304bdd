// The kit tests run on the main thread with a QCoreApplication, like the session thread's loop.
#include "kit/http/tls_library.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    vesk::kit::initializeTlsLibrary();  // before anything touches OpenSSL
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
