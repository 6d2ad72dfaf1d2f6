/*
 * Keeps running totals over a list of notes, so counts, date ranges and names in use can be read
 * without walking the list each time. A rebuild counts everything; later additions, edits and
 * removals pass through count, which skips trashed notes and hands names to use. Notebook order
 * and the tag spelling to show depend on list order, so changes only mark them stale and the next
 * read works them out. The list handed to those reads must match the changes reported so far.
 */
#include "vault/NoteIndex.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace pellum {

void NoteIndex::rebuild(const std::vector<Note> &notes)
{
    ++rebuilds_;
    active_ = 0;
    pinned_ = 0;
    // A name whose count falls to zero keeps its slot, because slots are addressed by number; only
    // this reset drops such names.
    notebooks_ = {};
    tags_ = {};
    modified_.clear();
    modified_.reserve(notes.size());
    // While this is set, count appends times unsorted, and the single sort below restores the
    // order that the binary searches need.
    taking_ = true;
    for (const Note &n : notes)
        count(n, 1, allParts);
    taking_ = false;
    std::sort(modified_.begin(), modified_.end());
    indexPositions(notes);
    notebookOrderStale_ = true;
    tagSpellingsStale_ = true;
}

void NoteIndex::appended(const Note &note, std::size_t position)
{
    // When an id occurs twice, the first position wins, as in indexPositions.
    if (!positions_.contains(note.id))
        positions_.insert(note.id, position);
    // At the end of the list a note moves no name's first use; a name of
    // its own goes last.
    count(note, 1, allParts);
}

// Takes the old state out and puts the new one in, so `before` must be exactly what was counted
// earlier. Positions are not touched: the note has to keep its id and its place.
void NoteIndex::changed(const Note &before, const Note &after)
{
    // An edit of the title or the body leaves the names alone, and with them
    // the orders that depend on the list.
    const bool sameState = before.deleted == after.deleted;
    int parts = countsPart;
    // Marked stale here because use reports only spellings that appear or vanish. Moving one note
    // between two notebooks that both stay in use reports nothing, yet can change which is met
    // first.
    if (!sameState || before.payload.notebook != after.payload.notebook) {
        parts |= notebookPart;
        notebookOrderStale_ = true;
    }
    if (!sameState || before.payload.tags != after.payload.tags) {
        parts |= tagsPart;
        tagSpellingsStale_ = true;
    }
    count(before, -1, parts);
    count(after, 1, parts);
}

// `notes` is the list after the removal, since every later note has moved up and positions are
// taken from it afresh.
void NoteIndex::removed(const std::vector<Note> &gone, const std::vector<Note> &notes)
{
    for (const Note &n : gone)
        count(n, -1, allParts);
    indexPositions(notes);
    notebookOrderStale_ = true;
    tagSpellingsStale_ = true;
}

void NoteIndex::indexPositions(const std::vector<Note> &notes)
{
    positions_.clear();
    positions_.reserve(static_cast<qsizetype>(notes.size()));
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (!positions_.contains(notes[i].id))
            positions_.insert(notes[i].id, i);
}

std::optional<std::size_t> NoteIndex::position(const QString &id) const
{
    const auto found = positions_.constFind(id);
    if (found == positions_.constEnd())
        return std::nullopt;
    return *found;
}

qint64 NoteIndex::millisecondsOf(Date date)
{
    // Floor rounds towards the past on both sides of 1970: -0.5 ms becomes -1, where a plain cast
    // would give 0.
    const double ms = std::floor(date.clamped().secondsSince1970 * 1000.0);
    return static_cast<qint64>(ms);
}

// The range includes its begin and excludes its end, so adjoining ranges count no note twice. With
// times 10, 20, 20, 30, the range 20 to 30 gives 2.
qsizetype NoteIndex::modifiedBetween(qint64 beginMs, qint64 endMs) const
{
    if (endMs <= beginMs)
        return 0;
    const auto first = std::lower_bound(modified_.begin(), modified_.end(), beginMs);
    const auto last = std::lower_bound(first, modified_.end(), endMs);
    return static_cast<qsizetype>(last - first);
}

// Composed and decomposed ways of writing one name share a form. Results are cached and survive a
// rebuild, so each distinct name is normalised once.
const QString &NoteIndex::form(const QString &name) const
{
    auto found = forms_.constFind(name);
    if (found == forms_.constEnd()) {
        ++normalised_;
        found = forms_.insert(name, name.normalized(QString::NormalizationForm_C));
    }
    return *found;
}

void NoteIndex::count(const Note &note, int sign, int parts)
{
    if (note.deleted)
        return;
    if (parts & countsPart) {
        active_ += sign;
        if (note.payload.pinned)
            pinned_ += sign;
        const qint64 at = millisecondsOf(note.payload.modifiedAt);
        // Outside a rebuild the vector must stay sorted: a new time goes in after its equals, and
        // a removal erases just one of them.
        if (taking_)
            modified_.push_back(at);
        else if (sign > 0)
            modified_.insert(std::upper_bound(modified_.begin(), modified_.end(), at), at);
        else if (const auto found = std::lower_bound(modified_.begin(), modified_.end(), at);
                 found != modified_.end() && *found == at)
            modified_.erase(found);
    }
    if ((parts & notebookPart) && use(notebooks_, note.payload.notebook, sign))
        notebookOrderStale_ = true;
    if (parts & tagsPart)
        for (const QString &tag : note.payload.tags)
            if (use(tags_, tag, sign))
                tagSpellingsStale_ = true;
}

