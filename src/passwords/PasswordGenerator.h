#pragma once

// The strong-password generator behind the edit form's wand button.

#include <QString>

#include <cstdint>
#include <functional>
#include <span>

namespace pellum {

// Fills the span with random bytes; throws when it cannot.
using RandomSource = std::function<void(std::span<std::uint8_t>)>;

// The 64 characters a generated password is drawn from: lower-case letters
// without "l", upper-case letters without "I" and "O", the digits 2 to 9 and
// "-_.!@#%".
inline constexpr char16_t kStrongPasswordAlphabet[] = u"abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789-_.!@#%";

// `length` characters (none for 0 or less), each drawn without bias from
// eight bytes of the source read as a little-endian number r, at index
// r >> 58. The default source is the system's secure generator; a failure
// of the source propagates, nothing falls back.
QString generateStrongPassword(int length);
QString generateStrongPassword(int length, const RandomSource &source);

} // namespace pellum
