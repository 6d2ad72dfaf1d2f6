#pragma once

#include "vault/NotePayload.h"

#include <QString>

namespace pellum {

// A decrypted note of the open vault.
struct Note {
    QString id; // as stored
    NotePayload payload;
    bool deleted = false; // in the trash

    friend bool operator==(const Note &, const Note &) = default;
};

} // namespace pellum
