#pragma once

// What the tests look at inside the classes of src/vault/ (see
// support/TestObject.h): each such class names VaultTestAccess its friend.

#include "support/TestObject.h"

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace pellum {

class AutoLockTimer;
class BiometricDEKStore;
class FoldedTexts;
class LocalStore;
class NoteIndex;
struct NotePayload;
struct PasswordCSVImporter;
class PendingSaveStore;
class Vault;

struct VaultTestAccess : TestObjectAccess {
    // NoteIndex
    // How many names were normalised, and how often the list was walked.
    static qsizetype namesNormalised(TestObject<NoteIndex> auto &&index) { return in(index).normalised_; }
    static qsizetype listWalks(TestObject<NoteIndex> auto &&index) { return in(index).walks_; }
    static qsizetype listRebuilds(TestObject<NoteIndex> auto &&index) { return in(index).rebuilds_; }

    // AutoLockTimer
    static const auto &delay(TestObject<AutoLockTimer> auto &&timer) { return in(timer).delay_; }

    // BiometricDEKStore
    static auto biometryKind(TestObject<BiometricDEKStore> auto &&store)
    {
        return in(store).biometrics_.biometryKind();
    }

    // FoldedTexts
    static decltype(auto) clear(TestObject<FoldedTexts> auto &&texts) { return in(texts).clear(); }
    // How many parts of the notes are being folded in advance, or were.
    static std::size_t preparedParts(TestObject<FoldedTexts> auto &&texts) { return in(texts).preparing_.size(); }

    // PendingSaveStore
    static decltype(auto) files(TestObject<PendingSaveStore> auto &&store, const QString &extension)
    {
        return in(store).files(extension);
    }

    // LocalStore
    static void setLoadProblem(TestObject<LocalStore> auto &&store, auto problem) { in(store).loadProblem_ = problem; }

    // Vault
    static const auto &newBlankNotes(TestObject<Vault> auto &&vault) { return in(vault).newBlankNotes_; }
    static auto lastTrashExpiry(TestObject<Vault> auto &&vault) { return in(vault).lastTrashExpiry_; }
    static auto &foldedTexts(TestObject<Vault> auto &&vault) { return in(vault).folded_; }
    static decltype(auto) storeNote(
        TestObject<Vault> auto &&vault, const QString &id, const NotePayload &payload, bool deleted)
    {
        return in(vault).storeNote(id, payload, deleted);
    }
    static decltype(auto) trashedNotes(TestObject<Vault> auto &&vault) { return in(vault).trashedNotes(); }
    static decltype(auto) applyPasswordImport(
        TestObject<Vault> auto &&vault, const QByteArray &bytes, const PasswordCSVImporter &importer)
    {
        return in(vault).applyPasswordImport(bytes, importer);
    }
};

} // namespace pellum
