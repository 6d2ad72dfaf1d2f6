/*
 * Holds what the windows show and tells observers when it changes. Most values are written by
 * setters that compare first and then signal. The toast joins text, note, kind and a timer, which
 * the public showToast() overloads hand to one private overload. clearToast() and
 * resetForVaultClose() drop the timer themselves, because setToast() leaves it running.
 */
#include "app/model/UIState.h"

#include "platform/AssignIfChanged.h"
#include "platform/ContinuousClock.h"

#include <QPointer>

#include <chrono>
#include <cmath>

namespace pellum {

// A given clock is kept by reference and must outlive this object.
UIState::UIState(platform::ContinuousClock *clock, QObject *parent)
    : QObject(parent)
    , clock_(clock ? *clock : platform::BootTimeClock::shared())
{ }

// Destroying the pending toast wait cancels it.
UIState::~UIState() = default;

void UIState::setScope(const NoteScope &v)
{
    assignIfChanged(scope_, v, this, &UIState::scopeChanged);
}
void UIState::setSelectedNoteID(const std::optional<QString> &v)
{
    assignIfChanged(selectedNoteID_, v, this, &UIState::selectedNoteIDChanged);
}
void UIState::setSelectedPasswordID(const std::optional<QString> &v)
{
    assignIfChanged(selectedPasswordID_, v, this, &UIState::selectedPasswordIDChanged);
}
void UIState::setSelectedShareID(const std::optional<QString> &v)
{
    assignIfChanged(selectedShareID_, v, this, &UIState::selectedShareIDChanged);
}
void UIState::setShowPalette(bool v)
{
    assignIfChanged(showPalette_, v, this, &UIState::showPaletteChanged);
}
void UIState::setFocusMode(bool v)
{
    assignIfChanged(focusMode_, v, this, &UIState::focusModeChanged);
}
void UIState::setShowQuickCapture(bool v)
{
    assignIfChanged(showQuickCapture_, v, this, &UIState::showQuickCaptureChanged);
}
void UIState::setShowImporter(bool v)
{
    assignIfChanged(showImporter_, v, this, &UIState::showImporterChanged);
}
void UIState::setShowOTPImport(bool v)
{
    assignIfChanged(showOTPImport_, v, this, &UIState::showOTPImportChanged);
}
void UIState::setShowPasswordExport(bool v)
{
    assignIfChanged(showPasswordExport_, v, this, &UIState::showPasswordExportChanged);
}
void UIState::setShowPDFImporter(bool v)
{
    assignIfChanged(showPDFImporter_, v, this, &UIState::showPDFImporterChanged);
}
void UIState::setShowWordImporter(bool v)
{
    assignIfChanged(showWordImporter_, v, this, &UIState::showWordImporterChanged);
}
void UIState::setShowMarkdownImporter(bool v)
{
    assignIfChanged(showMarkdownImporter_, v, this, &UIState::showMarkdownImporterChanged);
}
void UIState::setImportOutcome(std::optional<ImportOutcome> v)
{
    importOutcome_ = std::move(v);
    Q_EMIT importOutcomeChanged();
}
void UIState::setImportError(const std::optional<QString> &v)
{
    assignIfChanged(importError_, v, this, &UIState::importErrorChanged);
}
void UIState::setToast(const std::optional<QString> &v)
{
    // Compares the text alone: setting the text already shown keeps its note and kind and sends no
    // signal.
    if (toast_ == v)
        return;
    toast_ = v;
    // Note and kind are reset before the signal, so a slot that reads them with the new text sees
    // no leftovers of the old toast.
    toastNoteID_.reset();
    toastKind_ = ToastKind::confirmation;
    Q_EMIT toastChanged();
}
void UIState::setEditingNoteID(const std::optional<QString> &v)
{
    assignIfChanged(editingNoteID_, v, this, &UIState::editingNoteIDChanged);
}
void UIState::setShowSettings(bool v)
{
    assignIfChanged(showSettings_, v, this, &UIState::showSettingsChanged);
}
void UIState::setPasswordForm(const PasswordFormSession &v)
{
    assignIfChanged(passwordForm_, v, this, &UIState::passwordFormChanged);
}
void UIState::setGateRequest(std::optional<GateRequest> v)
{
    gateRequest_ = std::move(v);
    Q_EMIT gateRequestChanged();
}

void UIState::showToast(const QString &text, double seconds)
{
    showToast(text, seconds, std::nullopt);
}

void UIState::showToast(const QString &text, double seconds, const std::optional<QString> &opensNote)
{
    showToast(text, seconds, opensNote, ToastKind::confirmation);
}

void UIState::showToast(const QString &text, double seconds, ToastKind kind)
{
    showToast(text, seconds, std::nullopt, kind);
}

void UIState::clearToast(const QString &text)
{
    // A newer toast keeps both its text and its timer. With no toast shown, the empty optional
    // differs from every text, so nothing happens then either.
    if (toast_ != text)
        return;
    // Without this the old timer would go on and could take down a toast set later through
    // setToast().
    toastTask_.reset();
    setToast(std::nullopt);
}

void UIState::showToast(const QString &text, double seconds, const std::optional<QString> &opensNote, ToastKind kind)
{
    // Showing the same text, note and kind again sends no signal but still restarts the timer
    // below. A difference in the kind alone is enough to signal.
    if (toast_ != text || toastNoteID_ != opensNote || toastKind_ != kind) {
        toast_ = text;
        toastNoteID_ = opensNote;
        toastKind_ = kind;
        Q_EMIT toastChanged();
    }
    toastTask_.reset();
    // Seconds become whole nanoseconds: 2.5 gives 2,500,000,000. A negative value or NaN gives 0,
    // because std::max returns its first argument when the comparison is false.
    const auto duration
        = std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * 1e9)));
    // The wait dies with this object, so it never outlives it.
    toastTask_ = clock_.wait(duration, [this] { setToast(std::nullopt); });
}

void UIState::resetForVaultClose()
{
    // These go through the setters so that observers of a value already empty are not woken.
    setSelectedNoteID(std::nullopt);
    setSelectedPasswordID(std::nullopt);
    setSelectedShareID(std::nullopt);
    setEditingNoteID(std::nullopt);

    setShowPalette(false);
    setShowQuickCapture(false);
    setShowImporter(false);
    setShowOTPImport(false);
    setShowPasswordExport(false);
    setShowPDFImporter(false);
    setShowWordImporter(false);
    setShowMarkdownImporter(false);
    setShowSettings(false);

    setImportOutcome(std::nullopt);
    setImportError(std::nullopt);
    // Dropped, its action never run.
    setGateRequest(std::nullopt);

    // Emptied in place; observers hear of it even when it was empty.
    passwordForm_.draft.reset();
    passwordForm_.needsGate = false;
    Q_EMIT passwordFormChanged();

    // The timer is dropped separately, as setToast() does not touch it; setToast() in turn also
    // resets the note id, which belongs to the vault being closed.
    toastTask_.reset();
    setToast(std::nullopt);
}

} // namespace pellum
