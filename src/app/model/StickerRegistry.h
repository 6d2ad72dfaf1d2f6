#pragma once

// The ids of the notes that have a sticky-note window on screen. The
// application model holds the one registry of the run; only the sticky-note
// windows write it (a window adds its id when it comes on screen and removes
// it when it closes), the editor's "Masaüstüne yapıştır" only asks whether
// one more window may open. Kept in memory only, never observed, never saved.

#include <QSet>
#include <QString>

namespace pellum {

struct StickerRegistry {
    // At most this many sticky-note windows at a time.
    static constexpr qsizetype kLimit = 50;

    QSet<QString> open;

    bool contains(const QString &noteID) const { return open.contains(noteID); }
    qsizetype size() const { return open.size(); }

    // An id already registered is always accepted; a new one only while
    // fewer than kLimit ids are registered.
    bool accepts(const QString &noteID) const { return open.contains(noteID) || open.size() < kLimit; }

    // Registers the id when accepts() allows it; false when it was refused.
    bool insert(const QString &noteID)
    {
        if (!accepts(noteID))
            return false;
        open.insert(noteID);
        return true;
    }

    void remove(const QString &noteID) { open.remove(noteID); }

    friend bool operator==(const StickerRegistry &, const StickerRegistry &) = default;
};

} // namespace pellum
