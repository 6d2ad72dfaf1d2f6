// libFuzzer target: the JPEG metadata stripper never crashes or reads past
// its input on any bytes, never grows a file, and stripping what it gave
// changes nothing more.
#include "attachments/ImagePipeline.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pellum;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const QByteArray stripped = stripJpegMetadata(input);
        if (stripped.size() > input.size())
            std::abort();
        if (stripJpegMetadata(stripped) != stripped)
            std::abort();
    } catch (const NotJpegException &) {
    }
    return 0;
}
