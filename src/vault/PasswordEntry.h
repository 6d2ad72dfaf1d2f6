#pragma once

#include "vault/PasswordPayload.h"

#include <QString>

namespace pellum {

// A decrypted password entry of the open vault.
struct PasswordEntry {
    QString id; // as stored
    PasswordPayload payload;
    bool deleted = false; // in the trash

    friend bool operator==(const PasswordEntry &, const PasswordEntry &) = default;
};

} // namespace pellum
