#pragma once

// What the windows show, as distinct from what the vault holds: the scope
// and the selections, which sheets are open, the toast, the password form
// and the pending gate request. One per process; it outlives locking, and
// resetForVaultClose() drops everything that points into the closed vault.
// Every change signal fires only when the value really changes, except for
// importOutcome and gateRequest, which carry no equality and notify on
// every write. Main thread only.

#include "app/model/GateRequest.h"
#include "app/model/ImportOutcome.h"
#include "app/model/NoteScope.h"
#include "app/model/PasswordFormSession.h"
#include "vault/Date.h"
#include "vault/Note.h"
#include "vault/NoteListKey.h"
#include "vault/PasswordEntry.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pellum {

class Vault;
struct DateContext;

namespace platform {
class ContinuousClock;
class ContinuousWait;
class UserDefaults;
} // namespace platform

class UIState : public QObject {
    Q_OBJECT

public:
    // Without a clock the toast timer runs on the boot-time clock.
    explicit UIState(platform::ContinuousClock *clock = nullptr, QObject *parent = nullptr);
    ~UIState() override;

    const NoteScope &scope() const { return scope_; }
    const std::optional<QString> &selectedNoteID() const { return selectedNoteID_; }
    const std::optional<QString> &selectedPasswordID() const { return selectedPasswordID_; }
    const std::optional<QString> &selectedShareID() const { return selectedShareID_; }
    bool showPalette() const { return showPalette_; }
    bool focusMode() const { return focusMode_; }
    bool showQuickCapture() const { return showQuickCapture_; }
    bool showImporter() const { return showImporter_; }
    bool showOTPImport() const { return showOTPImport_; }
    bool showPasswordExport() const { return showPasswordExport_; }
    bool showPDFImporter() const { return showPDFImporter_; }
    bool showWordImporter() const { return showWordImporter_; }
    bool showMarkdownImporter() const { return showMarkdownImporter_; }
    const std::optional<ImportOutcome> &importOutcome() const { return importOutcome_; }
    const std::optional<QString> &importError() const { return importError_; }
    const std::optional<QString> &toast() const { return toast_; }
    // The note a click on the toast opens; none for a toast that only
    // tells. Goes with the text it was shown with.
    const std::optional<QString> &toastNoteID() const { return toastNoteID_; }
    // What the toast tells: a success, a failure or work under way. Goes
    // with the text it was shown with.
    enum class ToastKind { confirmation, failure, progress };
    ToastKind toastKind() const { return toastKind_; }
    const std::optional<QString> &editingNoteID() const { return editingNoteID_; }
    // A request to open the settings window: the scenes open it and clear
    // the flag at once.
    bool showSettings() const { return showSettings_; }
    const PasswordFormSession &passwordForm() const { return passwordForm_; }
    const std::optional<GateRequest> &gateRequest() const { return gateRequest_; }

    void setScope(const NoteScope &v);
    void setSelectedNoteID(const std::optional<QString> &v);
    void setSelectedPasswordID(const std::optional<QString> &v);
    void setSelectedShareID(const std::optional<QString> &v);
    void setShowPalette(bool v);
    void setFocusMode(bool v);
    void setShowQuickCapture(bool v);
    void setShowImporter(bool v);
    void setShowOTPImport(bool v);
    void setShowPasswordExport(bool v);
    void setShowPDFImporter(bool v);
    void setShowWordImporter(bool v);
    void setShowMarkdownImporter(bool v);
    void setImportOutcome(std::optional<ImportOutcome> v); // always notifies
    void setImportError(const std::optional<QString> &v);
    // Does not touch the toast timer. A new text leads to no note.
    void setToast(const std::optional<QString> &v);
    void setEditingNoteID(const std::optional<QString> &v);
    void setShowSettings(bool v);
    void setPasswordForm(const PasswordFormSession &v);
    void setGateRequest(std::optional<GateRequest> v); // always notifies

    // Shows the text and clears it after `seconds` on the continuous clock;
    // a newer call replaces the text and the timer.
    void showToast(const QString &text, double seconds);
    // The same, for a toast that opens the note when clicked; toastChanged
    // fires when the text or the note differs from the shown ones.
    void showToast(const QString &text, double seconds, const std::optional<QString> &opensNote);
    // The same for a failure (drawn as one) or for work under way.
    void showToast(const QString &text, double seconds, ToastKind kind);
    void showFailureToast(const QString &text, double seconds) { showToast(text, seconds, ToastKind::failure); }
    // Takes the toast down when it still shows this text, a progress toast
    // whose work ended.
    void clearToast(const QString &text);

    // Before the vault closes: no selection, no note to edit, every sheet and
    // importer closed, no import result or error, the gate request dropped
    // without running its action, the password form emptied and no toast.
    // Scope and focus mode stay.
    void resetForVaultClose();

    // ---- List queries over the open vault -----------------------------------

