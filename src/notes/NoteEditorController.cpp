/*
 * Holds the editable copy of one note and mediates between the view and the vault. Setters store a
 * changed field, signal it and schedule a save. In the other direction, vault signals queue a
 * single check that compares the stored note with the one last observed and passes on real
 * differences. base_ is the payload that edits are measured against, and texts are compared with
 * canonicallyEqual there. The save state lives in saves_, and the failure shown to the user is
 * derived from it, the store and refusal_.
 */
#include "notes/NoteEditorController.h"

#include "app/model/UIState.h"
#include "app/ui/Theme.h"
#include "markdown/WordCount.h"
#include "notes/NoteTextDiff.h"
#include "platform/AssignIfChanged.h"
#include "platform/ContinuousClock.h"
#include "vault/DateTexts.h"
#include "vault/TextCompare.h"
#include "vault/Vault.h"

#include <QMetaObject>

namespace pellum {

const QString NoteEditorController::kConflictToast
    = QStringLiteral("Not başka bir cihazda değişti. Yazdıkların çakışan kopya olarak kaydedildi.");
// The closing full stop matters: toastHeld cuts off exactly one character before it appends the
// reason.
const QString NoteEditorController::kNotSavedToast = QStringLiteral("Not kaydedilemedi.");
const QString NoteEditorController::kHeldEditText = QStringLiteral(
    "Yazdıkların kaybolmadı: Pellum açık kaldıkça tutuluyor ve yazılabildiği an kendiliğinden kaydedilecek.");
const QString NoteEditorController::kPolishRejectedToast = QStringLiteral("Not bu sırada değişti; düzeltme uygulanmadı.");
const QString NoteEditorController::kStickerLimitToast = QStringLiteral("En çok 50 sticker.");
const QString NoteEditorController::kNewNoteToast = QStringLiteral("Yeni not oluşturuldu.");

namespace {

// Order counts, so the same tags in another sequence are a change. Comparing through
// canonicallyEqual keeps spellings it treats as equal from looking like an edit.
bool sameTexts(const QStringList &a, const QStringList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!canonicallyEqual(a.at(i), b.at(i)))
            return false;
    return true;
}

} // namespace

NoteEditorController::NoteEditorController(
    QString noteID, bool startEditing, Environment environment, QObject *parent)
    : QObject(parent)
    , noteID_(std::move(noteID))
    , startEditing_(startEditing)
    , env_(std::move(environment))
    , saves_([this] {
        // The failure is brought up to date before the state signal, so a listener that reads both
        // gets a matching pair.
        updateSaveFailure();
        Q_EMIT saveStateChanged();
    })
    , tagEntry_([this] { Q_EMIT newTagChanged(); }, [this] { Q_EMIT addingTagChanged(); })
{ }

NoteEditorController::~NoteEditorController()
{
    // The hook's owner would otherwise keep a callback into a deleted controller.
    if (flushHook_ && env_.removeFlushHook)
        env_.removeFlushHook(*flushHook_);
}

// ---- Environment ------------------------------------------------------------

double NoteEditorController::wallNow() const
{
    return env_.wallClock ? env_.wallClock() : Date::now().referenceSeconds();
}

platform::ContinuousClock &NoteEditorController::clock() const
{
    // A clock from the environment is used by reference and has to outlive the controller.
    return env_.clock ? *env_.clock : platform::BootTimeClock::shared();
}

void NoteEditorController::toast(const QString &text) const
{
    if (env_.ui)
        env_.ui->showFailureToast(text, kToastSeconds);
}

void NoteEditorController::toastHeld(const SaveFailure &failure) const
{
    if (!env_.ui)
        return;
    // Turns "Not kaydedilemedi." into "Not kaydedilemedi: " plus the reason. The promise that the
    // text is held and will be saved by itself is added only for failures worth retrying.
    QString text = kNotSavedToast.chopped(1) + QStringLiteral(": ") + failure.reason();
    if (failure.worthRetrying())
        text += QLatin1Char(' ') + kHeldEditText;
    env_.ui->showFailureToast(text, kHeldToastSeconds);
}

void NoteEditorController::conflictToast(const QString &copyID) const
{
    if (env_.ui)
        env_.ui->showToast(kConflictToast, kToastSeconds, copyID);
}

