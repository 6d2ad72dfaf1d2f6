#pragma once

#include <QString>

#include <cstdint>
#include <span>

namespace pellum {

// Two lowercase hexadecimal digits per byte, in order, without separators.
QString hexString(std::span<const std::uint8_t> bytes);

} // namespace pellum
