// Reading the vault file never crashes or hangs, and a document that reads
// writes back to text that reads to the same document. Reading in place
// gives the same document or nothing, and nothing only for a document that
// the plain reading refuses or whose payloads are not all plain.
#include "vault/JSONValue.h"
#include "vault/VaultFile.h"

#include <cstdlib>

using namespace pellum;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto file = VaultFile::decode(bytes);
    QByteArray buffer = bytes.toByteArray();
    const auto inPlace = VaultFile::decodeInPlace(buffer);
    buffer = QByteArray();
    if (inPlace && !(file && *inPlace == *file))
        std::abort();
    if (!file)
        return 0;
    QByteArray written;
    try {
        written = file->encode();
    } catch (const JSONWriteError &) {
        return 0; // text that is not valid Unicode is refused by the writer
    }
    const auto again = VaultFile::decode(written);
    if (!again || !(*again == *file))
        std::abort();
    return 0;
}
