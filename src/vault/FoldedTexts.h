#pragma once

// The search forms of the vault's searchable texts, kept between searches:
// for a note its title, body and tags, for a password entry its title, user
// name and address. Each item is folded when first searched and folded
// again only after its texts changed (edited here, trashed and restored,
// replaced by a sync or a reload); a search then costs one pass of plain
// byte searches. The vault owns it, so it goes when the vault closes.
// GUI thread only, like the vault.

#include "vault/Note.h"
#include "vault/PasswordEntry.h"
#include "vault/SearchQuery.h"

#include <QFuture>
#include <QString>

#include <cstdint>
#include <string>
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

    // One item per note (per entry), in the order of the list, brought up to
    // date with it first. The result stays valid until the next call.
    const std::vector<Item> &notes(const std::vector<Note> &list);
    // Starts folding the notes' texts on the thread pool, from copies of
    // them, so that the first search after an unlock finds them folded:
    // notes() takes the result over (waiting for what is not done yet) and
    // folds again only what changed meanwhile. Does nothing when notes are
    // folded or being folded already.
    void prepareNotes(const std::vector<Note> &list);
    const std::vector<Item> &passwords(const std::vector<PasswordEntry> &list);
    // Forgets every folded text, overwritten first: the vault's texts in
    // search form are its plaintext too. Waits for a folding under way.
    void wipe();

private:
    friend struct TestAccess;

    // Forgets every folded text.
    void clear();

    std::vector<Item> notes_;
    std::vector<Item> passwords_;
    // The parts being folded on the pool, in the order of the list.
    std::vector<QFuture<std::vector<Item>>> preparing_;
};

} // namespace pellum
