// The activation token's environment entry: made once before any thread, it takes every later
// token in place, so the environment never grows while other threads read it; a launcher's token
// is kept for the first window.
#include "app/shell/activation_token.h"

#include <gtest/gtest.h>

#include <QByteArray>

extern char** environ;

namespace vesk::app {
namespace {

int environmentEntries() {
    int count = 0;
    while (environ[count] != nullptr) ++count;
    return count;
}

TEST(ActivationToken, TheReservedEntryTakesEveryLaterTokenInPlace) {
    qunsetenv(kActivationTokenVariable);
    reserveActivationToken();
    EXPECT_TRUE(qEnvironmentVariableIsSet(kActivationTokenVariable));
    EXPECT_TRUE(qgetenv(kActivationTokenVariable).isEmpty());

    const int entries = environmentEntries();
    char** const table = environ;
    for (const char* token : {"first-token", "second-token", ""}) {
        setActivationToken(QString::fromLatin1(token));
        EXPECT_EQ(qgetenv(kActivationTokenVariable), QByteArray(token));
        EXPECT_EQ(environmentEntries(), entries) << token;
        EXPECT_EQ(environ, table) << token;
    }

    // A token the launcher passed stays for the first window.
    setActivationToken(QStringLiteral("from-the-launcher"));
    reserveActivationToken();
    EXPECT_EQ(qgetenv(kActivationTokenVariable), QByteArray("from-the-launcher"));
    qunsetenv(kActivationTokenVariable);
}

}  // namespace
}  // namespace vesk::app
