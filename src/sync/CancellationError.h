#pragma once

#include <exception>

namespace pellum {

// The end of an operation that was cancelled (or whose owner was retired or
// replaced). It carries no message: a cancelled operation shows nothing.
class CancellationError : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

} // namespace pellum
