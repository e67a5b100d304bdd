#include "app/shell/activation_token.h"

#include <QByteArray>

#include <cstdlib>

namespace vesk::app {

void reserveActivationToken() {
    // Not overwritten: a token the launcher passed belongs to the first window.
    ::setenv(kActivationTokenVariable, "", 0);
}

void setActivationToken(const QString& token) { qputenv(kActivationTokenVariable, token.toUtf8()); }

}  // namespace vesk::app