void NoteEditorController::setVault(Vault *vault)
{
    // A null vault returns early only if no connection to an earlier one is left, because vault_
    // can become null by itself when the vault is destroyed.
    if (vault_.data() == vault && (vault || !vaultConnection_))
        return;
    // The old connections go before the new vault is stored; otherwise note changes and writes of
    // the previous one would still reach this editor.
    QObject::disconnect(vaultConnection_);
    QObject::disconnect(writesConnection_);
    vaultConnection_ = {};
    writesConnection_ = {};
    vault_ = vault;
    if (vault) {
        vaultConnection_ = connect(vault, &Vault::notesChanged, this, &NoteEditorController::queueStoredCheck);
        connect(vault, &QObject::destroyed, this, &NoteEditorController::queueStoredCheck);
        writesConnection_
            = connect(&vault->store().writes(), &StoreWrites::changed, this, &NoteEditorController::storeWritesChanged);
    }
    // The same note may look different in the new vault or be missing from it, so a check follows
    // even without a change signal.
    Q_EMIT vaultChanged();
    queueStoredCheck();
}

// The vault announces a change from inside its own save: the editor looks at
// the stored note only once that save (and whatever called it) is over.
void NoteEditorController::queueStoredCheck()
{
    // Several announcements before the event loop runs collapse into one check, which reads the
    // latest stored note anyway.
    if (storedCheckQueued_)
        return;
    storedCheckQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the check, so a change announced while it runs queues another one
            // instead of being lost.
            storedCheckQueued_ = false;
            checkStored();
        },
        Qt::QueuedConnection);
}

// Compares the stored note with the last observed one and reports the differences. A missing vault
// or note gives an empty payload, so a note that disappears counts as a payload change, but not as
// moved to the trash.
void NoteEditorController::checkStored()
{
    if (!appeared_)
        return;
    const std::optional<Note> note = storedNote();
    std::optional<NotePayload> payload;
    if (note)
        payload = note->payload;
    const bool deleted = note && note->deleted;
    const bool payloadChanged = payload != observedPayload_;
    const bool deletedChanged = deleted != observedDeleted_;
    if (!payloadChanged && !deletedChanged)
        return;
    // Updated before anything is signalled, so a handler that leads back here does not see the
    // same difference twice.
    observedPayload_ = payload;
    observedDeleted_ = deleted;
    Q_EMIT storedChanged();
    if (payloadChanged)
        storedNoteChanged(payload);
    // Runs on the step into the trash only. A restored note is reported by storedChanged, and by
    // storedNoteChanged if its payload differs too.
    if (deletedChanged && deleted)
        noteTrashed();
}

// ---- Derived state -----------------------------------------------------------

std::optional<Note> NoteEditorController::storedNote() const
{
    if (!vault_)
        return std::nullopt;
    return vault_->note(noteID_);
}

bool NoteEditorController::isTrashed() const
{
    const auto note = storedNote();
    return note && note->deleted;
}

NotePayload NoteEditorController::editedPayload() const
{
    // Starts from the base so that whatever the editor does not edit, such as extra, is carried
    // through a save instead of being reset.
    NotePayload p = base_.value_or(NotePayload {});
    p.title = title_;
    p.body = text_;
    p.tags = tags_;
    p.notebook = notebook_;
    p.pinned = pinned_;
    return p;
}

bool NoteEditorController::sameContent(const NotePayload &a, const NotePayload &b)
{
    // The cheap flag goes first and the body, usually the longest text, last, so most differences
    // are found without comparing it.
    return a.pinned == b.pinned && canonicallyEqual(a.title, b.title) && canonicallyEqual(a.notebook, b.notebook)
        && sameTexts(a.tags, b.tags) && a.extra == b.extra && canonicallyEqual(a.body, b.body);
}

// True when the notebook differs and nothing else does. A note moved to another notebook with the
// same body qualifies; one whose body was changed as well does not.
bool NoteEditorController::isNotebookOnlyChange(const NotePayload &stored, const NotePayload &base)
{
    if (canonicallyEqual(stored.notebook, base.notebook))
        return false;
    return canonicallyEqual(stored.title, base.title) && canonicallyEqual(stored.body, base.body)
        && sameTexts(stored.tags, base.tags) && stored.pinned == base.pinned && stored.extra == base.extra;
}

