// The password operations of the vault.
#include "platform/NewUUID.h"
#include "platform/SecretText.h"
#include "vault/CryptoError.h"
#include "vault/ISODate.h"
#include "vault/StoreSnapshot.h"
#include "vault/Vault.h"

namespace pellum {

std::vector<PasswordEntry> Vault::trashedPasswords() const
{
    std::vector<PasswordEntry> out;
    for (const auto &e : passwords_)
        if (e.deleted && trashShows(e.id, e.payload.modifiedAt))
            out.push_back(e);
    return out;
}

// Reads the store, not the list in memory. Ids that are missing or whose item does not decode are
// left out, so the result can be shorter than `ids`, and it follows store order.
std::vector<PasswordEntry> Vault::storedPasswordsWithIDs(const QSet<QString> &ids) const
{
    std::vector<PasswordEntry> out;
    for (const auto &item : store_.file.items) {
        if (!ids.contains(item.id))
            continue;
        if (auto entry = decodeStoredPassword(item))
            out.push_back(std::move(*entry));
    }
    return out;
}

// Both dates are set here, replacing those that came with the payload.
PasswordEntry Vault::addPassword(const PasswordPayload &payload)
{
    PasswordEntry entry { newID(), payload, false };
    const Date t = now();
    entry.payload.createdAt = t;
    entry.payload.modifiedAt = t;
    writeItem(entry.id, kinds::password, entry.payload.encode(), false);
    appendPasswords({ entry });
    recountPending();
    announce();
    return entry;
}

// Stores the payload as a new entry that is always marked for review. createdAt is left as given,
// so a copy made by savePasswordEdit() keeps the creation date of the entry it came from.
PasswordEntry Vault::saveFormDraft(const PasswordPayload &payload)
{
    PasswordEntry entry { newID(), payload, false };
    entry.payload.needsReview = true;
    entry.payload.modifiedAt = now();
    writeItem(entry.id, kinds::password, entry.payload.encode(), false);
    appendPasswords({ entry });
    recountPending();
    announce();
    return entry;
}

// The mutation runs on a copy, and an equal result ends the call with no write and no new date.
// The deleted flag is kept. The item is written before the list changes, so a write that throws
// leaves the list as it was.
void Vault::updatePassword(const QString &id, const std::function<void(PasswordPayload &)> &mutation)
{
    const auto index = passwordIndex(id);
    if (!index)
        return;
    auto [current, deleted] = currentPassword(passwords_[*index]);
    PasswordPayload result = current;
    mutation(result);
    if (result == current)
        return;
    result.modifiedAt = now();
    writeItem(id, kinds::password, result.encode(), deleted);
    setPasswordAt(*index, result, deleted);
    recountPending();
    announce();
}

// Flag and reason go together; an entry that has neither is not written again.
void Vault::markPasswordReviewed(const QString &id)
{
    updatePassword(id, [](PasswordPayload &p) {
        p.needsReview = false;
        p.reviewReason.reset();
    });
}

// Works like saveNoteEdit(), with `base` as the state the editor opened, but a trashed entry does
// not take the edit. Returns the id of the separate entry that holds the edit, or nothing if the
// edit went into the entry itself or changed no content.
std::optional<QString> Vault::savePasswordEdit(
    const QString &id, const PasswordPayload &base, const PasswordPayload &edited)
{
    if (edited.sameContent(base))
        return std::nullopt;
    const auto stored = store_.item(id);
    const auto index = passwordIndex(id);
    // An entry purged meanwhile (deleted for good elsewhere) loses nothing
    // either: the edit is kept as a separate entry to review.
    if (!stored || !index || stored->payload.isEmpty()) {
        removePasswords(id);
    } else {
        auto [current, deleted] = currentPassword(passwords_[*index]);
        if (deleted) {
            // The entry stays in the trash with its stored content, and the edit goes on to become
            // an entry of its own.
            setPasswordAt(*index, current, true);
        } else if (current.sameContent(base)) {
            // The content is still what the editor started from, so the edited payload replaces
            // the whole of it; updatePassword() then sets the modified date.
            updatePassword(id, [&edited](PasswordPayload &p) { p = edited; });
            return std::nullopt;
        } else {
            // Changed elsewhere: with password "a" in the base, "b" in the store and "c" in the
            // editor, the entry shows "b" and a new entry marked for review gets "c".
            setPasswordAt(*index, current, false);
        }
    }
    PasswordPayload copy = edited;
    copy.needsReview = true;
    // An old reason belonged to the original entry and does not explain why this copy needs a
    // review.
    copy.reviewReason.reset();
    return saveFormDraft(copy).id;
}

// Trashes all the entries found or none of them. The return value counts the entries found, so
// five ids of which four decode give 4.
int Vault::trashPasswords(const QSet<QString> &ids)
{
    const auto entries = storedPasswordsWithIDs(ids);
    if (entries.empty())
        return 0;
    const Date t = now();
    // Changes go through the snapshot so that restore() can put the store back if sealing or
    // saving throws part of the way.
    StoreSnapshot snapshot(store_);
    try {
        for (const auto &entry : entries) {
            PasswordPayload payload = entry.payload;
            payload.modifiedAt = t;
            snapshot.upsert(sealedItem(entry.id, kinds::password, payload.encode(), true));
        }
        store_.save();
    } catch (...) {
        snapshot.restore();
        throw;
    }
    // The list is rebuilt from the store, which now holds every change, instead of being edited
    // entry by entry.
    reload();
    announce();
    return static_cast<int>(entries.size());
}

// The first entry of the plan survives with the merged content and the others go to the trash.
// Returns nothing, with nothing written, if the plan is empty or any of its entries has changed or
// gone since it was made.
std::optional<Vault::MergeOutcome> Vault::mergePasswords(
    const PasswordMerge::Plan &plan, const PasswordMerge::Choices &choices)
{
    if (plan.entries.empty())
        return std::nullopt;
    QSet<QString> ids;
    for (const auto &e : plan.entries)
        ids.insert(e.id);
    const auto fresh = storedPasswordsWithIDs(ids);
    for (const auto &planned : plan.entries) {
        auto it = std::find_if(fresh.begin(), fresh.end(), [&](const PasswordEntry &f) { return f.id == planned.id; });
        // The dates are compared as ISO text, so a difference too small for that text to show does
        // not make the plan stale.
        if (it == fresh.end() || !it->payload.sameContent(planned.payload)
            || formatISODate(it->payload.modifiedAt) != formatISODate(planned.payload.modifiedAt))
            return std::nullopt;
    }
    const Date t = now();
    const PasswordEntry &survivor = plan.entries.front();
    const PasswordPayload merged = plan.mergedPayload(choices, t);
    // The survivor is written first, and before the snapshot is taken. If trashing the others then
    // fails, the merged content stays and the others are untouched; the reverse order could leave
    // the originals in the trash with no merged entry.
    writeItem(survivor.id, kinds::password, merged.encode(), false);

    StoreSnapshot snapshot(store_);
    try {
        // Starts at 1 because entry 0 is the survivor. A plan of three entries trashes two, and
        // the outcome reports 2.
        for (std::size_t i = 1; i < plan.entries.size(); ++i) {
            PasswordPayload payload = plan.entries[i].payload;
            payload.modifiedAt = t;
            snapshot.upsert(sealedItem(plan.entries[i].id, kinds::password, payload.encode(), true));
        }
        store_.save();
    } catch (...) {
        // The survivor's merged content is already on disk; nothing else is trashed.
        snapshot.restore();
        // Needed after a failure as well, since the survivor in the store has new content that the
        // list does not show yet.
        reload();
        announce();
        throw;
    }
    reload();
    announce();
    return MergeOutcome { survivor.id, static_cast<int>(plan.entries.size() - 1) };
}

PasswordImportResult Vault::applyPasswordImport(const QByteArray &bytes, const PasswordCSVImporter &importer)
{
    return applyParsedPasswordImport(importer.parse(bytes, now()), importer);
}

namespace {

// The entries an import plan adds, under new ids, and the stored entries
// it gives a one-time code, changed at `t`.
void entriesOfPlan(const PasswordImportPlan &plan, const std::vector<PasswordEntry> &stored, Date t,
    std::vector<PasswordEntry> &toAdd, std::vector<PasswordEntry> &toUpdate)
{
    // Each update is a copy of the stored entry with only the code and the date changed. An
    // addition whose entry is not in `stored` is passed over.
    for (const auto &addition : plan.codeAdditions) {
        auto it = std::find_if(
            stored.begin(), stored.end(), [&](const PasswordEntry &e) { return e.id == addition.entryID; });
        if (it == stored.end())
            continue;
        PasswordEntry entry = *it;
        entry.payload.otpauth = addition.otpauth;
        entry.payload.modifiedAt = t;
        toUpdate.push_back(std::move(entry));
    }
    toAdd.reserve(toAdd.size() + plan.toAdd.size());
    // The payloads go in as the plan made them, dates included; only the id is new.
    for (const auto &payload : plan.toAdd)
        toAdd.push_back(PasswordEntry { platform::newUUID(), payload, false });
}

} // namespace

PasswordImportResult Vault::applyParsedPasswordImport(const ParsedPasswordCSV &parsed, const PasswordCSVImporter &importer)
{
    // The plan and the updates built from it use this one reading of the store, so the ids in the
    // plan refer to the same entries.
    const auto stored = storedPasswords();
    const PasswordImportPlan plan = importer.plan(parsed, stored);
    std::vector<PasswordEntry> toAdd;
    std::vector<PasswordEntry> toUpdate;
    entriesOfPlan(plan, stored, now(), toAdd, toUpdate);
    storePassword(toAdd, toUpdate);
    return plan.result;
}

namespace {

// The store's password items, in store order.
std::vector<StoredItem> passwordItemsOf(const StoredItems &items)
{
    std::vector<StoredItem> out;
    for (const auto &item : items)
        if (item.kind == kinds::password)
            out.push_back(item);
    return out;
}

} // namespace

// Does the planning and sealing from its arguments alone and leaves the vault's store and lists as
// they are. applyPreparedPasswordImport() commits the result later, if the store still matches.
Vault::PreparedPasswordImport Vault::preparePasswordImport(const StoredItems &items,
    const SymmetricKey &dek, const ParsedPasswordCSV &parsed, const PasswordCSVImporter &importer, Date now)
{
    PreparedPasswordImport out;
    // Trashed and purged items are part of the basis too, so a change to any password item makes
    // the prepared work out of date.
    out.basis = passwordItemsOf(items);
    // The live entries that open, as storedPasswords() gives them.
    std::vector<PasswordEntry> stored;
    // The pointers lead into out.basis, which must not grow or move its items while this map is in
    // use.
    QHash<QString, const StoredItem *> byID;
    for (const auto &item : out.basis) {
        if (item.deleted || item.payload.isEmpty())
            continue;
        std::optional<PasswordPayload> payload;
        try {
            // The associated data ties the sealed bytes to this id and kind, so a payload placed
            // under another id does not open. The plain bytes are wiped on leaving the block, also
            // when decoding throws.
            QByteArray plain = unseal(item.payload, dek, itemAssociatedData(item.id, kinds::password));
            const platform::BytesWipe wipe(plain);
            payload = PasswordPayload::decode(plain);
        } catch (const CryptoException &) {
            continue; // listed as tampered by the vault; not planned against
        }
        if (!payload)
            continue;
        stored.push_back(PasswordEntry { item.id, std::move(*payload), false });
        byID.insert(item.id, &item);
    }
    const PasswordImportPlan plan = importer.plan(parsed, stored);
    entriesOfPlan(plan, stored, now, out.toAdd, out.toUpdate);
    // Seals one entry with the given key. `previous` is the stored item the new version follows;
    // an added entry has none.
    const auto seal = [&](const PasswordEntry &entry, const std::optional<StoredItem> &previous) {
        QByteArray json = entry.payload.encode();
        const platform::BytesWipe wipe(json);
        const QByteArray sealedPayload = sealBytes(json, dek, itemAssociatedData(entry.id, kinds::password));
        out.sealed.push_back(localVersion(entry.id, kinds::password, sealedPayload, false, previous));
    };
    out.sealed.reserve(out.toAdd.size() + out.toUpdate.size());
    for (const auto &entry : out.toAdd)
        seal(entry, std::nullopt);
    for (const auto &entry : out.toUpdate) {
        const StoredItem *previous = byID.value(entry.id);
        seal(entry, previous ? std::optional<StoredItem>(*previous) : std::nullopt);
    }
    out.result = plan.result;
    return out;
}

PasswordImportResult Vault::applyPreparedPasswordImport(
    PreparedPasswordImport prepared, const ParsedPasswordCSV &parsed, const PasswordCSVImporter &importer)
{
    // Planned against other entries than the store holds now (a sync, an
    // edit meanwhile): planned again, here.
    if (passwordItemsOf(store_.file.items) != prepared.basis)
        return applyParsedPasswordImport(parsed, importer);
    // The basis still matches, so the items sealed earlier are stored as they are, with no second
    // round of planning or sealing.
    commitPasswords(prepared.sealed, std::move(prepared.toAdd), prepared.toUpdate);
    return prepared.result;
}

// Turns each imported code into a new entry, a code on an existing entry, or nothing, as the plan
// decided. The changes are gathered first and stored in one call at the end.
OTPMergeResult Vault::addImportedCodes(const OTPParseResult &parsed, const OTPImporter &importer)
{
    const auto stored = storedPasswords();
    const OTPMergePlan plan = importer.makePlan(parsed.codes, parsed.skipped, stored);
    const Date t = now();
    std::vector<PasswordEntry> toAdd;
    std::vector<PasswordEntry> toUpdate;
    for (const auto &item : plan.items) {
        switch (item.outcome.kind) {
        case OTPMergeOutcome::Kind::newEntry: {
            PasswordPayload p;
            // Issuer "Example" with account "ann" gives the title "Example"; with no issuer the
            // title is "ann". The username is the account in both cases.
            p.title = item.code.issuer.isEmpty() ? item.code.account : item.code.issuer;
            p.username = item.code.account;
            p.otpauth = importer.otpauthURI(item.code);
            p.source = PasswordPayload::sourceRawValue(PasswordPayload::Source::manual);
            p.needsReview = item.outcome.needsReview;
            p.createdAt = t;
            p.modifiedAt = t;
            toAdd.push_back(PasswordEntry { newID(), std::move(p), false });
            break;
        }
        case OTPMergeOutcome::Kind::attach: {
            auto it = std::find_if(
                stored.begin(), stored.end(), [&](const PasswordEntry &e) { return e.id == item.outcome.entryID; });
            if (it == stored.end())
                break;
            // Works on a copy that keeps title, password and the rest; only the code and the
            // modified date are replaced.
            PasswordEntry entry = *it;
            entry.payload.otpauth = importer.otpauthURI(item.code);
            entry.payload.modifiedAt = t;
            toUpdate.push_back(std::move(entry));
            break;
        }
        // The vault already has this code, so there is nothing to store.
        case OTPMergeOutcome::Kind::existing:
            break;
        }
    }
    storePassword(toAdd, toUpdate);
    return plan.result();
}

} // namespace pellum
