/*
 * Finds notes and password entries by a piece of text, using folded copies of their searchable
 * fields kept between calls. Each search first brings its copies up to date with the vault, then
 * collects the matches, puts the first few in order and reads those items from the vault itself.
 * The copies keep their place in the vault's list, which serves both as the last sort key and as
 * the quick way back to the item. The two kinds have separate copies and separate stale flags, so
 * searching one does not refresh the other.
 */
#include "mainwindow/CommandPaletteSearch.h"

#include "app/TextCompare.h"
#include "mainwindow/TextMatchMarking.h"
#include "vault/Vault.h"

#include <algorithm>
#include <numeric>

namespace pellum {

namespace {

// Folded copies are kept per id; an entry whose texts did not change keeps
// its folded forms.
template <typename T> QHash<QString, T *> byID(std::vector<T> &list)
{
    // The map points into the list, so the list must not grow or go away while the map is in use.
    // If an id occurs twice, the later item wins.
    QHash<QString, T *> map;
    map.reserve(static_cast<qsizetype>(list.size()));
    for (T &item : list)
        map.insert(item.id, &item);
    return map;
}

} // namespace

// The vault pointers are only compared by address. Dropping them together with the copies keeps a
// later vault at the same address from passing for the earlier one.
void CommandPaletteSearch::clear()
{
    notesVault_ = nullptr;
    passwordsVault_ = nullptr;
    notesStale_ = passwordsStale_ = true;
    notes_.clear();
    passwords_.clear();
}

void CommandPaletteSearch::syncNotes(const Vault &vault)
{
    const std::vector<Note> &source = vault.notes();
    // The count reveals an added or removed note by itself. An edit that leaves the count as it
    // was is picked up only when notesStale_ is set.
    if (!notesStale_ && notesVault_ == &vault && noteCount_ == source.size())
        return;
    if (notesVault_ != &vault)
        notes_.clear();
    // The old copies stay alive in this local until the loop is done, because the map points to
    // them and their texts are moved out one by one.
    std::vector<FoldedNote> old = std::move(notes_);
    const QHash<QString, FoldedNote *> previous = byID(old);
    std::vector<FoldedNote> fresh;
    fresh.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        const Note &note = source[i];
        if (note.deleted)
            continue;
        FoldedNote entry;
        entry.id = note.id;
        // The index is the place in the vault's full list, deleted notes included. With the second
        // of three notes deleted, the two copies carry 0 and 2.
        entry.index = i;
        // The pin and the date are taken from the vault on each rebuild and are not part of the
        // comparison below, so pinning a note does not fold its texts again.
        entry.pinned = note.payload.pinned;
        entry.modifiedAt = note.payload.modifiedAt;
        FoldedNote *kept = previous.value(note.id, nullptr);
        if (kept && kept->title == note.payload.title && kept->body == note.payload.body
            && kept->tags == note.payload.tags) {
            entry.title = std::move(kept->title);
            entry.body = std::move(kept->body);
            entry.tags = std::move(kept->tags);
            entry.foldedTitle = std::move(kept->foldedTitle);
            entry.foldedBody = std::move(kept->foldedBody);
            entry.foldedTags = std::move(kept->foldedTags);
            kept->id.clear(); // a second note with this id folds its own texts
        } else {
            entry.title = note.payload.title;
            entry.body = note.payload.body;
            entry.tags = note.payload.tags;
            entry.foldedTitle = searchFolded(entry.title);
            entry.foldedBody = searchFolded(entry.body);
            // Tags are folded one by one, so a query cannot match across two of them: "bc" does
            // not find a note tagged "ab" and "cd".
            for (const QString &tag : entry.tags)
                entry.foldedTags.append(searchFolded(tag));
        }
        fresh.push_back(std::move(entry));
    }
    notes_ = std::move(fresh);
    notesVault_ = &vault;
    noteCount_ = source.size();
    notesStale_ = false;
}

// Works as syncNotes() does. Only the title, user name and URL are copied and compared; the
// password itself is not taken into the copies, and a change to it alone keeps the folded texts.
void CommandPaletteSearch::syncPasswords(const Vault &vault)
{
    const std::vector<PasswordEntry> &source = vault.passwords();
    if (!passwordsStale_ && passwordsVault_ == &vault && passwordCount_ == source.size())
        return;
    if (passwordsVault_ != &vault)
        passwords_.clear();
    std::vector<FoldedPassword> old = std::move(passwords_);
    const QHash<QString, FoldedPassword *> previous = byID(old);
    std::vector<FoldedPassword> fresh;
    fresh.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        const PasswordEntry &e = source[i];
        if (e.deleted)
            continue;
        FoldedPassword entry;
        entry.id = e.id;
        entry.index = i;
        entry.needsReview = e.payload.needsReview;
        FoldedPassword *kept = previous.value(e.id, nullptr);
        if (kept && kept->title == e.payload.title && kept->username == e.payload.username
            && kept->url == e.payload.url) {
            entry.title = std::move(kept->title);
            entry.username = std::move(kept->username);
            entry.url = std::move(kept->url);
            entry.foldedTitle = std::move(kept->foldedTitle);
            entry.foldedUsername = std::move(kept->foldedUsername);
            entry.foldedURL = std::move(kept->foldedURL);
            kept->id.clear();
        } else {
            entry.title = e.payload.title;
            entry.username = e.payload.username;
            entry.url = e.payload.url;
            entry.foldedTitle = searchFolded(entry.title);
            entry.foldedUsername = searchFolded(entry.username);
            entry.foldedURL = searchFolded(entry.url);
        }
        fresh.push_back(std::move(entry));
    }
    passwords_ = std::move(fresh);
    passwordsVault_ = &vault;
    passwordCount_ = source.size();
    passwordsStale_ = false;
}