QString NoteEditorController::tooLongNotice() const
{
    const QString rest = QStringLiteral(" Tamamı olduğu gibi duruyor: “Dışa aktar” ya da “Metin olarak gönder” ile "
                                        "alabilirsin.");
    // Tested first, since either of the single tests below would also match this case and name
    // just one of the two parts.
    if (titleTooLong_ && bodyTooLong_)
        return QStringLiteral("Bu notun başlığı ve metni burada düzenlenemeyecek kadar uzun; yalnızca başları "
                              "gösteriliyor.")
            + rest;
    if (bodyTooLong_)
        return QStringLiteral("Bu notun metni burada düzenlenemeyecek kadar uzun; yalnızca başı gösteriliyor.") + rest;
    if (titleTooLong_)
        return QStringLiteral("Bu notun başlığı burada düzenlenemeyecek kadar uzun; yalnızca başı gösteriliyor.")
            + rest;
    return {};
}

bool NoteEditorController::hasChanges() const
{
    // Besides edits that differ from the base, this counts those already handed over whose write
    // has not reached the disk. Without them, a failed write would look like a note with nothing
    // left to save.
    return hasEdits() || (loaded_ && base_ && saves_.writes().unwritten());
}

bool NoteEditorController::hasEdits() const
{
    if (!loaded_ || !base_)
        return false;
    // Compares the five fields that editedPayload fills in. extra is left out because it is copied
    // from the base and cannot differ.
    const NotePayload &b = *base_;
    return !(pinned_ == b.pinned && canonicallyEqual(title_, b.title) && canonicallyEqual(notebook_, b.notebook)
        && sameTexts(tags_, b.tags) && canonicallyEqual(text_, b.body));
}

// ---- Setters -----------------------------------------------------------------

void NoteEditorController::setTitle(const QString &title)
{
    // A title too long to edit is shown only in part, so accepting text from the field would
    // replace the whole title with its beginning. An unchanged title ends here too and schedules
    // no save.
    if (titleTooLong_ || !assignIfChanged(title_, title, this, &NoteEditorController::titleChanged))
        return;
    reactToTitleOrText(true, false);
}

void NoteEditorController::setText(const QString &text)
{
    if (bodyTooLong_)
        return;
    // Ordered by cost: lengths first, then whether both strings share one buffer, and a full
    // comparison only when neither decides.
    if (text.size() == text_.size() && (text.constData() == text_.constData() || text == text_))
        return;
    text_ = text;
    // Done before the signal, so a listener that asks for the counts gets those of the new text.
    updateCounts();
    Q_EMIT textChanged();
    reactToTitleOrText(false, true);
}

// Title and text edits go through recordEdit before the save is scheduled. Tags, notebook and pin
// go straight to scheduleSave.
void NoteEditorController::reactToTitleOrText(bool titleChanged, bool textChanged)
{
    if (titleChanged || textChanged) {
        recordEdit();
        scheduleSave();
    }
}

void NoteEditorController::setTags(const QStringList &tags)
{
    if (!assignIfChanged(tags_, tags, this, &NoteEditorController::tagsChanged))
        return;
    scheduleSave();
}

void NoteEditorController::setNotebook(const QString &notebook)
{
    if (!assignIfChanged(notebook_, notebook, this, &NoteEditorController::notebookChanged))
        return;
    scheduleSave();
}

void NoteEditorController::setPinned(bool pinned)
{
    if (!assignIfChanged(pinned_, pinned, this, &NoteEditorController::pinnedChanged))
        return;
    scheduleSave();
}

void NoteEditorController::setEditing(bool editing)
{
    assignIfChanged(editing_, editing, this, &NoteEditorController::editingChanged);
}

void NoteEditorController::setNewTag(const QString &text)
{
    tagEntry_.setText(text);
}

void NoteEditorController::setConfirmDelete(bool confirm)
{
    assignIfChanged(confirmDelete_, confirm, this, &NoteEditorController::confirmDeleteChanged);
}

void NoteEditorController::setFocus(std::optional<Field> focus)
{
    if (!assignIfChanged(focus_, focus, this, &NoteEditorController::focusChanged))
        return;
    // The tag row observes the focus: leaving the tag field keeps its text.
    tagFocusChanged(focus_);
}

void NoteEditorController::setImageRequest(std::optional<ImageSourceRequest> request)
{
    assignIfChanged(imageRequest_, request, this, &NoteEditorController::imageRequestChanged);
}

void NoteEditorController::setExportRequest(std::optional<ExportRequest> request)
{
    assignIfChanged(exportRequest_, std::move(request), this, &NoteEditorController::exportRequestChanged);
}

