#pragma once

// While it lives this process can open no new descriptor: the soft limit
// stands at the lowest free one.
//
// The sanitizers' first check of a polymorphic type needs a descriptor of
// its own (a pipe that tells whether memory is readable), so the types a
// test sees while the limit holds are checked once before: a memory file's
// error, built here.

#include "platform/MemoryFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace pellum::test {

class NoFreeDescriptor {
public:
    NoFreeDescriptor()
    {
        {
            const platform::MemoryFileError known(EMFILE);
            (void)known.error();
        }
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (lowest < 0)
            return;
        ::close(lowest);
        rlimit low = saved_;
        low.rlim_cur = rlim_t(lowest);
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    ~NoFreeDescriptor() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    NoFreeDescriptor(const NoFreeDescriptor &) = delete;
    NoFreeDescriptor &operator=(const NoFreeDescriptor &) = delete;

private:
    rlimit saved_ {};
};

} // namespace pellum::test
