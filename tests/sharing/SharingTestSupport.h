#pragma once

#include <QString>

#include <ostream>

// Texts in failure output as text (never a secret: keys are not QStrings
// in these tests, and wrapped keys and sealed texts are opaque).
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
