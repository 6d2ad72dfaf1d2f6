/*
 * Reduces text to what signupCodeDigits keeps, moving the cursor to match, and tells when six such
 * characters are complete.
 */
#include "access/EmailCodeFilter.h"

#include "sync/SignupCodeSends.h"

#include <algorithm>

namespace pellum {

EmailCodeEdit filterEmailCode(const QString &text, int cursor)
{
    EmailCodeEdit edit;
    edit.text = signupCodeDigits(text);
    const int before = std::clamp(cursor, 0, static_cast<int>(text.size()));
    // The cursor lands after as many kept characters as stood before it.
    const auto kept = static_cast<int>(signupCodeDigits(text.left(before)).size());
    edit.cursor = std::min(kept, static_cast<int>(edit.text.size()));
    return edit;
}

bool isCompleteEmailCode(const QString &code)
{
    return code.size() == 6 && signupCodeDigits(code) == code;
}

} // namespace pellum