std::vector<Note> CommandPaletteSearch::notes(const Vault &vault, const QString &query, std::size_t limit)
{
    syncNotes(vault);
    // The query goes through the same folding as the texts, otherwise contains() would compare
    // unlike forms. It is matched as one piece: "red car" needs those words side by side. An empty
    // query matches every copy.
    const QString needle = searchFolded(query);
    std::vector<std::size_t> hits; // positions in notes_
    hits.reserve(needle.isEmpty() ? notes_.size() : 64);
    for (std::size_t k = 0; k < notes_.size(); ++k) {
        const FoldedNote &n = notes_[k];
        if (needle.isEmpty() || n.foldedTitle.contains(needle) || n.foldedBody.contains(needle)
            || std::any_of(n.foldedTags.begin(), n.foldedTags.end(),
                [&](const QString &tag) { return tag.contains(needle); }))
            hits.push_back(k);
    }
    // Pinned first, then newest first; equal keys keep the vault's order.
    const auto before = [this](std::size_t a, std::size_t b) {
        const FoldedNote &x = notes_[a];
        const FoldedNote &y = notes_[b];
        if (x.pinned != y.pinned)
            return x.pinned;
        if (x.modifiedAt != y.modifiedAt)
            return x.modifiedAt > y.modifiedAt;
        // partial_sort does not keep equal items in order by itself; comparing positions last
        // makes the result the same each time.
        return a < b;
    };
    // Only the rows to be returned are put in order: with 200 hits and a limit of 8, the other 192
    // stay unsorted. A limit above the number of hits returns them all.
    const std::size_t kept = std::min(limit, hits.size());
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(kept), hits.end(), before);
    std::vector<Note> out;
    out.reserve(kept);
    const std::vector<Note> &source = vault.notes();
    for (std::size_t i = 0; i < kept; ++i) {
        const FoldedNote &n = notes_[hits[i]];
        // The index is trusted only if the id there still agrees; otherwise the note is looked up
        // by id. One found neither way is left out, so the result can be shorter than the limit.
        if (n.index < source.size() && source[n.index].id == n.id)
            out.push_back(source[n.index]);
        else if (std::optional<Note> found = vault.note(n.id))
            out.push_back(*found);
    }
    return out;
}

// The entries returned are whole copies from the vault, with the password in them; a caller that
// only shows rows has to clear what it does not need.
std::vector<PasswordEntry> CommandPaletteSearch::passwords(
    const Vault &vault, const QString &query, std::size_t limit)
{
    syncPasswords(vault);
    const QString needle = searchFolded(query);
    std::vector<std::size_t> hits;
    for (std::size_t k = 0; k < passwords_.size(); ++k) {
        const FoldedPassword &e = passwords_[k];
        if (needle.isEmpty() || e.foldedTitle.contains(needle) || e.foldedUsername.contains(needle)
            || e.foldedURL.contains(needle))
            hits.push_back(k);
    }
    // Entries to review first, then by title; equal keys keep the vault's
    // order.
    const auto before = [this](std::size_t a, std::size_t b) {
        const FoldedPassword &x = passwords_[a];
        const FoldedPassword &y = passwords_[b];
        // An entry to review titled "Zoo" comes before one titled "Apple" that needs no review.
        // Within each group the titles are compared as written, not in folded form.
        if (x.needsReview != y.needsReview)
            return x.needsReview;
        const int order = localizedStandardCompare(x.title, y.title);
        if (order != 0)
            return order < 0;
        return a < b;
    };
    const std::size_t kept = std::min(limit, hits.size());
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(kept), hits.end(), before);
    std::vector<PasswordEntry> out;
    out.reserve(kept);
    const std::vector<PasswordEntry> &source = vault.passwords();
    for (std::size_t i = 0; i < kept; ++i) {
        const FoldedPassword &e = passwords_[hits[i]];
        if (e.index < source.size() && source[e.index].id == e.id)
            out.push_back(source[e.index]);
        else if (std::optional<PasswordEntry> found = vault.password(e.id))
            out.push_back(*found);
    }
    return out;
}

} // namespace pellum
