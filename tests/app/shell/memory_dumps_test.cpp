// Giving up core dumps: run in a child process, since the step cannot be undone and the test
// process itself must stay debuggable. The child reports what the kernel then holds for it.
#include "app/shell/memory_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

// The child's exit codes, one per fact it checks.
enum class MemoryDumpChildExit : int {
    AllHeld = 0,
    StepFailed = 1,
    StillDumpable = 2,
    CoreLimitNotZero = 3,
    CoreLimitRaised = 4,
};

MemoryDumpChildExit checkInChild() {
    if (!forbidMemoryDumps().done) return MemoryDumpChildExit::StepFailed;
    if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) return MemoryDumpChildExit::StillDumpable;
    rlimit limit{};
    if (getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_cur != 0 || limit.rlim_max != 0) {
        return MemoryDumpChildExit::CoreLimitNotZero;
    }
    // The hard limit is zero too, so nothing later in the process can turn dumps back on.
    const rlimit raised{RLIM_INFINITY, RLIM_INFINITY};
    if (setrlimit(RLIMIT_CORE, &raised) == 0) return MemoryDumpChildExit::CoreLimitRaised;
    return MemoryDumpChildExit::AllHeld;
}

TEST(MemoryDumpsTest, TheProcessIsNotDumpableAndItsCoreLimitIsZeroForGood) {
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) _exit(static_cast<int>(checkInChild()));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(static_cast<MemoryDumpChildExit>(WEXITSTATUS(status)), MemoryDumpChildExit::AllHeld);
}

}  // namespace
}  // namespace vesk::app
