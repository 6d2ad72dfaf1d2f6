#pragma once

// The detail pane of one shared note: a header (who shared it, the user's
// role, the save state, the share actions), the invitation banner while the
// share is pending, and the note itself: an editable title and body for the
// owner and an accepted writer, selectable text for everyone else.
//
// Edits go to the share 0.6 seconds (continuous clock) after the last
// change; the application's flush hooks and the pane going away hand
// unsaved text over at once. Every hand-over keeps its outcome while the
// pane exists: a failure makes the text unsaved again, a saved outcome
// moves the base revision on, a conflict copy receives the text typed
// while its save ran. The pane never reads the body back from the widget:
// the fields' own strings are the truth.

#include "sharing/ShareManager.h"
#include "sharing/SharingEnvironment.h"
#include "sharing/SharingLook.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QStackedWidget;
class QHBoxLayout;
class QBoxLayout;

namespace pellum {
class ConfirmSheet;
class NoteBodyEdit;
class NoteTitleField;
class StyledButton;
class TagPill;
struct SharingTestAccess;
namespace platform {
class ContinuousWait;
}
} // namespace pellum

namespace pellum::sharing {

class SharedNoteEditorView : public QWidget {
    Q_OBJECT

public:
    enum class SaveState { saved, pending, saving, failed };
    enum class Showing { gone, broken, readOnly, editable };

    static constexpr int kSaveDelayMilliseconds = 600;
    // A save that failed on its way is sent again after this, then after
    // twice as long each time, up to the longest wait.
    static constexpr int kRetryMilliseconds = 5000;
    static constexpr int kRetryMaxMilliseconds = 60000;

    SharedNoteEditorView(SharingEnvironment env, QString shareID, std::function<void(const QString &)> onOpenNote,
        std::function<void()> onGone, bool compact = false, QWidget *parent = nullptr);
    // Leaving the pane hands unsaved edits to the share manager.
    ~SharedNoteEditorView() override;

    const QString &shareID() const { return shareID_; }
    const QString &title() const { return title_; }
    const QString &text() const { return text_; }
    SaveState saveState() const { return saveState_; }
    bool isLoaded() const { return loaded_; }
    bool isDirty() const;
    bool isSaving() const { return saving_ > 0; }
    Showing showing() const;

    // The widgets, for the tests and the shots.
    NoteBodyEdit *bodyEdit() const { return bodyEdit_; }
    StyledButton *membersButton() const { return members_; }

    // Opens the members sheet for the owner (set by whoever provides it).
    std::function<void(SharedNoteEditorView *)> showMembers;

    // ---- What the pane does ---------------------------------------------------
    // Hands unsaved edits to the share manager without waiting for the push.
    void flush();
    // Saves at once; `then` runs once the outcome has been applied (at once
    // when there is nothing to save or a save is already on its way).
    void saveNow(std::function<void()> then = {});
    void accept();
    void decline();
    // Ask first; the confirmations' buttons run endShare and leave.
    void askEnd();
    void askLeave();
    void endShare();
    void leave();
    void copyToNotes();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend struct pellum::SharingTestAccess;

    // The title of the placeholder shown instead of the note, or empty.
    QString placeholderTitle() const;
    // The confirmation on show, if any.
    ConfirmSheet *confirmation() const;

    struct Handed;

    std::optional<ShareManager::SharedNote> note() const;
    void loadIfNeeded();
    void reload(const ShareManager::SharedNote &note);
    void scheduleSave();
    void setSaveState(SaveState state);
    void sharesPublished();
    void hand(const QString &title, const QString &body, bool fromFlush, std::function<void()> then,
        bool retry = false);
    void retryLater();
    void retrySave();
    // Unsaved text of a share the user may no longer edit becomes a copy.
    void keepTextTheShareRefuses();
    // The unsaved text as a conflict copy among the notes, told to the
    // user; false (and told) when the vault could not store it.
    bool keepAsCopy();
    // The text is the one the latest hand-over still carries to the share.
    bool inFlight(const QString &title, const QString &body) const;
    // At the pane's end: the outcomes that arrived and were not applied yet.
    void takeArrivedOutcomes();
    // Text typed while a save ran joins its conflict copy: false when the
    // vault refused it.
    bool typedIntoCopy(const QString &noteID, const Handed &handed);
    void settle(const std::shared_ptr<Handed> &handed, const QFuture<ShareManager::SaveOutcome> &done);
    // Runs one membership operation of the share manager unless another is
    // running; shows its toast and leaves the editor when the note is gone.
    void runAction(QCoro::Task<void> (ShareManager::*operation)(QString), const QString &success, bool leaves);
    void build();
    void refreshChrome();
    void applyColours();
    void placeBannerButtons();

    SharingEnvironment env_;
    QString shareID_;
    std::function<void(const QString &)> onOpenNote_;
    std::function<void()> onGone_;
    bool compact_ = false;

    QString title_;
    QString text_;
    QString savedTitle_;
    QString savedText_;
    qint64 baseRev_ = 0;
    bool loaded_ = false;
    int saving_ = 0; // saves handed over and not yet settled
    qint64 handedCount_ = 0;
    std::shared_ptr<Handed> lastHanded_;
    // Hand-overs whose outcome the pane has not applied yet.
    std::vector<std::shared_ptr<Handed>> unsettled_;
    SaveState saveState_ = SaveState::saved;
    std::unique_ptr<platform::ContinuousWait> saveTask_;
    std::unique_ptr<platform::ContinuousWait> retryTask_;
    int retryDelay_ = kRetryMilliseconds;
    std::optional<QUuid> flushHook_;
    bool busy_ = false;

    AppearanceMemo look_;
    QWidget *header_ = nullptr;
    QLabel *headerSymbol_ = nullptr;
    QLabel *sharedWord_ = nullptr;
    QLabel *slash_ = nullptr;
    QLabel *owner_ = nullptr;
    QHBoxLayout *pillSlot_ = nullptr;
    TagPill *rolePill_ = nullptr;
    QString rolePillText_;
    QWidget *saveRow_ = nullptr;
    QLabel *saveIcon_ = nullptr;
    QLabel *saveText_ = nullptr;
    StyledButton *members_ = nullptr;
    StyledButton *copy_ = nullptr;
    StyledButton *end_ = nullptr;
    StyledButton *leave_ = nullptr;
    QWidget *banner_ = nullptr;
    QBoxLayout *bannerLayout_ = nullptr;
    QWidget *bannerButtons_ = nullptr;
    LeadBoldText *bannerText_ = nullptr;
    StyledButton *decline_ = nullptr;
    StyledButton *accept_ = nullptr;
    bool bannerStacked_ = false;
    QStackedWidget *stack_ = nullptr;
    QWidget *placeholder_ = nullptr;
    QLabel *placeholderSymbol_ = nullptr;
    QLabel *placeholderTitle_ = nullptr;
    QWidget *content_ = nullptr;
    NoticeBox *notice_ = nullptr;
    QLabel *roTitle_ = nullptr;
    NoteTitleField *titleField_ = nullptr;
    NoteBodyEdit *bodyEdit_ = nullptr;
    QPointer<ConfirmSheet> confirm_;
};

QString sharedRoleLabel(ShareRole role);
// The owner as the sharing views name it: the address, or "Silinmiş hesap"
// when the server names none (the owner's account is gone).
QString sharedOwnerName(const QString &ownerEmail);

} // namespace pellum::sharing
