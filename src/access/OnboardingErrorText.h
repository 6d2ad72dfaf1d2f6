#pragma once

// The one line a screen of onboarding or the lock screen shows for a failed
// operation: the failure's own user message when it carries one.

#include <QString>

#include <exception>
#include <optional>

namespace pellum {

// The user message of the failure, or none when it carries no text (a
// cancellation, a bare crypto failure, an unknown exception).
std::optional<QString> userMessageOf(std::exception_ptr error);

// The user message, else the screen's fixed fallback.
QString userMessageOr(std::exception_ptr error, const QString &fallback);

} // namespace pellum