// Returns true when this spelling comes into use or goes out of it. If a composed "é" is in use
// once and a decomposed one arrives, the form's count and its spellings both go from 1 to 2,
// formsInUse stays, and the result is true.
bool NoteIndex::use(Names &names, const QString &spelling, int sign)
{
    auto found = names.bySpelling.constFind(spelling);
    if (found == names.bySpelling.constEnd()) {
        const QString &f = form(spelling);
        auto slot = names.byForm.constFind(f);
        if (slot == names.byForm.constEnd()) {
            slot = names.byForm.insert(f, static_cast<qsizetype>(names.forms.size()));
            names.forms.emplace_back();
        }
        found = names.bySpelling.insert(spelling, static_cast<qsizetype>(names.spellings.size()));
        names.spellings.push_back({ spelling, *slot, 0 });
    }
    Names::Spelling &spelt = names.spellings[static_cast<std::size_t>(*found)];
    Names::Form &f = names.forms[static_cast<std::size_t>(spelt.form)];
    // Decided before the counts change, as it compares the old count with the sign.
    const bool cameOrWent = (sign > 0 && spelt.count == 0) || (sign < 0 && spelt.count == 1);
    if (f.count == 0 && sign > 0)
        ++names.formsInUse;
    spelt.count += sign;
    f.count += sign;
    if (f.count == 0)
        --names.formsInUse;
    if (cameOrWent)
        f.spellings += sign;
    return cameOrWent;
}

// An exact spelling skips normalising. The slot found may have a count of zero; -1 means the form
// was not met since the last rebuild.
qsizetype NoteIndex::Names::formOf(const QString &name, const NoteIndex &index) const
{
    if (const auto found = bySpelling.constFind(name); found != bySpelling.constEnd())
        return spellings[static_cast<std::size_t>(*found)].form;
    const auto slot = byForm.constFind(index.form(name));
    return slot == byForm.constEnd() ? -1 : *slot;
}

qsizetype NoteIndex::notesIn(const QString &notebook) const
{
    const qsizetype f = notebooks_.formOf(notebook, *this);
    return f < 0 ? 0 : notebooks_.forms[static_cast<std::size_t>(f)].count;
}

const QStringList &NoteIndex::notebooks(const std::vector<Note> &notes) const
{
    if (notebookOrderStale_) {
        // A name came, went or moved: its place depends on the list, walked
        // once (every name in it is known already).
        ++walks_;
        notebookOrder_.clear();
        std::vector<bool> seen(notebooks_.forms.size(), false);
        qsizetype named = 0;
        const qsizetype nameless = notebooks_.formOf(QString(), *this);
        // Notes without a notebook are counted under the empty name, which is not listed. With
        // that name and two others in use, formsInUse is 3 and wanted is 2, so the walk stops at
        // the second new name.
        const qsizetype wanted = notebooks_.formsInUse - (nameless >= 0 && notebooks_.forms[static_cast<std::size_t>(nameless)].count > 0 ? 1 : 0);
        for (std::size_t i = 0; i < notes.size() && named < wanted; ++i) {
            const Note &n = notes[i];
            if (n.deleted || n.payload.notebook.isEmpty())
                continue;
            const qsizetype f = notebooks_.formOf(n.payload.notebook, *this);
            if (f < 0 || seen[static_cast<std::size_t>(f)])
                continue;
            seen[static_cast<std::size_t>(f)] = true;
            notebookOrder_.append(n.payload.notebook);
            ++named;
        }
        notebookOrderStale_ = false;
    }
    return notebookOrder_;
}

// Gives one entry per form in use, in the order the forms were first counted, with the count
// summed over its spellings.
std::vector<NoteIndex::NameCount> NoteIndex::tags(const std::vector<Note> &notes) const
{
    if (tagSpellingsStale_) {
        // Which spelling is seen first depends on the list, walked once when
        // a name has more than one in use.
        tagSpelling_.assign(tags_.forms.size(), -1);
        bool mixed = false;
        for (std::size_t k = 0; k < tags_.spellings.size(); ++k) {
            const Names::Spelling &spelt = tags_.spellings[k];
            if (spelt.count == 0)
                continue;
            // A form with a single spelling in use needs no look at the list; the others stay at
            // -1 until the walk below.
            if (tags_.forms[static_cast<std::size_t>(spelt.form)].spellings == 1)
                tagSpelling_[static_cast<std::size_t>(spelt.form)] = static_cast<qsizetype>(k);
            else
                mixed = true;
        }
        if (mixed) {
            ++walks_;
            for (const Note &n : notes) {
                if (n.deleted)
                    continue;
                for (const QString &tag : n.payload.tags) {
                    const qsizetype k = tags_.bySpelling.value(tag, -1);
                    if (k < 0)
                        continue;
                    // The first spelling met in the list wins; forms settled above are left alone.
                    qsizetype &chosen = tagSpelling_[static_cast<std::size_t>(tags_.spellings[static_cast<std::size_t>(k)].form)];
                    if (chosen < 0)
                        chosen = k;
                }
            }
        }
        tagSpellingsStale_ = false;
    }
    // Counts are read live, while spellings come from the cache. A new form always marks the cache
    // stale, so tagSpelling_ has an entry for each form here.
    std::vector<NameCount> out;
    out.reserve(static_cast<std::size_t>(tags_.formsInUse));
    for (std::size_t f = 0; f < tags_.forms.size(); ++f)
        if (tags_.forms[f].count > 0 && tagSpelling_[f] >= 0)
            out.push_back({ tags_.spellings[static_cast<std::size_t>(tagSpelling_[f])].text, tags_.forms[f].count });
    return out;
}

} // namespace pellum
