/*
 * Applies two kernel limits one after the other; a failure of the first is reported but does not
 * skip the second, and the result is true only when both succeeded.
 */
#include "platform/ProcessHardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pellum::platform {

bool hardenProcess()
{
    bool held = true;
    // Soft and hard limit, in that order; lowering the hard one needs no privilege.
    const struct rlimit noCore {
        0, 0
    };
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0) {
        std::fprintf(stderr,
            "pellum: warning: the core file limit cannot be set to 0 (%s); a crash may write the open vault to "
            "disk\n",
            std::strerror(errno));
        held = false;
    }
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        std::fprintf(stderr,
            "pellum: warning: the process cannot be made non-dumpable (%s); other programs of this user may read "
            "its memory\n",
            std::strerror(errno));
        held = false;
    }
    return held;
}

} // namespace pellum::platform
