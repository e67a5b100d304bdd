#include "kit/http/tls_library.h"

#include <openssl/crypto.h>

namespace vesk::kit {

bool initializeTlsLibrary() {
    // Only the first initialisation decides whether the exit handler is registered.
    return OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
}

}  // namespace vesk::kit
