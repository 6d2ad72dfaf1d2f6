// Payload reading never fails on an object, and what it writes reads back
// to an equal value.
#include "vault/NotePayload.h"
#include "vault/PasswordPayload.h"

#include <cstdlib>

using namespace pellum;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto value = JSONValue::parse(bytes);
    if (value) {
        // Values are compared, not bytes, so the writer may change spacing.
        const auto again = JSONValue::parse(value->serialize());
        if (!again || !(*again == *value))
            std::abort();
    }
    if (auto note = NotePayload::decode(bytes)) {
        // A note may only be read from bytes the JSON parser also accepts, and only from an
        // object.
        if (!value || !value->isObject())
            std::abort();
        // The first encoding may differ from the input; decoding and encoding it once more must
        // change nothing.
        const auto back = NotePayload::decode(note->encode());
        if (!back || !(back->encode() == note->encode()))
            std::abort();
    }
    if (auto password = PasswordPayload::decode(bytes)) {
        const auto back = PasswordPayload::decode(password->encode());
        if (!back || !(back->encode() == password->encode()))
            std::abort();
    }
    return 0;
}
