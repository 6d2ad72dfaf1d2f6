#pragma once

// The one password form that is open, as the view state keeps it: its
// contents live here rather than in the form's view, so a form hidden by the
// password gate comes back as it was and a form left open at lock or quit
// can be kept as an entry to review.

#include "vault/Date.h"
#include "vault/PasswordEntry.h"
#include "vault/PasswordPayload.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace pellum {

struct PasswordFormDraft {
    QUuid id; // new for every opening; the form's sheet is keyed by it
    std::optional<QString> entryID; // none for a new entry
    PasswordPayload payload; // what the fields hold now
    std::optional<PasswordPayload> base; // the entry's payload when opened; none for a new entry
    bool reveal = false; // the password is shown in clear

    friend bool operator==(const PasswordFormDraft &, const PasswordFormDraft &) = default;
};

struct PasswordFormSession {
    std::optional<PasswordFormDraft> draft;
    bool needsGate = false;

    // Starts a form on the entry as it is now, or on a new entry whose
    // payload has the defaults with both dates `now`. Replaces any draft.
    void open(const std::optional<PasswordEntry> &entry, Date now = Date::now());
    // Mirrors the form's contents; nothing without a draft.
    void update(const PasswordPayload &payload, bool reveal);
    // Hides the form until the gate lets the user in again; nothing without
    // a draft.
    void markNeedsGate();

    friend bool operator==(const PasswordFormSession &, const PasswordFormSession &) = default;
};

// A new entry's payload: every text empty, source "manual", not marked for
// review, both dates `now` and valid.
PasswordPayload defaultPasswordPayload(Date now);

} // namespace pellum
