/*
 * Applies two process-wide settings in order and stops at the first failure; a setting already
 * made stays in force.
 */
#include "app/shell/memory_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace vesk::app {

MemoryDumpsForbidden forbidMemoryDumps() {
    MemoryDumpsForbidden result;
    const rlimit noCoreFile{0, 0};
    if (setrlimit(RLIMIT_CORE, &noCoreFile) != 0) {
        result.failure = QStringLiteral("cannot set the core-file limit to zero: ") + QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    // Unlike the limit above, which child programs inherit, this mark is normally reset when a
    // process executes another program.
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        result.failure = QStringLiteral("cannot mark the process not dumpable: ") + QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    result.done = true;
    return result;
}

}  // namespace vesk::app
