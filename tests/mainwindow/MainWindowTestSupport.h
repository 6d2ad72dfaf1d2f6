#pragma once

// A vault on a temporary folder with a few notes for the main window's
// tests; ids are lowercase UUIDs numbered from 1.

#include "vault/DateTexts.h"
#include "vault/VaultTestSupport.h"

#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace pellum::test {

inline QString noteID(int n)
{
    return QStringLiteral("a0000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

inline NotePayload notePayloadIn(const QString &title, const char *modified, const QString &notebook = {},
    const QStringList &tags = {}, bool pinned = false)
{
    NotePayload p = notePayload(title, {}, at(modified));
    p.notebook = notebook;
    p.tags = tags;
    p.pinned = pinned;
    return p;
}

class MainWindowTest : public VaultTest {
protected:
    // The vault clock's "now", in UTC.
    DateContext utc()
    {
        DateContext c;
        c.zone = QTimeZone::utc();
        c.now = [this] { return clock; };
        return c;
    }
};

} // namespace pellum::test
