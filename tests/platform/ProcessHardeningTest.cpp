#include "platform/ProcessHardening.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the child found, as its exit status: one bit per step that did not
// hold.
enum : int { reportedFailure = 1, stillDumpable = 2, softCoreLimit = 4, hardCoreLimit = 8 };

// The calls change the process for good: they run in a child, which ends
// with _exit, so nothing of the test program runs after them.
int hardenedChildStatus()
{
    const pid_t child = ::fork();
    if (child == 0) {
        // Cores allowed as far as the hard limit lets: the call must lower
        // the limit itself (the sanitizers' runtime may have set it to 0).
        struct rlimit allowed { };
        if (::getrlimit(RLIMIT_CORE, &allowed) == 0 && allowed.rlim_max > 0) {
            allowed.rlim_cur = allowed.rlim_max;
            ::setrlimit(RLIMIT_CORE, &allowed);
        }
        int found = 0;
        if (!pellum::platform::hardenProcess())
            found |= reportedFailure;
        if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0)
            found |= stillDumpable;
        struct rlimit core { };
        if (::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0)
            found |= softCoreLimit;
        if (core.rlim_max != 0)
            found |= hardCoreLimit;
        ::_exit(found);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(ProcessHardening, LeavesNoCoreFileAndNoDumpableProcess)
{
    EXPECT_EQ(hardenedChildStatus(), 0);
}

} // namespace
