#pragma once

// What the lists and the sidebar ask about the vault's notes without
// walking them: where a note stands in the list, how many active and pinned
// notes there are, how many were last changed within a span of time, the
// notebooks and tags the active notes use and how often. The vault tells it
// of every change of its list (a changed note takes out its old entries and
// puts in its new ones), so an answer costs the same in any vault. Names count together when they are equal as plain
// text (canonical equivalence); each distinct spelling is normalised once.
// GUI thread only, like the vault, once handed to it (it may be built on
// another thread before).

#include "vault/Date.h"
#include "vault/Note.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

namespace pellum {

class NoteIndex {
public:
    struct NameCount {
        QString name;
        qsizetype count = 0;
        friend bool operator==(const NameCount &, const NameCount &) = default;
    };

    // Forgets everything and takes in the whole list.
    void rebuild(const std::vector<Note> &notes);
    // The note was put at the end of the list.
    void appended(const Note &note, std::size_t position);
    // The note at its position changed from `before`.
    void changed(const Note &before, const Note &after);
    // The notes were taken out of the list, which now is `notes`.
    void removed(const std::vector<Note> &gone, const std::vector<Note> &notes);

    // The first position of the id in the list.
    std::optional<std::size_t> position(const QString &id) const;
    qsizetype activeCount() const { return active_; }
    qsizetype pinnedCount() const { return pinned_; }
    // The active notes last changed in [beginMs, endMs), milliseconds since
    // 1970 (a note's time taken down to its whole millisecond).
    qsizetype modifiedBetween(qint64 beginMs, qint64 endMs) const;
    static qint64 millisecondsOf(Date date);

    // The NFC form of a name, normalised once per distinct spelling.
    const QString &form(const QString &name) const;

    // The active notes whose notebook is the name (empty: those in none).
    qsizetype notesIn(const QString &notebook) const;
    // The non-empty notebooks of the active notes, in the order of the list,
    // each under the spelling of the first note that uses it. `notes` is the
    // list the index was told of.
    const QStringList &notebooks(const std::vector<Note> &notes) const;
    // The active notes' tags with the number of their uses, each under the
    // spelling seen first in the list; in no particular order.
    std::vector<NameCount> tags(const std::vector<Note> &notes) const;

private:
    friend struct VaultTestAccess;

    // The names of one kind (notebooks, tags): each spelling seen and each
    // NFC form, with their uses by the active notes. Entries stay once made
    // (a spelling is looked up once per use, never normalised again).
    struct Names {
        struct Spelling {
            QString text;
            qsizetype form = 0;
            qsizetype count = 0;
        };
        struct Form {
            qsizetype count = 0;
            qsizetype spellings = 0; // those in use
        };
        QHash<QString, qsizetype> bySpelling;
        QHash<QString, qsizetype> byForm;
        std::vector<Spelling> spellings;
        std::vector<Form> forms;
        qsizetype formsInUse = 0;

        qsizetype formOf(const QString &name, const NoteIndex &index) const;
    };

    // The parts of a note's entries.
    enum Part { countsPart = 1, notebookPart = 2, tagsPart = 4, allParts = 7 };
    void count(const Note &note, int sign, int parts);
    // True when a spelling came or went.
    bool use(Names &names, const QString &spelling, int sign);
    void indexPositions(const std::vector<Note> &notes);

    QHash<QString, std::size_t> positions_;
    qsizetype active_ = 0;
    qsizetype pinned_ = 0;
    // The change times of the active notes, in order (millisecondsOf).
    std::vector<qint64> modified_;
    // While the whole list is taken in: times appended, sorted at the end.
    bool taking_ = false;
    Names notebooks_;
    Names tags_;
    mutable QHash<QString, QString> forms_;
    // The orders that depend on the list, worked out again after a
    // spelling came or went.
    mutable bool notebookOrderStale_ = true;
    mutable bool tagSpellingsStale_ = true;
    mutable QStringList notebookOrder_;
    mutable std::vector<qsizetype> tagSpelling_; // by form, -1: not seen
    // How often a name was normalised, the list walked and the whole list
    // taken in (for the tests).
    mutable qsizetype normalised_ = 0;
    mutable qsizetype walks_ = 0;
    qsizetype rebuilds_ = 0;
};

} // namespace pellum
