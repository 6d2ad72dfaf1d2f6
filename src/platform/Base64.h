#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellum::platform {

// Standard base64 (RFC 4648 section 4) with '=' padding and no line breaks.
std::string base64Encode(std::span<const std::uint8_t> bytes);

// Length of the encoding of n bytes, and encoding into a buffer of that
// many UTF-16 code units.
std::size_t base64EncodedLength(std::size_t n);
void base64EncodeTo(std::span<const std::uint8_t> bytes, char16_t *out);
// The same into a buffer of that many bytes (ASCII).
void base64EncodeTo(std::span<const std::uint8_t> bytes, char *out);

// Strict decoding: only the standard alphabet, a length that is a multiple
// of four, padding only at the very end (at most two '='), and no bits set
// in the unused low part of the last symbol. Anything else gives none.
std::optional<std::vector<std::uint8_t>> base64DecodeStrict(std::string_view text);
std::optional<std::vector<std::uint8_t>> base64DecodeStrict(std::u16string_view text);
// The same into a buffer that is reused from one call to the next: false,
// and the buffer's content undefined, for a text that is not strict base64.
bool base64DecodeStrictInto(std::string_view text, std::vector<std::uint8_t> &out);
// The same without the vector path that the two above take for long texts
// on processors that have it: what they must agree with.
bool base64DecodeStrictIntoPlain(std::string_view text, std::vector<std::uint8_t> &out);

} // namespace pellum::platform
