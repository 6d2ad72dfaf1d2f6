/*
 * Changes the state of the one open password form: open() replaces the draft, and the other two
 * methods act only while a draft exists.
 */
#include "app/model/PasswordFormSession.h"

namespace pellum {

PasswordPayload defaultPasswordPayload(Date now)
{
    PasswordPayload payload;
    payload.createdAt = now;
    payload.modifiedAt = now;
    return payload;
}

void PasswordFormSession::open(const std::optional<PasswordEntry> &entry, Date now)
{
    PasswordFormDraft form;
    form.id = QUuid::createUuid();
    if (entry) {
        form.entryID = entry->id;
        form.payload = entry->payload;
        // Stays as it was at opening, because update() touches only the payload and the reveal
        // flag.
        form.base = entry->payload;
    } else {
        form.payload = defaultPasswordPayload(now);
    }
    draft = std::move(form);
    // A gate demand belonged to the replaced draft and must not hide the new one.
    needsGate = false;
}

void PasswordFormSession::update(const PasswordPayload &payload, bool reveal)
{
    if (!draft)
        return;
    draft->payload = payload;
    draft->reveal = reveal;
}

void PasswordFormSession::markNeedsGate()
{
    if (draft)
        needsGate = true;
}

} // namespace pellum
