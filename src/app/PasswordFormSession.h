#pragma once

// The password form that is open, as the view state keeps it. The form
// itself (its fields, normalising and keeping an abandoned form as an entry
// to review) belongs to the password views; this is the part the shell
// needs: whether a form is open, its contents for comparison, and whether
// it waits for the gate.

#include "vault/PasswordPayload.h"

#include <QString>

#include <optional>

namespace pellum {

struct PasswordFormDraft {
    std::optional<QString> entryID; // none for a new entry
    PasswordPayload start; // the payload the form opened with
    PasswordPayload current; // what the fields hold now

    friend bool operator==(const PasswordFormDraft &, const PasswordFormDraft &) = default;
};

struct PasswordFormSession {
    std::optional<PasswordFormDraft> draft;
    bool needsGate = false;

    friend bool operator==(const PasswordFormSession &, const PasswordFormSession &) = default;
};

} // namespace pellum
