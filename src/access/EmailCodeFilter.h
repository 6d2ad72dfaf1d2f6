#pragma once

// The e-mail code field keeps only the digits of what is typed or pasted:
// at most six, digits of other scripts written as ASCII. The caret stays
// behind the same digits it was behind.

#include <QString>

namespace pellum {

struct EmailCodeEdit {
    QString text;
    int cursor = 0;

    bool operator==(const EmailCodeEdit &) const = default;
};

// The field's new text and caret after the user changed it to `text` with
// the caret at `cursor`.
EmailCodeEdit filterEmailCode(const QString &text, int cursor);

// Exactly six ASCII digits.
bool isCompleteEmailCode(const QString &code);

} // namespace pellum
