// libFuzzer target: opening and converting any bytes as a Word document
// ends in a result or a DocxError, never anything else.
#include "import/DocxMarkdown.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pellum;
    try {
        auto zip = DocxMarkdown::open(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
        const auto result = DocxMarkdown::convert(*zip, QStringLiteral("x"));
        for (const QString &image : result.images) {
            try {
                (void)zip->data(image, 1 << 20);
            } catch (const ZipReadException &) {
            }
        }
    } catch (const DocxException &) {
    }
    return 0;
}
