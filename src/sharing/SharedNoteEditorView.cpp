/*
 * Shows one shared note and carries its edits to the share manager. Typing changes title_ and
 * text_, scheduleSave waits for a pause, and saveNow, flush or retrySave pass the text to hand,
 * whose future ends in settle. Text is unsaved when the fields differ from savedTitle_ and
 * savedText_; baseRev_ is the revision it builds on, saving_ counts the open hand-overs and
 * handedCount_ tells the latest. Text that cannot join the share becomes a vault note where
 * possible. refreshChrome derives the visible parts from the note and busy_, so it must run after
 * either changes.
 */
#include "sharing/SharedNoteEditorView.h"

#include "app/ui/ConfirmSheet.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"
#include "notes/NoteBodyEdit.h"
#include "notes/NoteTitleField.h"
#include "platform/ContinuousClock.h"
#include "sharing/FutureWatch.h"
#include "sharing/ShareError.h"
#include "sharing/ShareMembersSheet.h"
#include "sync/APIError.h"
#include "sync/CancellationError.h"
#include "vault/ConflictTitle.h"
#include "vault/Vault.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace pellum::sharing {

namespace {

// A conflict whose copy could not be stored: the text stays in the pane.
const QString kConflictNotStored
    = QStringLiteral("Not bu arada değişmiş; senin metnin kopya olarak kaydedilemedi. Metnin burada duruyor.");

// The button shows no text, so its tip serves as the accessible name too.
StyledButton *iconButton(const QString &tip, QWidget *parent)
{
    auto *b = new StyledButton(QString(), ButtonStyle::icon(32, QColor()), parent);
    b->setIconSize(QSize(15, 15));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QFont titleFont(bool compact)
{
    QFont f = themeFont(compact ? 30 : 36, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, compact ? -0.7 : -0.9);
    return f;
}

// A text field's text on its box (the box paints the field's colour).
void setFieldColours(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Base, Qt::transparent);
    w->setPalette(p);
}

void setPlaceholderColour(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::PlaceholderText, c);
    w->setPalette(p);
}

} // namespace

