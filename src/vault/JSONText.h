#pragma once

#include <QString>

namespace pellum::jsontext {

// The byte work on the strings of JSON text, each step in two forms side by
// side: the vector code (SSE2, SSSE3 and AVX2 where the processor runs
// them) and the byte-at-a-time code it stands beside. Both give the same
// result for every input; `scalar` is what a processor without the vector
// units runs, and what the vector code is held to.
enum class Lanes { widest, scalar };

// Reads the rest of a JSON string whose opening quote lies before p: strict
// UTF-8 (no overlong forms, no surrogates), the standard escapes, paired
// surrogate escapes. On success p is past the closing quote; the text takes
// no more room than its bytes.
bool readString(const char *&p, const char *end, QString &out, Lanes lanes = Lanes::widest);

// The first byte from q on that is not printable ASCII or is a quote or a
// backslash; end when there is none.
const char *plainEnd(const char *q, const char *end, Lanes lanes);

// Writes the string from `start` on at `to` without its backslashes, while
// its bytes are printable ASCII and every backslash stands before a slash;
// `to` is `start` itself, a place before it, or room for the whole string.
// Returns the closing quote, `to` ending after what was written; null where
// any other byte comes first, and what was written is then of no use.
const char *unescapeSlashes(const char *start, const char *end, char *&to, Lanes lanes);

// Whether a byte of [p, end) lies beyond ASCII.
bool anyBeyondASCII(const char *p, const char *end, Lanes lanes);

// The writer's plain runs. Copies the units from p on that are printable
// ASCII needing no escape ('/' needs one where `escapeSlashes`), at most
// `room` of them and no further than end, narrowed to bytes at out; returns
// how many. Bytes of `room` past them may be written over.
qsizetype copyPlainUnits(
    const char16_t *p, const char16_t *end, char *out, qsizetype room, bool escapeSlashes, Lanes lanes);
// The same for ASCII bytes.
qsizetype copyPlainBytes(const char *p, const char *end, char *out, qsizetype room, bool escapeSlashes, Lanes lanes);

} // namespace pellum::jsontext
