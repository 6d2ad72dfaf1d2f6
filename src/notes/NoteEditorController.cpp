#include "notes/NoteEditorController.h"

#include "app/model/StickerRegistry.h"
#include "app/model/UIState.h"
#include "app/ui/Theme.h"
#include "attachments/NoteLimits.h"
#include "markdown/NoteText.h"
#include "markdown/WordCount.h"
#include "notes/AttachmentKinds.h"
#include "notes/NoteTextDiff.h"
#include "platform/AssignIfChanged.h"
#include "platform/ContinuousClock.h"
#include "platform/NewUUID.h"
#include "vault/ConflictTitle.h"
#include "vault/DateTexts.h"
#include "vault/NotebookNames.h"
#include "vault/TextCompare.h"
#include "vault/Vault.h"

#include <QMetaObject>

namespace pellum {

const QString NoteEditorController::kConflictToast
    = QStringLiteral("Not başka bir cihazda değişti. Yazdıkların çakışan kopya olarak kaydedildi.");
const QString NoteEditorController::kNotSavedToast = QStringLiteral("Not kaydedilemedi.");
const QString NoteEditorController::kHeldEditText = QStringLiteral(
    "Yazdıkların kaybolmadı: Pellum açık kaldıkça tutuluyor ve yazılabildiği an kendiliğinden kaydedilecek.");
const QString NoteEditorController::kPolishRejectedToast = QStringLiteral("Not bu sırada değişti; düzeltme uygulanmadı.");
const QString NoteEditorController::kStickerLimitToast = QStringLiteral("En çok 50 sticker.");
const QString NoteEditorController::kNewNoteToast = QStringLiteral("Yeni not oluşturuldu.");

namespace {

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
        updateSaveFailure();
        Q_EMIT saveStateChanged();
    })
    , tagEntry_([this] { Q_EMIT newTagChanged(); }, [this] { Q_EMIT addingTagChanged(); })
{ }

NoteEditorController::~NoteEditorController()
{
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
    if (vault_.data() == vault && (vault || !vaultConnection_))
        return;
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
    Q_EMIT vaultChanged();
    queueStoredCheck();
}

// The vault announces a change from inside its own save: the editor looks at
// the stored note only once that save (and whatever called it) is over.
void NoteEditorController::queueStoredCheck()
{
    if (storedCheckQueued_)
        return;
    storedCheckQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            storedCheckQueued_ = false;
            checkStored();
        },
        Qt::QueuedConnection);
}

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
    observedPayload_ = payload;
    observedDeleted_ = deleted;
    Q_EMIT storedChanged();
    if (payloadChanged)
        storedNoteChanged(payload);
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
    return a.pinned == b.pinned && canonicallyEqual(a.title, b.title) && canonicallyEqual(a.notebook, b.notebook)
        && sameTexts(a.tags, b.tags) && a.extra == b.extra && canonicallyEqual(a.body, b.body);
}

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
    return hasEdits() || (loaded_ && base_ && saves_.writes().unwritten());
}

bool NoteEditorController::hasEdits() const
{
    if (!loaded_ || !base_)
        return false;
    const NotePayload &b = *base_;
    return !(pinned_ == b.pinned && canonicallyEqual(title_, b.title) && canonicallyEqual(notebook_, b.notebook)
        && sameTexts(tags_, b.tags) && canonicallyEqual(text_, b.body));
}

// ---- Setters -----------------------------------------------------------------

void NoteEditorController::setTitle(const QString &title)
{
    if (titleTooLong_ || !assignIfChanged(title_, title, this, &NoteEditorController::titleChanged))
        return;
    reactToTitleOrText(true, false);
}

void NoteEditorController::setText(const QString &text)
{
    if (bodyTooLong_)
        return;
    if (text.size() == text_.size() && (text.constData() == text_.constData() || text == text_))
        return;
    text_ = text;
    updateCounts();
    Q_EMIT textChanged();
    reactToTitleOrText(false, true);
}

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
    updateSaveFailure();
}

std::optional<SaveFailure> NoteEditorController::currentSaveFailure() const
{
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
    if (base == base_)
        return;
    base_ = std::move(base);
}

