#pragma once

// The text a dragged note carries ("nuvora-note:" and its id) and what a
// notebook row makes of dropped texts.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace pellum {

class Vault;

inline constexpr QStringView kNoteDragPrefix = u"nuvora-note:";

// "nuvora-note:" immediately followed by the id, unchanged.
QString noteDragPayload(const QString &noteID);

// Exactly 36 characters in the 8-4-4-4-12 pattern of hexadecimal digits of
// either case. No braces, no other spellings.
bool isTextualUUID(QStringView text);

// The id a dropped text names: the exact prefix (case-sensitive) followed by
// a textual UUID, taken as written. Anything else gives none.
std::optional<QString> draggedNoteID(const QString &text);

// Moves every named note that exists, is not in the trash and lies in
// another notebook into `notebook`. A failed move leaves the note where it
// was and is not reported. True when at least one text named an id, even
// if nothing moved.
bool dropNotes(const QStringList &texts, Vault *vault, const QString &notebook);

// Which notebook row a drag is over. A row that is left clears the target
// only while it is still the one named, so a late "left" from the previous
// row does not undo the outline of the next one.
class DropTarget {
public:
    const std::optional<QString> &current() const { return current_; }
    // True when the target changed.
    bool setTargeted(bool targeted, const QString &notebook);

private:
    std::optional<QString> current_;
};

} // namespace pellum
