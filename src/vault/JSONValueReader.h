#pragma once

#include "vault/JSONValue.h"

#include <optional>

namespace pellum::detail {

// Reads one JSON value that starts at p under the rules of
// JSONValue::parse; `depth` is the nesting level of the array or object it
// stands in (0 for a whole document). On success p is past the value.
std::optional<JSONValue> readJSONValue(const char *&p, const char *end, int depth);

} // namespace pellum::detail