void NoteEditorController::setHistory(NoteHistory history)
{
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

void NoteEditorController::assignFields(const NotePayload &payload)
{
    const bool titleDiffers = payload.title != title_;
    const bool textDiffers = payload.body != text_;
    const bool tagsDiffer = payload.tags != tags_;
    const bool notebookDiffers = payload.notebook != notebook_;
    const bool pinnedDiffers = payload.pinned != pinned_;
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

// ---- Loading and saving ----------------------------------------------------------

void NoteEditorController::appear()
{
    loadNote();
    if (!flushHook_ && env_.addFlushHook) {
        QPointer<NoteEditorController> self(this);
        flushHook_ = env_.addFlushHook([self](FlushReason reason) {
            if (self)
                self->flush(reason);
        });
    }
    if (!appeared_) {
        appeared_ = true;
        const auto note = storedNote();
        observedPayload_ = note ? std::optional<NotePayload>(note->payload) : std::nullopt;
        observedDeleted_ = note && note->deleted;
    }
}

void NoteEditorController::loadNote()
{
    if (loaded_)
        return;
    const auto note = storedNote();
    if (!note)
        return;
    reload(note->payload);
    setLoaded(true);
    const NotePayload &p = note->payload;
    if (!bodyTooLong_ && (startEditing_ || (p.title.isEmpty() && p.body.isEmpty() && p.attachments.empty()))) {
        setEditing(true);
        setFocus(p.title.isEmpty() ? Field::title : Field::body);
    }
    setSaveState(SaveState::saved);
}

void NoteEditorController::reload(const NotePayload &payload)
{
    // Whether a field is edited here follows the note as the vault holds
    // it, never the typing: a field does not turn read-only under the keys.
    const bool titleTooLong = payload.title.size() > kMaxEditedTitleLength;
    const bool bodyTooLong = payload.body.size() > kMaxEditedBodyLength;
    const bool tooLongDiffers = titleTooLong != titleTooLong_ || bodyTooLong != bodyTooLong_;
    titleTooLong_ = titleTooLong;
    bodyTooLong_ = bodyTooLong;
    setBase(payload);
    assignFields(payload);
    setHistory(NoteHistory(NoteHistory::State { payload.title, payload.body }));
    if (bodyTooLong_)
        setEditing(false);
    if ((titleTooLong_ && focus_ == Field::title) || (bodyTooLong_ && focus_ == Field::body))
        setFocus(std::nullopt);
    if (tooLongDiffers)
        Q_EMIT tooLongChanged();
}

void NoteEditorController::recordEdit()
{
    if (!loaded_)
        return;
    const bool couldUndo = history_.canUndo();
    const bool couldRedo = history_.canRedo();
    history_.record(title_, text_, wallNow());
    if (couldUndo != history_.canUndo() || couldRedo != history_.canRedo())
        Q_EMIT historyChanged();
}

void NoteEditorController::scheduleSave()
{
    if (!loaded_ || isTrashed() || !base_)
        return;
    if (!hasChanges())
        return;
    saves_.schedule(wallNow(), clock(), [this] { saveNow(true); });
}

void NoteEditorController::finishBackgroundWrite()
{
    saves_.writes().finish(vault_.data());
}

void NoteEditorController::backgroundWriteDone(quint64 ticket, bool ok)
{
    saves_.writeAnswered(ticket, ok, [this] { return hasChanges(); });
}

void NoteEditorController::saveNow(bool inBackground)
{
    Vault *v = vault_.data();
    if (!v || !base_)
        return;
    const quint64 ticket = saves_.begin();
    if (!inBackground) {
        // What the vault file holds decides what this save reports.
        finishBackgroundWrite();
    }
    const NotePayload edited = editedPayload();
    QPointer<NoteEditorController> self(this);
    std::function<void(bool)> written = [self, ticket](bool ok) {
        if (self)
            self->backgroundWriteDone(ticket, ok);
    };
    // The vault holds the edits once it returns, and writes its file in the
    // background: a write that fails on the disk leaves them in its store,
    // which writes them again until they land, also after the editor is
    // gone. Only a refusal of the vault (sealing, no readable vault file)
    // throws, and then it holds nothing of them.
    std::optional<QString> copy;
    try {
        if (v->note(noteID_))
            copy = v->saveNoteEdit(noteID_, *base_, edited, std::move(written));
        else
            saveVanishedNote(edited, std::move(written));
    } catch (const std::exception &) {
        refusal_ = SaveFailure::of(std::current_exception());
        setSaveState(SaveState::failed);
        return;
    }
    refusal_.reset();
    saves_.writes().heldByVault();
    saves_.writes().startedInBackground(v->store().writes().asked());
    if (copy) {
        if (const auto note = v->note(noteID_))
            reload(note->payload);
        conflictToast(*copy);
    } else {
        setBase(edited);
    }
    // A background save stays "Kaydediliyor" until the file holds it; any
    // other save waits for the file.
    if (inBackground) {
        setSaveState(SaveState::pending);
        return;
    }
    finishBackgroundWrite();
    setSaveState(saves_.writes().unwritten() ? SaveState::failed : SaveState::saved);
}

// The note is gone from the vault (deleted for good on another device and
// pulled by sync, leaving a tombstone or nothing): the vault has nothing to
// save into, so the typed title or body goes into a conflict copy of its own. A change of only
// the pin, notebook or tags has nothing worth keeping without the note.
// Throws when the vault refuses the copy.
void NoteEditorController::saveVanishedNote(const NotePayload &edited, std::function<void(bool)> written)
{
    Vault *v = vault_.data();
    const bool textEdited
        = !canonicallyEqual(edited.title, base_->title) || !canonicallyEqual(edited.body, base_->body);
    if (!textEdited || !edited.hasText()) {
        v->changeInBackground([] { }, Vault::answeredOnGUIThread(std::move(written)));
        return;
    }
    NotePayload payload = edited;
    payload.title = conflictTitle(edited.title);
    payload.modifiedAt = v->now();
    Note copy { platform::newUUID(), std::move(payload), false };
    v->changeInBackground([&] { v->addRestored({ copy }, {}); }, Vault::answeredOnGUIThread(std::move(written)));
    conflictToast(copy.id);
}

void NoteEditorController::syncMadeConflictCopy(const QString &noteID, const QString &copyID)
{
    if (!appeared_ || noteID.compare(noteID_, Qt::CaseInsensitive) != 0)
        return;
    conflictToast(copyID);
}

void NoteEditorController::flush(FlushReason reason)
{
    if (reason == FlushReason::lock || reason == FlushReason::terminate)
        commitTag();
    saves_.cancel();
    finishBackgroundWrite();
    if (hasChanges())
        saveNow();
}

void NoteEditorController::leaveNote()
{
    if (flushHook_) {
        if (env_.removeFlushHook)
            env_.removeFlushHook(*flushHook_);
        flushHook_.reset();
    }
    saves_.cancel();
    finishBackgroundWrite();
    if (hasChanges())
        saveNow();
    // Edits the vault refused go with the editor. Edits it holds stay there
    // when the disk refused them: the store writes them once it can.
    const bool unsaved = hasEdits();
    if (unsaved)
        toast(kNotSavedToast);
    else if (std::optional<SaveFailure> failure = saves_.writes().unwritten() ? currentSaveFailure() : std::nullopt)
        toastHeld(*failure);
    appeared_ = false;
    if (imageRequest_ == ImageSourceRequest::camera)
        return;
    const EditorFeatures &s = env_.features;
    if (s.player) {
        if (s.player->currentNoteID() == noteID_)
            s.player->stop();
        s.player->clearProblems();
    }
    if (s.voiceConvert && s.voiceConvert->sourceNoteID() == noteID_)
        s.voiceConvert->reset();
    if (s.imageViewer)
        s.imageViewer->closeIfShowing(noteID_);
    const bool recorderDiscards = s.recorder && s.recorder->finish(noteID_);
    const bool importerDiscards = s.imageImports && s.imageImports->discardWhenDone(noteID_);
    if (!unsaved && !recorderDiscards && !importerDiscards && vault_)
        vault_->discardIfBlank(noteID_);
}

void NoteEditorController::storedNoteChanged(const std::optional<NotePayload> &stored)
{
    if (!loaded_ || !base_)
        return;
    if (stored && sameContent(*stored, *base_)) {
        setBase(*stored);
        return;
    }
    if (stored && isNotebookOnlyChange(*stored, *base_)) {
        setBase(*stored);
        assignIfChanged(notebook_, stored->notebook, this, &NoteEditorController::notebookChanged);
        return;
    }
    if (sameContent(editedPayload(), *base_)) {
        if (stored) {
            reload(*stored);
            setSaveState(SaveState::saved);
        }
        return;
    }
    saves_.cancel();
    saveNow();
}

void NoteEditorController::noteTrashed()
{
    saves_.cancel();
    if (hasChanges())
        saveNow();
    setEditing(false);
    setFocus(std::nullopt);
}

// ---- Undo and redo --------------------------------------------------------------

void NoteEditorController::undo()
{
    auto state = history_.undo();
    if (!state)
        return;
    Q_EMIT historyChanged();
    applyHistoryState(state->title, state->body);
}

void NoteEditorController::redo()
{
    auto state = history_.redo();
    if (!state)
        return;
    Q_EMIT historyChanged();
    applyHistoryState(state->title, state->body);
}

void NoteEditorController::applyHistoryState(const QString &title, const QString &body)
{
    // Both fields take their values before anything reacts, so the history
    // never sees half a state (which would empty its redo list).
    const bool titleDiffers = title != title_;
    const bool textDiffers = body != text_;
    const qsizetype caret = textDiffers ? NoteHistory::caretOffset(text_, body) : 0;
    title_ = title;
    text_ = body;
    if (textDiffers)
        updateCounts();
    if (titleDiffers)
        Q_EMIT titleChanged();
    if (textDiffers)
        Q_EMIT textChanged();
    // The caret goes into the restored text: placed before the body view
    // took that text, the replacement would push it along.
    if (textDiffers)
        setCaretRequest(CaretRequest { QUuid::createUuid(), caret });
    reactToTitleOrText(titleDiffers, textDiffers);
}

std::optional<NoteEditActions> NoteEditorController::editActions(bool sheetIsKey) const
{
    if (sheetIsKey || !(focus_ == Field::title || focus_ == Field::body))
        return std::nullopt;
    QPointer<NoteEditorController> self(const_cast<NoteEditorController *>(this));
    return NoteEditActions { canUndo(), canRedo(),
        [self] {
            if (self)
                self->undo();
        },
        [self] {
            if (self)
                self->redo();
        } };
}

// ---- Tags -------------------------------------------------------------------------

void NoteEditorController::startAddingTag()
{
    tagEntry_.setOpen(true);
    setFocus(Field::tag);
}

void NoteEditorController::commitTag()
{
    if (auto tags = tagEntry_.added(tags_))
        setTags(*tags);
    tagEntry_.close();
}

void NoteEditorController::removeTag(const QString &tag)
{
    setTags(NoteTagEntry::removed(tags_, tag));
}

void NoteEditorController::tagFocusChanged(std::optional<Field> focus)
{
    if (focus != Field::tag && tagEntry_.isOpen())
        commitTag();
}

// ---- Header commands -----------------------------------------------------------

void NoteEditorController::requestPolish()
{
    saves_.cancel();
    if (hasChanges())
        saveNow();
    const auto note = storedNote();
    if (note && note->payload.body == text_) {
        setPolishRequest(PolishRequest { QUuid::createUuid(), text_, note->payload });
        return;
    }
    toast(kNotSavedToast);
}

void NoteEditorController::applyPolish(const QString &corrected, const PolishRequest &request)
{
    setPolishRequest(std::nullopt);
    const auto note = storedNote();
    const bool fits = note && !note->deleted && text_ == request.body && sameContent(note->payload, request.stored);
    if (!fits) {
        toast(kPolishRejectedToast);
        return;
    }
    setText(corrected);
}

void NoteEditorController::shareWithPerson()
{
    saves_.cancel();
    if (hasChanges())
        saveNow();
    if (hasChanges()) {
        toast(kNotSavedToast);
        return;
    }
    setShareTarget(ShareTarget::create(noteID_));
}

void NoteEditorController::sendAsText()
{
    setShareWarning(true);
}

void NoteEditorController::pinToDesktop()
{
    if (env_.stickers && !env_.stickers->contains(noteID_) && env_.stickers->size() >= StickerRegistry::kLimit) {
        toast(kStickerLimitToast);
        return;
    }
    if (env_.openSticker)
        env_.openSticker(noteID_);
}

void NoteEditorController::togglePin()
{
    setPinned(!pinned_);
}

void NoteEditorController::toggleFocusMode()
{
    if (env_.ui)
        env_.ui->setFocusMode(!env_.ui->focusMode());
}

void NoteEditorController::exportNote()
{
    saves_.cancel();
    if (hasChanges())
        saveNow();
    setExportRequest(ExportRequest::note(noteID_));
}

void NoteEditorController::restoreFromTrash()
{
    if (!vault_)
        return;
    try {
        vault_->setDeleted(noteID_, false);
    } catch (const std::exception &) {
        // The notice stays: the note is still in the trash.
    }
}

void NoteEditorController::askToTrash()
{
    setConfirmDelete(true);
}

void NoteEditorController::moveToTrash()
{
    saves_.cancel();
    if (hasChanges())
        saveNow();
    if (vault_) {
        try {
            vault_->setDeleted(noteID_, true);
        } catch (const std::exception &) {
            // Nothing to tell: the note simply stays where it was.
        }
    }
    if (env_.ui && env_.ui->selectedNoteID() == noteID_)
        env_.ui->setSelectedNoteID(std::nullopt);
}

QStringList NoteEditorController::notebookChoices() const
{
    QStringList names = vault_ ? UIState::notebooks(*vault_) : defaultNotebookNames();
    names.append(QString());
    if (!names.contains(notebook_))
        names.prepend(notebook_);
    return names;
}

qint64 NoteEditorController::titleAndBodyWords() const
{
    return bodyCounts_.wordsWithTitle(title_);
}

qint64 NoteEditorController::titleAndBodyCharacters() const
{
    return bodyCounts_.charactersWithTitle(title_);
}

QString NoteEditorController::countsText() const
{
    return QString::number(titleAndBodyWords()) + QStringLiteral(" kelime · ")
        + turkishLocale().toString(titleAndBodyCharacters()) + QStringLiteral(" karakter");
}

qint64 NoteEditorController::readingMinutes(qint64 words)
{
    return words < 200 ? 1 : words / 200;
}

QString NoteEditorController::readingTimeText() const
{
    const auto note = storedNote();
    if (!note)
        return {};
    return fullDateText(note->payload.modifiedAt) + QStringLiteral(" · ")
        + QString::number(readingMinutes(bodyCounts_.words())) + QStringLiteral(" dk okuma");
}

QString NoteEditorController::shareText() const
{
    if (title_.isEmpty())
        return text_;
    return QStringLiteral("# ") + title_ + QStringLiteral("\n\n") + text_;
}

void NoteEditorController::shareDone(const std::optional<QString> &shareID)
{
    if (!shareID || !env_.ui)
        return;
    env_.ui->setSelectedNoteID(std::nullopt);
    env_.ui->setScope(NoteScope::shared());
    env_.ui->setSelectedShareID(shareID);
}

// ---- Text area and toolbar ---------------------------------------------------------

void NoteEditorController::insertSnippet(FormatSnippet snippet)
{
    if (bodyTooLong_)
        return;
    setEditing(true);
    const bool needsBreak = !text_.isEmpty() && !text_.endsWith(QLatin1Char('\n'));
    QString body = text_;
    if (isLineSnippet(snippet) && needsBreak)
        body += QLatin1Char('\n');
    body += snippetText(snippet);
    setText(body);
    setFocus(Field::body);
}

void NoteEditorController::doneEditing()
{
    commitTag();
    setEditing(false);
    setFocus(std::nullopt);
    saves_.cancel();
    if (hasChanges())
        saveNow();
}

void NoteEditorController::requestImage(ImageSourceRequest request)
{
    setImageRequest(request);
}

void NoteEditorController::titleSubmitted()
{
    if (bodyTooLong_)
        return;
    setEditing(true);
    setFocus(Field::body);
}

void NoteEditorController::beginEditing()
{
    if (isTrashed() || bodyTooLong_)
        return;
    setEditing(true);
    setFocus(Field::body);
}

void NoteEditorController::toggleTask(qint64 line)
{
    if (isTrashed() || bodyTooLong_)
        return;
    setText(toggleTaskLine(text_, line));
}

void NoteEditorController::openImage(const AttachmentMeta &meta)
{
    setFocus(std::nullopt);
    if (env_.features.imageViewer)
        env_.features.imageViewer->open(noteID_, meta);
}

void NoteEditorController::startRecording()
{
    if (env_.features.recorder)
        env_.features.recorder->start(noteID_, noteID_);
}

bool NoteEditorController::canRecord() const
{
    return env_.features.recorder && env_.features.recorder->phase() == EditorVoiceRecorder::Phase::idle;
}

bool NoteEditorController::isRecording() const
{
    return env_.features.recorder && env_.features.recorder->isBusy(noteID_);
}

std::vector<AttachmentMeta> NoteEditorController::voiceAttachments() const
{
    const auto note = storedNote();
    return note ? attachmentsOfKind(note->payload.attachments, AttachmentKind::voice) : std::vector<AttachmentMeta> {};
}

std::vector<AttachmentMeta> NoteEditorController::imageAttachments() const
{
    const auto note = storedNote();
    return note ? attachmentsOfKind(note->payload.attachments, AttachmentKind::image) : std::vector<AttachmentMeta> {};
}

std::vector<AttachmentMeta> NoteEditorController::fileAttachments() const
{
    const auto note = storedNote();
    return note ? attachmentsOfKind(note->payload.attachments, AttachmentKind::file) : std::vector<AttachmentMeta> {};
}

void NoteEditorController::voiceAttachmentsChanged(const QStringList &ids)
{
    EditorVoicePlayer *player = env_.features.player;
    if (!player || player->currentNoteID() != noteID_)
        return;
    const auto current = player->currentID();
    if (current && !ids.contains(*current))
        player->stop();
}

void NoteEditorController::imageAttachmentsChanged(const QStringList &ids)
{
    EditorImageViewer *viewer = env_.features.imageViewer;
    if (!viewer)
        return;
    const auto item = viewer->item();
    if (item && item->noteID == noteID_ && !ids.contains(item->attachmentID))
        viewer->close();
}

} // namespace pellum
