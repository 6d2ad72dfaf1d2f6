#pragma once

// The order of the note lists: outside the trash pinned notes first; then
// newest first; then by position in the vault's list. The keys are what a
// sort compares, side by side in memory rather than spread over the notes.

#include "vault/Date.h"
#include "vault/Note.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pellum {

struct NoteListKey {
    Date modified;
    std::size_t position = 0;
    bool pinned = false;

    static NoteListKey of(const Note &note, std::size_t position)
    {
        return { note.payload.modifiedAt, position, note.payload.pinned };
    }
};

bool listedBefore(bool inTrash, const NoteListKey &a, const NoteListKey &b);

// The positions of the notes outside the trash, in the lists' order. On
// any thread.
std::vector<std::uint32_t> listOrderOf(const std::vector<Note> &notes);

} // namespace pellum
