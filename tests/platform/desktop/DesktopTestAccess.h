#pragma once

// What the tests look at inside the classes of src/platform/desktop/ (see
// support/TestObject.h): each such class names DesktopTestAccess its friend.

#include "support/TestObject.h"

#include <QtGlobal>

namespace pellum {

class Clipboard;

struct DesktopTestAccess : TestObjectAccess {
    // Clipboard
    // Grows by one with every change of the clipboard's contents, ours or
    // another program's.
    static qint64 changeCount(TestObject<Clipboard> auto &&clipboard) { return in(clipboard).changeCount_; }
    static bool isAwaitingClear(TestObject<Clipboard> auto &&clipboard)
    {
        return in(clipboard).sensitiveChangeCount_.has_value();
    }
};

} // namespace pellum
