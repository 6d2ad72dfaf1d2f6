// libFuzzer target: the XML reader of Word parts never crashes, hangs or
// grows without bound on any bytes.
#include "import/XmlNode.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pellum;
    try {
        const XmlNode root = XmlNode::parse(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)), 10'000);
        for (const XmlNode &child : root.childNodes()) {
            (void)child.attribute(u"val");
            (void)child.kids();
        }
    } catch (const XmlException &) {
    }
    return 0;
}
