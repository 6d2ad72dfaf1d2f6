/*
 * Turns a note id into drag text and back, and files dropped notes under a notebook. A dropped
 * text passes the prefix check and then the UUID check; the ids that survive go to the vault one
 * by one.
 */
#include "mainwindow/NoteDrag.h"

#include "vault/TextCompare.h"
#include "vault/Vault.h"

#include <exception>

namespace pellum {

QString noteDragPayload(const QString &noteID)
{
    return kNoteDragPrefix.toString() + noteID;
}

bool isTextualUUID(QStringView text)
{
    // Surplus text fails here: an id with a trailing space has 37 characters.
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Dashes at 8, 13, 18 and 23 close groups of 8, 4, 4 and 4 digits, leaving 12 at the end.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
            continue;
        }
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex)
            return false;
    }
    return true;
}

std::optional<QString> draggedNoteID(const QString &text)
{
    if (!text.startsWith(kNoteDragPrefix, Qt::CaseSensitive))
        return std::nullopt;
    const QStringView rest = QStringView(text).mid(kNoteDragPrefix.size());
    if (!isTextualUUID(rest))
        return std::nullopt;
    return rest.toString();
}

bool dropNotes(const QStringList &texts, Vault *vault, const QString &notebook)
{
    QStringList ids;
    for (const QString &text : texts)
        if (auto id = draggedNoteID(text))
            ids.append(*id);
    if (vault) {
        for (const QString &id : ids) {
            const std::optional<Note> note = vault->note(id);
            if (!note || note->deleted || plainTextEqual(note->payload.notebook, notebook))
                continue;
            // One try per note, so a failed move does not stop the ids after it.
            try {
                vault->setNotebook(id, notebook);
            } catch (const std::exception &) {
                // The vault kept the note where it was.
            }
        }
    }
    // Counts the ids recognised, not the moves, so a null vault can still give true.
    return !ids.isEmpty();
}

bool DropTarget::setTargeted(bool targeted, const QString &notebook)
{
    if (targeted) {
        if (current_ == notebook)
            return false;
        current_ = notebook;
        return true;
    }
    if (current_ != notebook)
        return false;
    current_.reset();
    return true;
}

} // namespace pellum
