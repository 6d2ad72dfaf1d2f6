#pragma once

// What the tests look at inside the classes of src/import/ (see
// support/TestObject.h): each such class names ImportTestAccess its friend.

#include "support/TestObject.h"

namespace pellum {

class DocxZip;
class XmlNode;

struct ImportTestAccess : TestObjectAccess {
    // DocxZip
    static decltype(auto) entryCount(TestObject<DocxZip> auto &&zip) { return in(zip).entryCount(); }
    static decltype(auto) spent(TestObject<DocxZip> auto &&zip) { return in(zip).spent(); }

    // XmlNode
    static decltype(auto) attributes(TestObject<XmlNode> auto &&node) { return in(node).attributes(); }
};

} // namespace pellum