QString sharedRoleLabel(ShareRole role)
{
    switch (role) {
    case ShareRole::owner:
        return QStringLiteral("Sahip");
    case ShareRole::write:
        return QStringLiteral("Düzenleyebilir");
    case ShareRole::read:
        return QStringLiteral("Okuyabilir");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

QString sharedOwnerName(const QString &ownerEmail)
{
    // An address made of blanks counts as none. Trimming is for the test only; the address is
    // returned as it came.
    if (ownerEmail.trimmed().isEmpty())
        return QStringLiteral("Silinmiş hesap");
    return ownerEmail;
}

// One hand-over of the fields to the share manager.
struct SharedNoteEditorView::Handed {
    // The value of handedCount_ at the hand-over, counted from 1. This is the latest hand-over as
    // long as the two are equal.
    qint64 number = 0;
    QString title;
    QString body;
    bool fromFlush = false;
    // Sent again by itself after a failure: failing once more, it says
    // nothing new (the state still reads "Kaydedilemedi").
    bool retry = false;
    // The saved copies before a flush marked the fields saved.
    QString previousTitle;
    QString previousBody;
    // settle runs this on each of its ways out, after a failure as well as a success, and gives it
    // no word on which it was.
    std::function<void()> then;
    // Kept so that the destructor can read an outcome that has arrived but that settle has not yet
    // seen.
    QFuture<ShareManager::SaveOutcome> future;
};

SharedNoteEditorView::SharedNoteEditorView(SharingEnvironment env, QString shareID,
    std::function<void(const QString &)> onOpenNote, std::function<void()> onGone, bool compact, QWidget *parent)
    : QWidget(parent)
    , env_(std::move(env))
    , shareID_(std::move(shareID))
    , onOpenNote_(std::move(onOpenNote))
    , onGone_(std::move(onGone))
    , compact_(compact)
{
    // A default that can be replaced later. With an empty function refreshChrome hides the members
    // button.
    showMembers = [](SharedNoteEditorView *view) { openMembersSheet(view->env_, view->shareID_, view); };
    // build goes first, because loadIfNeeded writes into the widgets it creates.
    build();
    loadIfNeeded();
    if (env_.shares)
        connect(env_.shares, &ShareManager::notesChanged, this, &SharedNoteEditorView::sharesPublished);
    if (env_.addFlushHook) {
        // The hook is held by the environment, outside the pane's own lifetime, so it captures a
        // guarded pointer and not this.
        QPointer<SharedNoteEditorView> self(this);
        flushHook_ = env_.addFlushHook([self] {
            if (self)
                self->flush();
        });
    }
    refreshChrome();
}

SharedNoteEditorView::~SharedNoteEditorView()
{
    // Taken off first, so that no flush is asked of a pane that is being torn down.
    if (flushHook_ && env_.removeFlushHook)
        env_.removeFlushHook(*flushHook_);
    flushHook_.reset();
    // Both timers call back into this pane, so they end before the last hand-over is worked out.
    saveTask_.reset();
    retryTask_.reset();
    if (!env_.shares)
        return;
    // Must come before the test for unsaved text: an arrived success can make the fields clean,
    // and an arrived failure of a flush can make them unsaved again.
    takeArrivedOutcomes();
    // The hand-over of a pane that goes: its outcome has nobody to reach.
    if (!loaded_ || !isDirty())
        return;
    // This very text is already under way in the last hand-over, so there is nothing to add.
    if (inFlight(title_, text_))
        return;
    const std::optional<ShareManager::SharedNote> n = note();
    if (n && !n->readOnly) {
        // Nobody waits for it: should the push fail, the manager keeps the
        // text.
        QFuture<ShareManager::SaveOutcome> f = env_.shares->save(shareID_, title_, text_, baseRev_, nullptr);
        // A future that is already finished with a failure was refused on the spot, and only then
        // does the code go on to the vault copy. One that still runs, or finished well, needs
        // nothing more from here.
        if (!f.isFinished() || !failureOf(f))
            return; // the push runs to its end; a conflict copy keeps the text
    }
    // The share went, or took the right to edit, while the text was typed,
    // or the save could not even be prepared: the text becomes a note of
    // the vault rather than going with the pane, and the user is told.
    keepAsCopy();
}

// Stands in for settle when the pane goes: it brings baseRev_ and the saved copies up to date, but
// leaves widgets, save state and the then callbacks alone. The destructor reads the result through
// isDirty to decide whether a last save is due.
void SharedNoteEditorView::takeArrivedOutcomes()
{
    // Outcomes that arrived in the turn the pane goes, before it applied
    // them: the manager took them for a pane's, so they are told and kept
    // here as for a save nobody waits for.
    for (const std::shared_ptr<Handed> &handed : unsettled_) {
        if (!handed->future.isFinished())
            continue; // the manager finds the pane gone and keeps the text
        --saving_;
        const bool latest = handed->number == handedCount_;
        const std::exception_ptr failure = failureOf(handed->future);
        bool owed = false;
        if (failure) {
            // Any failure but a cancellation: the text is owed to the share
            // again.
            if (isCancellation(failure)) {
                // Held with the vault file at the lock: not handed again.
                if (latest) {
                    // Marked as saved so that the destructor does not find the text unsaved and
                    // send it once more.
                    savedTitle_ = handed->title;
                    savedText_ = handed->body;
                }
                continue;
            }
            owed = true;
        } else if (const ShareManager::SaveOutcome outcome = handed->future.result();
                   outcome.kind == ShareManager::SaveOutcome::Kind::saved) {
            // Taken over even if a newer hand-over exists, so that a last save builds on the
            // revision just reached.
            baseRev_ = outcome.rev;
            if (latest) {
                savedTitle_ = handed->title;
                savedText_ = handed->body;
            }
        } else if (outcome.noteID) {
            env_.shares->outcomeNotTaken(outcome);
            // What was typed since goes into the copy too, as when the pane
            // takes the outcome itself; failing that, it is handed over
            // below like any unsaved text.
            if (typedIntoCopy(*outcome.noteID, *handed)) {
                savedTitle_ = title_;
                savedText_ = text_;
            }
        } else {
            owed = true; // the vault refused the copy
        }
        // hand marked a flushed text as saved in advance; putting the older copies back makes the
        // fields unsaved, and the destructor hands them over. An ordinary save never marked them,
        // so it has nothing to undo.
        if (owed && handed->fromFlush && latest) {
            savedTitle_ = handed->previousTitle;
            savedText_ = handed->previousBody;
        }
    }
    std::erase_if(unsettled_, [](const std::shared_ptr<Handed> &h) { return h->future.isFinished(); });
}

// Brings a conflict copy up to date when the user typed on after the hand-over: handed "ab",
// fields now "abc", so the note gets "abc". Unchanged fields return true without touching the
// vault; false means that updateNote threw.
bool SharedNoteEditorView::typedIntoCopy(const QString &noteID, const Handed &handed)
{
    if (title_ == handed.title && text_ == handed.body)
        return true;
    Vault *vault = env_.shares->currentVault ? env_.shares->currentVault() : nullptr;
    if (!vault || !vault->note(noteID))
        return true;
    // Built from the plain title in the field, not from the title the copy has now, so
    // conflictTitle is not applied twice.
    const QString title = conflictTitle(title_);
    const QString body = text_;
    try {
        vault->updateNote(noteID, [&](NotePayload &p) {
            p.title = title;
            p.body = body;
        });
    } catch (const std::exception &) {
        // The copy keeps the text of the moment the save started; the
        // newer text stays unsaved.
        return false;
    }
    return true;
}

// Turns the present fields into a vault note. True only if the manager gave back a note; an
// exception becomes a toast and false, so the destructor can call this without one of those
// exceptions leaving it.
bool SharedNoteEditorView::keepAsCopy()
{
    try {
        return env_.shares->keepAsCopy(title_, text_).has_value();
    } catch (const std::exception &) {
        // The vault rolled its store back: the user is told.
        env_.failureToast(shareFailureText(std::current_exception()), toastSeconds::failure);
        return false;
    }
}

// False until the note is loaded, so that fields still empty are not taken for something the user
// typed. The comparison is by content: a letter typed and deleted again leaves the pane clean.
bool SharedNoteEditorView::isDirty() const
{
    return loaded_ && (title_ != savedTitle_ || text_ != savedText_);
}

std::optional<ShareManager::SharedNote> SharedNoteEditorView::note() const
{
    if (!env_.shares)
        return std::nullopt;
    return env_.shares->note(shareID_);
}

SharedNoteEditorView::Showing SharedNoteEditorView::showing() const
{
    const auto n = note();
    if (!n)
        return Showing::gone;
    // Tested before readOnly, so a broken share reads as broken whatever the rights on it are.
    if (n->broken)
        return Showing::broken;
    return n->readOnly ? Showing::readOnly : Showing::editable;
}

ConfirmSheet *SharedNoteEditorView::confirmation() const
{
    return confirm_.data();
}

// Empty while the note itself is shown.
QString SharedNoteEditorView::placeholderTitle() const
{
    return stack_->currentWidget() == placeholder_ ? placeholderTitle_->text() : QString();
}

// ---- Loading and saving ------------------------------------------------------------

namespace {

// A failure of the way to the server, which may be over at the next try:
// no answer, or the server's own trouble. A refusal stays a refusal.
bool mayRetry(const std::exception_ptr &failure)
{
    // An exception_ptr gives up its type only when thrown again, hence the throw and catch within
    // one function.
    try {
        std::rethrow_exception(failure);
    } catch (const APIException &e) {
        // No answer and a status of 503 are tried again; a 404 is not.
        return e.error().kind() == APIError::Kind::network
            || (e.error().kind() == APIError::Kind::http && e.error().status() >= 500);
    } catch (...) {
        // Any other failure is the client's own refusal (rights, length):
        // the same text would fail again.
    }
    return false;
}

} // namespace

// Fills the fields once. If there is no note, loaded_ stays false, and then isDirty, scheduleSave
// and flush have nothing to do.
void SharedNoteEditorView::loadIfNeeded()
{
    if (loaded_)
        return;
    const auto n = note();
    if (!n)
        return;
    reload(*n);
    // Set before the scheduleSave further down, which returns at once while this is false.
    loaded_ = true;
    // Text an earlier pane could not save comes back into the fields,
    // unsaved, and goes out again.
    if (n->readOnly || !env_.shares)
        return;
    if (const std::optional<ShareManager::Unsaved> unsaved = env_.shares->takeUnsaved(shareID_)) {
        title_ = unsaved->title;
        text_ = unsaved->body;
        // The revision this text was written on, not the one just loaded. With the newer number
        // the save would pass for an edit of the present text and hide that the share had moved
        // on. savedTitle_ and savedText_ stay as reload set them, so the fields count as unsaved
        // if they differ.
        baseRev_ = unsaved->baseRev;
        titleField_->setText(title_);
        bodyEdit_->setRawText(text_);
        roTitle_->setText(title_.isEmpty() ? QStringLiteral("Adsız not") : title_);
        scheduleSave();
    }
}

// Replaces the fields and drops what they held. Call it only when nothing in them is unsaved, or
// when that text has been kept elsewhere, as its callers do.
void SharedNoteEditorView::reload(const ShareManager::SharedNote &n)
{
    title_ = n.title;
    text_ = n.body;
    savedTitle_ = n.title;
    savedText_ = n.body;
    baseRev_ = n.rev;
    titleField_->setText(title_);
    bodyEdit_->setRawText(text_);
    roTitle_->setText(title_.isEmpty() ? QStringLiteral("Adsız not") : title_);
    setSaveState(SaveState::saved);
}

// pending and saving look the same on purpose of the switch below, so one message stands from the
// first key to the answer. Only failed takes the danger colour.
void SharedNoteEditorView::setSaveState(SaveState state)
{
    saveState_ = state;
    const Palette &palette = Palette::of(appearanceOf(this));
    QString symbol;
    QString text;
    QColor colour = palette.textTertiary;
    switch (state) {
    case SaveState::pending:
    case SaveState::saving:
        symbol = QStringLiteral("dots");
        text = QStringLiteral("Kaydediliyor…");
        break;
    case SaveState::saved:
        symbol = QStringLiteral("check");
        text = QStringLiteral("Kaydedildi");
        break;
    case SaveState::failed:
        symbol = QStringLiteral("alert-triangle");
        text = QStringLiteral("Kaydedilemedi");
        colour = palette.danger;
        break;
    }
    saveIcon_->setPixmap(symbolPixmap(symbol, 13, colour, devicePixelRatioF()));
    saveText_->setText(text);
    setTextColour(saveText_, colour);
}

void SharedNoteEditorView::scheduleSave()
{
    if (!loaded_)
        return;
    if (!isDirty()) {
        // Typed back to the saved text: nothing is owed to the share, and
        // the state says so (a refusal of the longer text no longer holds).
        saveTask_.reset();
        retryTask_.reset();
        // While a save is open its outcome sets the state, so it is left alone here.
        if (saving_ == 0)
            setSaveState(SaveState::saved);
        return;
    }
    const auto n = note();
    if (!n || n->readOnly)
        return;
    setSaveState(SaveState::pending);
    saveTask_.reset();
    // Each edit drops the waiting timer and starts a new one, so saveNow runs only after typing
    // has rested for the whole delay.
    saveTask_ = env_.saveClock().wait(std::chrono::milliseconds(kSaveDelayMilliseconds), [this] { saveNow(); });
}

// Hands the fields over without waiting for the timer. then runs in any case: at once if nothing
// is handed over, otherwise from settle. It is not told whether the text was stored.
void SharedNoteEditorView::saveNow(std::function<void()> then)
{
    saveTask_.reset();
    const auto n = note();
    // Ordinary saves do not overlap. Text typed while one is open stays unsaved in the fields, and
    // settle schedules it once the open one has been saved.
    if (!isDirty() || saving_ > 0 || !n || n->readOnly) {
        if (then)
            then();
        return;
    }
    setSaveState(SaveState::saving);
    hand(title_, text_, false, std::move(then));
}

// Sends unsaved text at once; the constructor registers it as the flush hook. Because hand marks a
// flushed text as saved, a second flush of it does nothing, and a save timer that fires later
// finds the fields clean.
void SharedNoteEditorView::flush()
{
    if (!loaded_ || !isDirty())
        return;
    const auto n = note();
    if (!n || n->readOnly)
        return;
    // The same text again would go out on the old revision and come back
    // as a conflict copy of itself.
    if (inFlight(title_, text_))
        return;
    // Even while a save runs: this one queues behind its push, so nothing
    // typed meanwhile is lost at a lock or a quit.
    hand(title_, text_, true, {});
}

// Looks at the last hand-over alone: after "a" and then "ab" were handed over, only "ab" counts as
// in flight.
bool SharedNoteEditorView::inFlight(const QString &title, const QString &body) const
{
    return saving_ > 0 && lastHanded_ && lastHanded_->title == title && lastHanded_->body == body;
}

// Starts one save and keeps its record until the outcome is settled. It checks nothing itself:
// callers have already made sure that the text is unsaved and that the note exists and can be
// edited, which also proves that env_.shares is set.
void SharedNoteEditorView::hand(
    const QString &title, const QString &body, bool fromFlush, std::function<void()> then, bool retry)
{
    auto handed = std::make_shared<Handed>();
    handed->number = ++handedCount_;
    handed->title = title;
    handed->body = body;
    handed->fromFlush = fromFlush;
    handed->retry = retry;
    // Copied ahead of the overwriting below, otherwise a failed flush would have nothing to go
    // back to.
    handed->previousTitle = savedTitle_;
    handed->previousBody = savedText_;
    handed->then = std::move(then);
    lastHanded_ = handed;
    // Raised before save is called, so that a notesChanged sent from within that call would find a
    // save open and not reload the fields.
    ++saving_;
    QFuture<ShareManager::SaveOutcome> future = env_.shares->save(shareID_, title, body, baseRev_, this);
    handed->future = future;
    unsettled_.push_back(handed);
    // From here on isDirty is false for this text, before any answer has come. If the flush fails
    // and is still the latest, the copies kept above are put back.
    if (fromFlush) {
        savedTitle_ = title;
        savedText_ = body;
    }
    whenDone(this, future,
        [this, handed](const QFuture<ShareManager::SaveOutcome> &done) { settle(handed, done); });
}

// Takes one outcome into the pane. It ends in one of four ways: a failure, a saved text, a
// conflict whose copy lacks some of the text, or a conflict whose copy holds all of it. The last
// one loads the share's own text into the fields and opens the copy.
void SharedNoteEditorView::settle(const std::shared_ptr<Handed> &handed, const QFuture<ShareManager::SaveOutcome> &done)
{
    std::erase(unsettled_, handed);
    --saving_;
    // Only the newest hand-over may set the saved copies. Say save 1 carries "a" and flush 2 has
    // marked "ab" as saved: the answer to 1 must not put "a" back, or "ab" would look unsaved and
    // go out again.
    const bool latest = handed->number == handedCount_;
    std::function<void()> then = std::move(handed->then);
    const std::exception_ptr failure = failureOf(done);
    if (failure) {
        // Any failure but a cancellation: handled below as a failed save.
        const bool cancelled = isCancellation(failure);
        // A flush cut short by the lock was kept with the vault file.
        if (!(cancelled && handed->fromFlush)) {
            if (handed->fromFlush && latest) {
                // Makes the fields unsaved again. An older flush leaves this alone, because the
                // copies then belong to the newer hand-over.
                savedTitle_ = handed->previousTitle;
                savedText_ = handed->previousBody;
            }
            setSaveState(SaveState::failed);
            if (!handed->retry)
                env_.failureToast(shareFailureText(failure), toastSeconds::failure);
            // A cancelled ordinary save shows as failed but starts no timer of its own.
            if (!cancelled && mayRetry(failure))
                retryLater();
        }
        // then is the caller's code and may delete the pane, so members are touched afterwards
        // only behind this check.
        QPointer<SharedNoteEditorView> self(this);
        if (then)
            then();
        // Comes after saving_ was lowered, because the call does nothing while a save is open. It
        // matters when the save failed since the right to edit had gone.
        if (self)
            keepTextTheShareRefuses();
        return;
    }
    // The server was reached, even if the answer is a conflict, so a later failure starts again
    // from the shortest delay and a waiting retry is dropped.
    retryDelay_ = kRetryMilliseconds;
    retryTask_.reset();
    const ShareManager::SaveOutcome outcome = done.result();
    if (outcome.kind == ShareManager::SaveOutcome::Kind::saved) {
        baseRev_ = outcome.rev;
        // A later hand-over (a flush during this save) already holds the
        // newer text as the saved copy.
        if (latest) {
            savedTitle_ = handed->title;
            savedText_ = handed->body;
        }
        // With another hand-over still open the state is left for that one to settle.
        if (saving_ == 0)
            setSaveState(SaveState::saved);
        // What was typed during the save differs from the saved copies and starts the next round,
        // now on the new revision.
        if (isDirty())
            scheduleSave();
        if (then)
            then();
        return;
    }
    // A conflict: the user's text went into a vault note.
    if (!outcome.noteID) {
        // The same undo as for a failed flush, so the text counts as unsaved again.
        if (handed->fromFlush && latest) {
            savedTitle_ = handed->previousTitle;
            savedText_ = handed->previousBody;
        }
        setSaveState(SaveState::failed);
        env_.failureToast(kConflictNotStored, toastSeconds::failure);
        if (then)
            then();
        return;
    }
    const QString noteID = *outcome.noteID;
    // Text typed while the save ran goes into the copy too.
    if (!typedIntoCopy(noteID, *handed)) {
        // The newer text stays in the pane, unsaved.
        setSaveState(SaveState::failed);
        env_.failureToast(kConflictNotStored, toastSeconds::failure);
        if (then)
            then();
        return;
    }
    env_.toast(shareText::conflictCopied, toastSeconds::conflictCopy);
    // By now the vault note holds the text, so the fields may be replaced. If the share has gone
    // meanwhile they keep what they show.
    if (const auto n = note())
        reload(*n);
    refreshChrome();
    QPointer<SharedNoteEditorView> self(this);
    if (then)
        then();
    // Opened after then has run, and only from a pane that outlived it.
    if (self && onOpenNote_)
        onOpenNote_(noteID);
}

// Runs whenever the manager publishes. The fields are reloaded only if that costs nothing: loaded
// at revision 4, the share now at 5, nothing unsaved and no save open. Otherwise they stay, and so
// does baseRev_, so that a save still names the revision the text was based on.
void SharedNoteEditorView::sharesPublished()
{
    const auto n = note();
    if (loaded_ && n && n->rev != baseRev_ && !isDirty() && saving_ == 0)
        reload(*n);
    keepTextTheShareRefuses();
    refreshChrome();
}

void SharedNoteEditorView::keepTextTheShareRefuses()
{
    // The right to edit went (a role change, an end of the invitation):
    // the unsaved text cannot join the share any more. It becomes a copy
    // among the notes at once, the user is told, and the pane shows the
    // share's own text.
    const auto n = note();
    // A save that is still open may yet succeed; settle calls this again if it fails.
    if (!loaded_ || !n || !n->readOnly || n->broken || !isDirty() || saving_ > 0 || !env_.shares)
        return;
    saveTask_.reset();
    retryTask_.reset();
    // The copy must exist before the fields are replaced. If it could not be made, the text stays
    // in the pane and the state reads as failed.
    if (keepAsCopy())
        reload(*n);
    else
        setSaveState(SaveState::failed);
}

// Sends the fields as they are now, not the text that failed. The hand-over is marked as a retry,
// so another failure brings no second toast.
void SharedNoteEditorView::retrySave()
{
    retryTask_.reset();
    const auto n = note();
    if (!isDirty() || saving_ > 0 || !n || n->readOnly)
        return;
    setSaveState(SaveState::saving);
    hand(title_, text_, false, {}, true);
}

void SharedNoteEditorView::retryLater()
{
    // Tried again on a timer that waits longer after each failure.
    const int delay = retryDelay_;
    // Sets the delay for the next failure; this one still waits the old value. Starting from d the
    // waits are d, 2d, 4d and so on, capped at kRetryMaxMilliseconds, until an answer resets them
    // in settle.
    retryDelay_ = std::min(retryDelay_ * 2, kRetryMaxMilliseconds);
    retryTask_.reset();
    retryTask_ = env_.saveClock().wait(std::chrono::milliseconds(delay), [this] {
        // An open save settles by itself and asks for a new retry if it fails in a way that may
        // pass.
        if (saving_ == 0)
            retrySave();
    });
}

// ---- Actions ------------------------------------------------------------------

void SharedNoteEditorView::runAction(QCoro::Task<void> (ShareManager::*operation)(QString), const QString &success,
                                     bool leaves)
{
    // One action at a time: busy_ turns a second one away here, and refreshChrome disables the
    // buttons meanwhile.
    if (busy_ || !env_.shares)
        return;
    busy_ = true;
    refreshChrome();
    // The queued work gets copies of the manager pointer and the id, not this, so it does not
    // depend on the pane still being there.
    ShareManager *m = env_.shares;
    const QString id = shareID_;
    whenDone(this, m->enqueue([m, id, operation]() { return (m->*operation)(id); }),
             [this, success, leaves](const QFuture<void> &done) {
                 const std::exception_ptr failure = failureOf(done);
                 busy_ = false;
                 refreshChrome();
                 if (failure) {
                     env_.failureToast(shareFailureText(failure), toastSeconds::failure);
                     return;
                 }
                 env_.toast(success, toastSeconds::success);
                 // Comes last, since the owner may remove the pane in answer.
                 if (leaves && onGone_)
                     onGone_();
             });
}

void SharedNoteEditorView::accept()
{
    runAction(&ShareManager::accept, QStringLiteral("Davet kabul edildi."), false);
}

void SharedNoteEditorView::decline()
{
    // Declining is the same operation as leaving; only the message differs.
    runAction(&ShareManager::leave, QStringLiteral("Davet reddedildi."), true);
}

void SharedNoteEditorView::leave()
{
    runAction(&ShareManager::leave, QStringLiteral("Paylaşımdan ayrıldın."), true);
}

void SharedNoteEditorView::endShare()
{
    if (busy_ || !env_.shares)
        return;
    // Raised before the save and not after it, so that leaving, accepting or ending once more is
    // refused during both steps.
    busy_ = true;
    refreshChrome();
    QPointer<SharedNoteEditorView> self(this);
    saveNow([self] {
        if (!self)
            return;
        whenDone(self.data(), self->env_.shares->endShare(self->shareID_), [self](const QFuture<QString> &done) {
            const std::exception_ptr failure = failureOf(done);
            self->busy_ = false;
            self->refreshChrome();
            if (failure) {
                self->env_.failureToast(shareFailureText(failure), toastSeconds::failure);
                return;
            }
            self->env_.toast(QStringLiteral("Paylaşım bitti, not notlarına geri döndü."), toastSeconds::success);
            // The result is the id of the note to open. It is read only once a failure is ruled
            // out, because QFuture::result throws a stored exception.
            if (self->onOpenNote_)
                self->onOpenNote_(done.result());
        });
    });
}

// The manager gets the share's id, not the fields, which is why saveNow goes ahead of the copy.
void SharedNoteEditorView::copyToNotes()
{
    if (!env_.shares)
        return;
    QPointer<SharedNoteEditorView> self(this);
    saveNow([self] {
        if (!self)
            return;
        QString id;
        try {
            id = self->env_.shares->copyToNotes(self->shareID_);
        } catch (...) {
            self->env_.failureToast(shareFailureText(std::current_exception()), toastSeconds::failure);
            return;
        }
        self->env_.toast(QStringLiteral("Notlarına kopyalandı."), toastSeconds::success);
        if (self->onOpenNote_)
            self->onOpenNote_(id);
    });
}

void SharedNoteEditorView::askEnd()
{
    if (busy_)
        return;
    QPointer<SharedNoteEditorView> self(this);
    confirm_ = askConfirmation(this,
        QStringLiteral("Paylaşım bitsin mi? Not senin notlarına geri döner, öteki kişilerde kalkar."), QString(),
        { { QStringLiteral("Paylaşımı bitir"), ConfirmRole::destructive, QStringLiteral("endShare") } },
        [self](int chosen) {
            // 0 is the index of the one button listed above; any other answer leaves the share as
            // it is. The sheet may answer after the pane has gone, hence the check of self.
            if (self && chosen == 0)
                self->endShare();
        });
}

void SharedNoteEditorView::askLeave()
{
    if (busy_)
        return;
    QPointer<SharedNoteEditorView> self(this);
    confirm_ = askConfirmation(this, QStringLiteral("Paylaşımdan ayrılınca not bu hesaptan kalkar. Ayrılsın mı?"),
        QString(), { { QStringLiteral("Paylaşımdan ayrıl"), ConfirmRole::destructive, QStringLiteral("leave") } },
        [self](int chosen) {
            // As in askEnd, only the listed button at index 0 acts, and only while the pane
            // exists.
            if (self && chosen == 0)
                self->leave();
        });
}

// ---- The widgets ------------------------------------------------------------------

void SharedNoteEditorView::build()
{
    // paintEvent fills the background itself.
    setAutoFillBackground(false);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header.
    header_ = new QWidget(this);
    header_->setMinimumHeight(52);
    auto *head = new QHBoxLayout(header_);
    head->setContentsMargins(24, 0, 16, 1);
    head->setSpacing(8);
    headerSymbol_ = new QLabel(header_);
    sharedWord_ = plainLabel(QStringLiteral("Paylaşılan"), 13, QFont::Normal, header_);
    slash_ = plainLabel(QStringLiteral("/"), 13, QFont::Normal, header_);
    owner_ = plainLabel(QString(), 13, QFont::Medium, header_);
    owner_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Between these two bounds the owner's address gives way to the rest of the header;
    // refreshChrome puts the full text in the tooltip.
    owner_->setMinimumWidth(40);
    owner_->setMaximumWidth(360);
    // A layout of its own, because refreshChrome deletes the role pill and makes a new one when
    // the role changes, and the new one has to land in the same place.
    pillSlot_ = new QHBoxLayout;
    pillSlot_->setContentsMargins(0, 0, 0, 0);
    head->addWidget(headerSymbol_);
    head->addWidget(sharedWord_);
    head->addWidget(slash_);
    head->addWidget(owner_);
    head->addLayout(pillSlot_);
    head->addStretch(1);
    head->addSpacing(8);
    saveRow_ = new QWidget(header_);
    auto *saveLayout = new QHBoxLayout(saveRow_);
    saveLayout->setContentsMargins(0, 0, 8, 0);
    saveLayout->setSpacing(5);
    saveIcon_ = new QLabel(saveRow_);
    saveText_ = plainLabel(QString(), 12.5, QFont::Normal, saveRow_);
    saveLayout->addWidget(saveIcon_);
    saveLayout->addWidget(saveText_);
    head->addWidget(saveRow_);
    members_ = iconButton(QStringLiteral("Kişiler"), header_);
    copy_ = iconButton(QStringLiteral("Notlarıma kopyala"), header_);
    end_ = iconButton(QStringLiteral("Paylaşımı bitir"), header_);
    leave_ = iconButton(QStringLiteral("Paylaşımdan ayrıl"), header_);
    for (StyledButton *b : { members_, copy_, end_, leave_ })
        head->addWidget(b);
    // showMembers is read at the click, so a function set after construction is the one that runs.
    connect(members_, &QAbstractButton::clicked, this, [this] {
        if (showMembers)
            showMembers(this);
    });
    connect(copy_, &QAbstractButton::clicked, this, &SharedNoteEditorView::copyToNotes);
    connect(end_, &QAbstractButton::clicked, this, &SharedNoteEditorView::askEnd);
    connect(leave_, &QAbstractButton::clicked, this, &SharedNoteEditorView::askLeave);
    root->addWidget(header_);

    // Invitation banner.
    banner_ = new QWidget(this);
    banner_->setAutoFillBackground(true);
    // Starts as a row; placeBannerButtons turns it into a column when the room runs out.
    bannerLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, banner_);
    bannerLayout_->setContentsMargins(16, 10, 16, 10);
    bannerLayout_->setSpacing(10);
    bannerText_ = new LeadBoldText(14, banner_);
    bannerButtons_ = new QWidget(banner_);
    auto *buttons = new QHBoxLayout(bannerButtons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    decline_ = new StyledButton(QStringLiteral("Reddet"), ButtonStyle::outline(), bannerButtons_);
    accept_ = new StyledButton(QStringLiteral("Kabul et"), ButtonStyle::compactAccent(), bannerButtons_);
    accept_->setIconSize(QSize(13, 13));
    accept_->setMinimumWidth(accept_->sizeHint().width() + 36);
    buttons->addWidget(decline_);
    buttons->addWidget(accept_);
    bannerLayout_->addWidget(bannerText_, 1, Qt::AlignVCenter);
    bannerLayout_->addWidget(bannerButtons_, 0, Qt::AlignVCenter);
    connect(decline_, &QAbstractButton::clicked, this, &SharedNoteEditorView::decline);
    connect(accept_, &QAbstractButton::clicked, this, &SharedNoteEditorView::accept);
    root->addWidget(banner_);

    // The note, or a placeholder.
    stack_ = new QStackedWidget(this);
    placeholder_ = new QWidget(stack_);
    auto *ph = new QVBoxLayout(placeholder_);
    ph->setSpacing(12);
    ph->addStretch(1);
    placeholderSymbol_ = new QLabel(placeholder_);
    placeholderSymbol_->setAlignment(Qt::AlignHCenter);
    placeholderTitle_ = plainLabel(QString(), 17, QFont::DemiBold, placeholder_);
    placeholderTitle_->setAlignment(Qt::AlignHCenter);
    placeholderTitle_->setWordWrap(true);
    ph->addWidget(placeholderSymbol_);
    ph->addWidget(placeholderTitle_);
    ph->addStretch(1);
    stack_->addWidget(placeholder_);

    content_ = new QWidget(stack_);
    auto *outer = new QHBoxLayout(content_);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(content_);
    // Leaves 700 for the text once the side margins are taken off: 700 + 2 * 22 = 744 when
    // compact, 700 + 2 * 56 = 812 otherwise.
    column->setMaximumWidth(700 + 2 * (compact_ ? 22 : 56));
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(compact_ ? 22 : 56, compact_ ? 12 : 40, compact_ ? 22 : 56, 24);
    col->setSpacing(compact_ ? 14 : 18);
    notice_ = new NoticeBox(QStringLiteral("eye"), &Palette::textSecondary, column);
    // Takes the place of titleField_ while the share is read-only. Plain text format shows a title
    // such as "<b>x</b>" as it was typed instead of rendering it.
    roTitle_ = new QLabel(column);
    roTitle_->setTextFormat(Qt::PlainText);
    roTitle_->setWordWrap(true);
    roTitle_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    roTitle_->setFont(titleFont(compact_));
    titleField_ = new NoteTitleField(column);
    titleField_->setFont(titleFont(compact_));
    titleField_->setPlaceholderText(QStringLiteral("Başlık"));
    titleField_->setFrameShape(QFrame::NoFrame);
    titleField_->setAccessibleName(QStringLiteral("Başlık"));
    titleField_->document()->setDocumentMargin(0);
    bodyEdit_ = new NoteBodyEdit(column);
    QFont bodyFont = themeFont(16.5, QFont::Normal);
    bodyEdit_->setFont(bodyFont);
    bodyEdit_->setLineSpacing(5);
    bodyEdit_->setFrameShape(QFrame::NoFrame);
    bodyEdit_->setMinimumHeight(280);
    bodyEdit_->setPlaceholderText(QStringLiteral("Yazmaya başla…"));
    bodyEdit_->setAccessibleName(QStringLiteral("Not"));
    bodyEdit_->document()->setDocumentMargin(0);
    bodyEdit_->setContentsMargins(-5, 0, -5, 0);
    col->addWidget(notice_);
    col->addWidget(roTitle_);
    col->addWidget(titleField_);
    col->addWidget(bodyEdit_, 1);
    outer->addStretch(0);
    outer->addWidget(column, 1);
    outer->addStretch(0);
    stack_->addWidget(content_);
    root->addWidget(stack_, 1);

    // title_ and text_ follow the fields through these two connections. Saving and comparing use
    // them and not the widgets, so code that sets a field has to set its twin as well.
    connect(titleField_, &NoteBodyEdit::rawTextEdited, this, [this](const QString &t) {
        title_ = t;
        scheduleSave();
    });
    connect(bodyEdit_, &NoteBodyEdit::rawTextEdited, this, [this](const QString &t) {
        text_ = t;
        scheduleSave();
    });
    // Comes last, because it colours widgets from each part built above.
    applyColours();
}

// Shows the note as the manager holds it now: header, banner, page and rights. It leaves title_
// and text_ alone, which are the business of reload. A missing note and a broken one return early
// with the placeholder.
void SharedNoteEditorView::refreshChrome()
{
    const auto n = note();
    if (!n) {
        header_->hide();
        banner_->hide();
        placeholderTitle_->setText(QStringLiteral("Bu paylaşım artık yok."));
        // The symbol is stored by name, so that applyColours can draw it again when the appearance
        // changes.
        placeholderSymbol_->setProperty("symbol", QStringLiteral("users-minus"));
        stack_->setCurrentWidget(placeholder_);
        applyColours();
        return;
    }
    header_->show();
    const bool owner = n->role == ShareRole::owner;
    const bool accepted = n->status == ShareStatus::accepted;
    owner_->setText(owner ? QStringLiteral("Sen paylaştın") : sharedOwnerName(n->ownerEmail));
    owner_->setToolTip(owner_->text());
    const QString pill = sharedRoleLabel(n->role);
    // Made anew only when the text differs or no pill exists yet, so that an ordinary refresh does
    // not replace the widget.
    if (pill != rolePillText_ || !rolePill_) {
        delete rolePill_;
        rolePill_ = new TagPill(pill, false, 11.5, header_);
        rolePillText_ = pill;
        pillSlot_->addWidget(rolePill_);
    }
    saveRow_->setVisible(!n->readOnly);
    // The owner gets the members and end buttons, and an accepted guest gets leave. A guest with
    // an open invitation sees none of the four, since the banner offers accept and decline.
    members_->setVisible(owner && showMembers != nullptr);
    copy_->setVisible(accepted && !n->broken);
    end_->setVisible(owner);
    leave_->setVisible(!owner && accepted);
    end_->setEnabled(!busy_);
    leave_->setEnabled(!busy_);

    banner_->setVisible(n->status == ShareStatus::pending);
    bannerText_->setTexts(sharedOwnerName(n->ownerEmail),
        QStringLiteral(" bu notu seninle paylaştı (") + turkishLocale().toLower(sharedRoleLabel(n->role))
            + QStringLiteral(")."));
    decline_->setEnabled(!busy_);
    accept_->setEnabled(!busy_);
    // Follows setTexts, because the width needed depends on the new sentence.
    placeBannerButtons();

    if (n->broken) {
        placeholderTitle_->setText(QStringLiteral("Bu paylaşılan not açılamadı."));
        placeholderSymbol_->setProperty("symbol", QStringLiteral("alert-triangle"));
        stack_->setCurrentWidget(placeholder_);
        applyColours();
        return;
    }
    stack_->setCurrentWidget(content_);
    const bool readOnly = n->readOnly;
    // While an invitation is open the banner already names the role, so the notice is given no
    // text.
    notice_->setText(readOnly && accepted ? QStringLiteral("Yalnızca okuyabilirsin.") : QString());
    roTitle_->setVisible(readOnly);
    titleField_->setVisible(!readOnly);
    // The flags must be set after this call: in Qt's text edits setReadOnly chooses interaction
    // flags of its own, and read-only text is to stay selectable by keyboard too.
    bodyEdit_->setReadOnly(readOnly);
    bodyEdit_->setTextInteractionFlags(readOnly ? (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)
                                                : Qt::TextEditorInteraction);
    roTitle_->setText(title_.isEmpty() ? QStringLiteral("Adsız not") : title_);
    applyColours();
}

void SharedNoteEditorView::placeBannerButtons()
{
    // 32 is the banner's left and right margin, 16 each. Before the banner has a width the room is
    // not above 0, and the row is kept.
    const int room = banner_->width() - 32;
    // A sentence of 300 and buttons of 180 need 300 + 18 + 180 = 498: a room of 500 keeps them in
    // a row, a room of 490 stacks them.
    const bool stacked = room > 0 && bannerText_->idealWidth() + 18 + bannerButtons_->sizeHint().width() > room;
    // Leaves the layout untouched while the arrangement holds, as resizeEvent comes here at every
    // change of size.
    if (stacked == bannerStacked_)
        return;
    bannerStacked_ = stacked;
    bannerLayout_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    bannerLayout_->setAlignment(bannerButtons_, stacked ? Qt::AlignLeft : Qt::AlignVCenter);
}

void SharedNoteEditorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBannerButtons();
}

// Gives the widgets the colours of the present appearance. build and refreshChrome call it, and so
// does paintEvent when the appearance has changed.
void SharedNoteEditorView::applyColours()
{
    const Palette &palette = Palette::of(appearanceOf(this));
    look_.applied = appearanceOf(this);
    headerSymbol_->setPixmap(symbolPixmap(QStringLiteral("users"), 12, palette.textSecondary, devicePixelRatioF()));
    setTextColour(sharedWord_, palette.textSecondary);
    setTextColour(slash_, palette.textFaint);
    setTextColour(owner_, palette.ink);
    struct Icon {
        StyledButton *button;
        const char *symbol;
    };
    for (const Icon &i : { Icon { members_, "user-plus" }, Icon { copy_, "copy" },
             Icon { end_, "users-minus" }, Icon { leave_, "logout" } }) {
        i.button->setButtonStyle(ButtonStyle::icon(32, palette.textSecondary));
        i.button->setIcon(symbolIcon(QString::fromLatin1(i.symbol), palette.textSecondary));
    }
    accept_->setIcon(symbolIcon(QStringLiteral("check"), palette.onAccent));
    QPalette bp = banner_->palette();
    bp.setColor(QPalette::Window, palette.accentWash);
    banner_->setPalette(bp);
    bannerText_->setColour(palette.textSoft);
    const QString symbol = placeholderSymbol_->property("symbol").toString();
    // Empty until refreshChrome has first chosen a placeholder, as when build calls this.
    if (!symbol.isEmpty())
        placeholderSymbol_->setPixmap(symbolPixmap(symbol, 40, palette.textTertiary, devicePixelRatioF()));
    setTextColour(placeholderTitle_, palette.ink);
    setTextColour(roTitle_, palette.ink);
    setFieldColours(titleField_, palette.ink);
    setPlaceholderColour(titleField_, palette.textTertiary);
    setFieldColours(bodyEdit_, palette.text);
    setPlaceholderColour(bodyEdit_, palette.textTertiary);
    // Sets the state it already has, only to draw its icon and text again in the new colours.
    setSaveState(saveState_);
}

void SharedNoteEditorView::paintEvent(QPaintEvent *)
{
    // Checked at each paint, so a change of appearance is taken up with the next one.
    if (look_.changed(this))
        applyColours();
    QPainter p(this);
    const Palette &palette = Palette::of(appearanceOf(this));
    p.fillRect(rect(), palette.surface);
    // A line one pixel high on the header's last row. QRect::bottom is top + height - 1, so a
    // header of height 52 at the top gets it at row 51, inside the bottom margin of 1 that build
    // left free.
    if (header_->isVisible())
        p.fillRect(QRect(0, header_->geometry().bottom(), width(), 1), palette.fill);
}

} // namespace pellum::sharing