void NoteEditorController::setShareWarning(bool shown)
{
    assignIfChanged(shareWarning_, shown, this, &NoteEditorController::shareWarningChanged);
}

void NoteEditorController::setShareTarget(std::optional<ShareTarget> target)
{
    assignIfChanged(shareTarget_, std::move(target), this, &NoteEditorController::shareTargetChanged);
}

void NoteEditorController::setPolishRequest(std::optional<PolishRequest> request)
{
    assignIfChanged(polishRequest_, std::move(request), this, &NoteEditorController::polishRequestChanged);
}

void NoteEditorController::setSaveState(SaveState state)
{
    saves_.setState(state);
    // Derived again even if the state stays the same, because the reason behind it may have
    // changed.
    updateSaveFailure();
}

std::optional<SaveFailure> NoteEditorController::currentSaveFailure() const
{
    // A reason exists only in the failed state. The store's last write failure wins while edits
    // are unwritten; next comes refusal_, and then a default value, so a failed state never lacks
    // a failure.
    if (saves_.state() != SaveState::failed)
        return std::nullopt;
    if (saves_.writes().unwritten() && vault_)
        if (std::optional<SaveFailure> failure = vault_->store().lastWriteFailure())
            return failure;
    return refusal_.value_or(SaveFailure {});
}

void NoteEditorController::updateSaveFailure()
{
    std::optional<SaveFailure> failure = currentSaveFailure();
    assignIfChanged(saveFailure_, std::move(failure), this, &NoteEditorController::saveFailureChanged);
}

// The store wrote again (a retry, or another save): edits whose write had
// failed may be on disk now.
void NoteEditorController::storeWritesChanged()
{
    // The failed state is left only when the writes have landed and no newer edit differs from the
    // base. If another save is already waiting, the state becomes pending rather than saved.
    if (vault_ && saves_.writes().landed(vault_->store().writes()) && saves_.state() == SaveState::failed
        && !hasEdits())
        setSaveState(saves_.waiting() ? SaveState::pending : SaveState::saved);
    updateSaveFailure();
}

void NoteEditorController::setLoaded(bool loaded)
{
    assignIfChanged(loaded_, loaded, this, &NoteEditorController::loadedChanged);
}

void NoteEditorController::setBase(std::optional<NotePayload> base)
{
    // Exact comparison, unlike hasEdits: a base that differs merely in spelling is still taken
    // over. No signal goes out, so callers announce what follows from it.
    if (base == base_)
        return;
    base_ = std::move(base);
}

void NoteEditorController::setHistory(NoteHistory history)
{
    // Both answers are read before the history is replaced. The signal is sent only when undo or
    // redo becomes available or unavailable, not for each new entry.
    const bool couldUndo = history_.canUndo();
    const bool couldRedo = history_.canRedo();
    history_ = std::move(history);
    if (couldUndo != history_.canUndo() || couldRedo != history_.canRedo())
        Q_EMIT historyChanged();
}

void NoteEditorController::setCaretRequest(std::optional<CaretRequest> request)
{
    assignIfChanged(caretRequest_, request, this, &NoteEditorController::caretRequestChanged);
}

void NoteEditorController::updateCounts()
{
    bodyCounts_.update(text_);
}

// Takes over a whole payload without going through the setters, so it neither records an edit nor
// schedules a save, and it also works for fields that are too long to edit.
void NoteEditorController::assignFields(const NotePayload &payload)
{
    const bool titleDiffers = payload.title != title_;
    const bool textDiffers = payload.body != text_;
    const bool tagsDiffer = payload.tags != tags_;
    const bool notebookDiffers = payload.notebook != notebook_;
    const bool pinnedDiffers = payload.pinned != pinned_;
    // All fields are assigned before the first signal below, so a listener to titleChanged already
    // finds the new text, tags, notebook and pin, not a mix of two notes. The differences had to
    // be noted beforehand, while the old values were still there.
    title_ = payload.title;
    text_ = payload.body;
    tags_ = payload.tags;
    notebook_ = payload.notebook;
    pinned_ = payload.pinned;
    if (textDiffers)
        updateCounts();
    if (titleDiffers)
        Q_EMIT titleChanged();
    if (textDiffers)
        Q_EMIT textChanged();
    if (tagsDiffer)
        Q_EMIT tagsChanged();
    if (notebookDiffers)
        Q_EMIT notebookChanged();
    if (pinnedDiffers)
        Q_EMIT pinnedChanged();
}

} // namespace pellum
