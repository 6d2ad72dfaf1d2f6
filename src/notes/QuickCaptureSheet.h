#pragma once

// The quick-capture sheet: a large text field, the notebook menu, buttons
// that add a task line, a bullet or a heading or start a voice recording, a
// live word count and "Kaydet". Saving turns the first line into the title
// and the rest into the body of a new note in the chosen notebook, with the
// tags the sheet was opened with.
//
// The sheet protects what was typed: closing with text asks first, a failed
// save keeps the text and says so, and when the vault locks or the
// application quits while the sheet holds text, its flush hook writes the
// text as a note at once, remembers the note's id (so a later save updates
// that note and discarding the draft deletes it again) and closes without
// asking. Going to the background writes nothing. Notes are written only
// through the vault.

#include "app/ui/Sheet.h"
#include "app/model/AppModel.h"
#include "notes/NoteRecorder.h"
#include "vault/Note.h"

#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QStackedLayout;

namespace pellum {

class ConfirmSheet;
class StyledButton;
class SymbolButton;
class Vault;

class QuickCaptureSheet : public Sheet {
    Q_OBJECT
public:
    static constexpr const char *kRecorderOwner = "quick-capture";

    QuickCaptureSheet(AppModel &app, const QString &notebook, const QStringList &tags, NoteRecorder *recorder = nullptr,
        QWidget *parent = nullptr);
    ~QuickCaptureSheet() override;

    // The buttons' operations.
    void discard();
    void startRecording();
    // The sheet's flush hook.
    void flush(AppModel::FlushReason reason);

    // Creates the note of a text (a text of white space only gives an empty
    // title and body); may throw.
    static Note createNote(Vault &vault, const QString &text, const QString &notebook, const QStringList &tags);

    // Esc and the window's close button go through requestClose.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct NotesTestAccess;

    QString draft() const;
    void setDraft(const QString &text);
    void setNotebook(const QString &name);
    // Not empty after trimming white space and line breaks.
    bool hasText() const;
    // The names the notebook menu offers.
    QStringList notebookChoices() const;
    // The discard confirmation while it is open.
    ConfirmSheet *discardDialog() const;
    QString wordCountText() const;
    void insertSnippet(const QString &snippet);
    void requestClose();
    void save();
    // The line under the field that says what went wrong.
    void showProblem(const QString &text);

    // Updates the kept note while it exists outside the trash, else creates
    // a new one; may throw.
    Note updateOrCreate(Vault &vault);
    Note recordingNote(Vault &vault);
    void appear();
    void disappear();
    void dismiss();
    void refreshControls();
    bool recorderBusy() const;

    AppModel &app_;
    NoteRecorder *recorder_;
    QString notebook_;
    const QStringList tags_;
    std::optional<QString> keptNoteID_;
    std::optional<QString> problem_;
    std::optional<QUuid> flushHook_;
    QPlainTextEdit *edit_;
    QWidget *fieldFrame_;
    QWidget *buttons_;
    QWidget *recordingBar_ = nullptr;
    QStackedLayout *toolbarStack_;
    QAbstractButton *notebookButton_;
    QLabel *wordCount_;
    QLabel *problemLabel_;
    StyledButton *save_;
    SymbolButton *mic_;
    QPointer<ConfirmSheet> confirm_;
    bool dismissed_ = false;
};

} // namespace pellum
