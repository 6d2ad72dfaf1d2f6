#pragma once

// The search forms of the vault's searchable texts, kept between searches:
// for a note its title, body and tags, for a password entry its title, user
// name and address. Each item is folded when first searched and folded
// again only after its texts changed (edited here, trashed and restored,
// replaced by a sync or a reload); a search then costs one pass of plain
// byte searches. The vault owns it, so it goes when the vault closes.
// A cache told of every change of the note list (the vault's) looks only
// at the notes it was told of; one not told looks at every note. Folded
// items never change once made, so a search may read them on another
// thread while the list goes on changing. GUI thread only, like the vault.

#include "vault/Note.h"
#include "vault/PasswordEntry.h"
#include "vault/SearchQuery.h"

#include <QFuture>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pellum {

class FoldedTexts {
    struct Folding;

public:
    // The searchable texts of one item in search form.
    class Item {
    public:
        // Whether the query occurs in one of the texts (never across two).
        bool contains(const SearchQuery &query) const;
        // Overwrites the search forms and lets go of the texts (wiped where
        // this item held them last).
        void wipe();

    private:
        friend struct FoldedTexts::Folding;
        QString id_;
        // The texts as they were folded, to see whether they changed.
        std::vector<QString> sources_;
        // The search forms one after the other; ends_[k] is where the k-th
        // ends.
        std::string folded_;
        std::vector<std::uint32_t> ends_;
        bool current_ = false;
    };

    using Items = std::vector<std::shared_ptr<const Item>>;

    // Told of changes: notes() then refolds only the notes named here.
    explicit FoldedTexts(bool toldOfChanges = false)
        : told_(toldOfChanges)
    { }

    // The texts of the note at the position may have changed.
    void noteChanged(std::size_t position);
    // Notes were taken out of the list or it was replaced: every note is
    // looked at again (each one whose texts did not change is kept).
    void notesRearranged();

    // One item per note (per entry), in the order of the list, brought up to
    // date with it first. The result stays valid until the next call.
    const Items &notes(const std::vector<Note> &list);
    // The same items, kept as they are for as long as the result is held,
    // whatever the list does meanwhile: for a search on another thread.
    std::shared_ptr<const Items> noteSnapshot(const std::vector<Note> &list);

    // The candidates (positions in `items`) whose texts hold the query, in
    // their order, the first `limit` of them; none once `stop` is set
    // (looked at every few items). Runs on any thread.
    static std::optional<std::vector<std::uint32_t>> matching(const Items &items,
        const std::vector<std::uint32_t> &candidates, const SearchQuery &query, std::size_t limit,
        const std::atomic<bool> &stop);
    // Each note's id with the texts a search looks at, in the order of a
    // list (the texts shared with the notes, never written).
    using NoteTexts = std::vector<std::pair<QString, std::vector<QString>>>;
    // The texts of the notes; on any thread.
    static NoteTexts textsOf(const std::vector<Note> &list);

    // Starts folding the notes' texts on the thread pool, from copies of
    // them, so that the first search after an unlock finds them folded:
    // notes() takes the result over (waiting for what is not done yet) and
    // folds again only what changed meanwhile. Does nothing when notes are
    // folded or being folded already.
    void prepareNotes(const std::vector<Note> &list);
    // The same with the texts of the list as textsOf() gave them (taken on
    // another thread, before the list came here).
    void prepareNotes(const std::vector<Note> &list, NoteTexts texts);
    // Whether notes() answers without waiting for notes folded in advance.
    bool notesReady() const;
    const std::vector<Item> &passwords(const std::vector<PasswordEntry> &list);
    // Forgets every folded text, overwritten first: the vault's texts in
    // search form are its plaintext too. Waits for a folding under way.
    void wipe();

private:
    friend struct VaultTestAccess;

    // Forgets every folded text.
    void clear();

    // Copied before a change while a snapshot holds it.
    Items &ownNotes();

    bool told_ = false;
    bool rearranged_ = true;
    std::vector<std::size_t> changed_;
    std::shared_ptr<Items> notes_ = std::make_shared<Items>();
    std::vector<Item> passwords_;
    // The parts being folded on the pool, in the order of the list.
    std::vector<QFuture<std::vector<Item>>> preparing_;
};

} // namespace pellum
