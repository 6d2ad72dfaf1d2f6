#pragma once

// What the tests look at inside the classes of src/platform/ (see
// support/TestObject.h): each such class names PlatformTestAccess its friend.

#include "support/TestObject.h"

namespace pellum {

namespace platform {
class FileUserDefaults;
} // namespace platform

struct PlatformTestAccess : TestObjectAccess {
    // platform::FileUserDefaults
    // Whether the last write that ended reached the disk.
    static bool lastWriteSucceeded(TestObject<platform::FileUserDefaults> auto &&defaults)
    {
        return in(defaults).lastWriteSucceeded();
    }
    // How many writes of the file have ended.
    static int writesDone(TestObject<platform::FileUserDefaults> auto &&defaults)
    {
        return in(defaults).writesDone();
    }
    // The writer starts no write while the returned lock is held; the
    // write in flight, if any, ends first.
    static auto holdWrites(TestObject<platform::FileUserDefaults> auto &&defaults)
    {
        return in(defaults).holdWrites();
    }
};

} // namespace pellum
