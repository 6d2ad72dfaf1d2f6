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
    // Whether the last write reached the disk.
    static bool lastWriteSucceeded(TestObject<platform::FileUserDefaults> auto &&defaults)
    {
        return in(defaults).lastWriteSucceeded_;
    }
};

} // namespace pellum
