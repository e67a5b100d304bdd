/*
 * Reads the environment anew at each call; a set but empty address counts as none.
 */
#include "posix/session_bus.h"

#include <cstdlib>

namespace vesk::posix {

bool sessionBusAnnounced() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address != nullptr && *address != '\0';
}

}  // namespace vesk::posix