    struct TagCount {
        QString tag;
        qsizetype count = 0;
        friend bool operator==(const TagCount &, const TagCount &) = default;
    };

    // The notes a scope lists, filtered by the query (title, body, tags) and
    // sorted: pinned first (not in the trash), then newest first.
    static std::vector<Note> notes(const Vault &vault, const NoteScope &scope, const QString &query);
    static std::vector<Note> notes(
        const Vault &vault, const NoteScope &scope, const QString &query, const DateContext &today);
    // The same notes as pointers into the vault's list (valid until it
    // changes), the first `limit` of them.
    static std::vector<const Note *> notePointers(const Vault &vault, const NoteScope &scope, const QString &query,
        const DateContext &today, std::size_t limit = std::numeric_limits<std::size_t>::max());
    // Whether a scope lists a note, apart from a search: worked out once
    // for the scope, then asked of each note. Valid while the vault is.
    class ScopeFilter {
    public:
        ScopeFilter(const Vault &vault, const NoteScope &scope, const DateContext &today);
        bool operator()(const Note &note) const;
        // Whether notes of the scope come in the trash's order.
        bool inTrash() const { return inTrash_; }

    private:
        const Vault &vault_;
        NoteScope::Kind kind_;
        bool inTrash_ = false;
        QString name_; // NFC
        qint64 dayBegin_ = 0;
        qint64 dayEnd_ = 0;
    };
    // The order of the note lists (NoteListKey).
    using ListKey = NoteListKey;
    static bool listedBefore(bool inTrash, const ListKey &a, const ListKey &b)
    {
        return pellum::listedBefore(inTrash, a, b);
    }
    static bool listedBefore(bool inTrash, const Note &a, std::size_t atA, const Note &b, std::size_t atB)
    {
        return listedBefore(inTrash, ListKey::of(a, atA), ListKey::of(b, atB));
    }

    // The active entries matching the query (title, user name, address):
    // entries to review first, then by title.
    static std::vector<PasswordEntry> passwords(const Vault &vault, const QString &query);
    static std::vector<const PasswordEntry *> passwordPointers(
        const Vault &vault, const QString &query, std::size_t limit = std::numeric_limits<std::size_t>::max());
    // Built-in names, then custom ones, then those the active notes use.
    static QStringList notebooks(const Vault &vault);
    // Most used first, equal counts in plain text order.
    static std::vector<TagCount> tagCounts(const Vault &vault);
    // Adds a trimmed custom notebook name unless it is empty or built in, or
    // no vault is open. Written in the background: a failed write is the
    // write banner's to show and is tried again; a refusal is ignored.
    static void addNotebook(const QString &name, Vault *vault);

Q_SIGNALS:
    void scopeChanged();
    void selectedNoteIDChanged();
    void selectedPasswordIDChanged();
    void selectedShareIDChanged();
    void showPaletteChanged();
    void focusModeChanged();
    void showQuickCaptureChanged();
    void showImporterChanged();
    void showOTPImportChanged();
    void showPasswordExportChanged();
    void showPDFImporterChanged();
    void showWordImporterChanged();
    void showMarkdownImporterChanged();
    void importOutcomeChanged();
    void importErrorChanged();
    void toastChanged();
    void editingNoteIDChanged();
    void showSettingsChanged();
    void passwordFormChanged();
    void gateRequestChanged();

private:
    friend struct AppModelTestAccess;

    static qsizetype noteCount(const Vault &vault, const QString &notebook);
    void showToast(const QString &text, double seconds, const std::optional<QString> &opensNote, ToastKind kind);

    platform::ContinuousClock &clock_;
    NoteScope scope_;
    std::optional<QString> selectedNoteID_;
    std::optional<QString> selectedPasswordID_;
    std::optional<QString> selectedShareID_;
    bool showPalette_ = false;
    bool focusMode_ = false;
    bool showQuickCapture_ = false;
    bool showImporter_ = false;
    bool showOTPImport_ = false;
    bool showPasswordExport_ = false;
    bool showPDFImporter_ = false;
    bool showWordImporter_ = false;
    bool showMarkdownImporter_ = false;
    std::optional<ImportOutcome> importOutcome_;
    std::optional<QString> importError_;
    std::optional<QString> toast_;
    std::optional<QString> toastNoteID_;
    ToastKind toastKind_ = ToastKind::confirmation;
    std::optional<QString> editingNoteID_;
    bool showSettings_ = false;
    PasswordFormSession passwordForm_;
    std::optional<GateRequest> gateRequest_;
    std::unique_ptr<platform::ContinuousWait> toastTask_;
};

// Moves the custom notebook names once kept in the user defaults
// ("customNotebooks") into the vault; the key goes only after the vault
// stored them.
void migrateCustomNotebooks(Vault &vault, platform::UserDefaults &defaults);

// The title, else the site's host, else "Adsız".
QString displayTitle(const PasswordEntry &entry);

} // namespace pellum
