/*
 * Drives a quick-capture sheet over a local vault and checks which notes end up there. A typical
 * test opens the sheet, fills its draft by key clicks or through the test access, ends it by a
 * save, a close, a flush hook or a recording, and then reads the notes added since SetUp(). Failed
 * writes are staged by having the fixture's file system refuse renames. The sheet remembers the id
 * of a note that a flush wrote, so a later save or discard has to act on that same note.
 */
#include "notes/QuickCaptureSheet.h"

#include "NoteCardTestSupport.h"
#include "app/ui/StyledButton.h"
#include "notes/NoteCardParts.h"

#include "app/ui/AppUITestAccess.h"
#include "app/ui/ConfirmSheet.h"
#include "notes/NotesTestAccess.h"
#include "vault/NotebookNames.h"
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using namespace pellum;
using namespace pellum::test;

namespace {

// A recorder the test drives: start() records the request, save() plays
// the recorder's saving step.
class FakeRecorder final : public NoteRecorder {
public:
    Phase phase() const override { return current; }
    // Recording and saving both count as busy, so the owner stays busy while the destination makes
    // the note. Another id gets false even while a recording runs.
    bool isBusy(const QString &who) const override
    {
        return who == owner && (current == Phase::recording || current == Phase::saving);
    }
    // Goes to recording at once, with no step in between. The fields are filled before set(),
    // because the listener it calls may ask isBusy() and has to find the new owner.
    void start(const QString &who, Destination where, std::function<void()> saved) override
    {
        owner = who;
        destination = std::move(where);
        onSaved = std::move(saved);
        set(Phase::recording);
    }
    // Counts the call whatever comes of it and tells whether this id was recording. The phase
    // stays as it is, so the note is made only when the test calls save().
    bool finish(const QString &who) override
    {
        ++finishes;
        return who == owner && current == Phase::recording;
    }
    // A plain label takes the place of the bar. The parent owns it, and the object name lets a
    // test find it inside the sheet.
    QWidget *makeRecordingBar(bool, QWidget *parent) override
    {
        auto *bar = new QLabel(QStringLiteral("kayıt"), parent);
        bar->setObjectName(QStringLiteral("recordingBar"));
        return bar;
    }
    // Plays the end of a recording: saving, the destination makes the note, idle, then the saved
    // callback. start() must have run first, since calling an empty std::function throws. The
    // returned note is the one the destination gave, taken before the callback runs.
    Note save(Vault &vault)
    {
        set(Phase::saving);
        Note note = destination(vault);
        set(Phase::idle);
        owner.clear();
        // Comes last, when the phase is idle and the owner cleared, so a sheet that closes from
        // this callback finds isBusy() false.
        onSaved();
        return note;
    }
    // Stores the phase before telling the listener, which may read it back through phase() or
    // isBusy(). Changing `current` directly would leave the sheet unaware of the new phase.
    void set(Phase p)
    {
        current = p;
        if (changed)
            changed();
    }

    Phase current = Phase::idle;
    // The id from the latest start(), empty again once save() is done.
    QString owner;
    Destination destination;
    std::function<void()> onSaved;
    // Calls to finish(), refused ones included.
    int finishes = 0;
};

class QuickCaptureTest : public NoteViewsFixture {
protected:
    void SetUp() override
    {
        startLocalVault();
        // Marks where the test's own notes begin, so notes the vault already holds are not
        // counted.
        notesBefore = vault().notes().size();
    }
    // Drops the sheet while the fixture's model, on which it was built, still exists.
    void TearDown() override { sheet.reset(); }

    Vault &vault() { return *model->vault(); }

    // Waits until the window is active, because key clicks and focus checks depend on it. The
    // notebook is İş throughout; the recorder and the tags are left out unless a test needs them.
    void open(NoteRecorder *withRecorder = nullptr, const QStringList &tags = {})
    {
        sheet = std::make_unique<QuickCaptureSheet>(*model, QString::fromUtf8("İş"), tags, withRecorder);
        sheet->show();
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    }

    // Sends the text as single key events, so it passes through the field's key handling as typed
    // input does.
    void type(const QString &text)
    {
        NotesTestAccess::textField(sheet)->setFocus();
        QTest::keyClicks(NotesTestAccess::textField(sheet), text);
    }

    // Copies everything past the mark from SetUp(): with 3 notes before and 5 now, those at index
    // 3 and 4. This relies on new notes being appended. A trashed note still counts as one of
    // them.
    std::vector<Note> newNotes() const
    {
        const auto &all = model->vault()->notes();
        return { all.begin() + static_cast<std::ptrdiff_t>(notesBefore), all.end() };
    }

    // Searches inside the discard dialog, so that dialog must be open; the tests assert this
    // before they call it.
    QAbstractButton *dialogButton(const char *name) const
    {
        return NotesTestAccess::discardDialog(sheet)->findChild<QAbstractButton *>(QString::fromLatin1(name));
    }

    std::size_t notesBefore = 0;
    FakeRecorder recorder; // outlives the sheet
    std::unique_ptr<QuickCaptureSheet> sheet;
};

TEST_F(QuickCaptureTest, BlankDraftCannotBeSavedClosesWithoutAskingAndLockWritesNothing)
{
    open();
    // Spaces, a tab and line breaks count as no text. Such a draft cannot be saved, and closing it
    // loses nothing, so no question is asked.
    NotesTestAccess::setDraft(sheet, QStringLiteral("  \n\t \n"));
    EXPECT_FALSE(NotesTestAccess::hasText(sheet));
    EXPECT_FALSE(sheet->findChild<QAbstractButton *>(QStringLiteral("saveButton"))->isEnabled());
    // A lock writes a draft that has text, which makes it the flush to try with a blank one.
    model->runFlushHooks(AppModel::FlushReason::lock);
    EXPECT_TRUE(newNotes().empty());
    NotesTestAccess::requestClose(sheet);
    EXPECT_EQ(NotesTestAccess::discardDialog(sheet), nullptr);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

TEST_F(QuickCaptureTest, ThreeLinesAndControlReturnMakeOneNote)
{
    open();
    // The hook lets the model have the draft written on a lock. It must exist while the sheet is
    // open and be gone after the save.
    EXPECT_TRUE(NotesTestAccess::hasFlushHook(sheet));
    type(QStringLiteral("bir"));
    // Return alone breaks the line; only with Control held does it save.
    QTest::keyClick(NotesTestAccess::textField(sheet), Qt::Key_Return);
    type(QStringLiteral("iki"));
    QTest::keyClick(NotesTestAccess::textField(sheet), Qt::Key_Return);
    type(QStringLiteral("uc"));
    // The count covers the whole text, the title line included: bir, iki and uc give 3.
    EXPECT_EQ(NotesTestAccess::wordCountText(sheet), QStringLiteral("3 kelime"));
    QTest::keyClick(NotesTestAccess::textField(sheet), Qt::Key_Return, Qt::ControlModifier);

    const std::vector<Note> created = newNotes();
    ASSERT_EQ(created.size(), 1u);
    const Note &n = created.front();
    // The first line becomes the title and the rest the body, with the break between them dropped:
    // "bir\niki\nuc" gives "bir" and "iki\nuc".
    EXPECT_EQ(n.payload.title, QStringLiteral("bir"));
    EXPECT_EQ(n.payload.body, QStringLiteral("iki\nuc"));
    EXPECT_EQ(n.payload.notebook, QString::fromUtf8("İş"));
    EXPECT_TRUE(n.payload.tags.isEmpty());
    EXPECT_FALSE(n.payload.pinned);
    EXPECT_EQ(n.payload.createdAt, n.payload.modifiedAt);
    // The pattern is anchored at both ends, so an id with capitals, or with the braces that
    // QUuid::toString() adds by default, does not match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(n.id)
                    .hasMatch());
    EXPECT_FALSE(sheet->isVisible());
    // A hook left behind could write the saved draft once more at the next lock.
    EXPECT_FALSE(NotesTestAccess::hasFlushHook(sheet));
}

TEST_F(QuickCaptureTest, LockWritesAndKeepsTheNoteBackgroundDoesNot)
{
    open(nullptr, { QStringLiteral("etiket") });
    NotesTestAccess::setDraft(sheet, QStringLiteral("Başlık\nmetin"));
    // Going to the background is no reason to write: no note appears and no id is kept.
    model->runFlushHooks(AppModel::FlushReason::background);
    EXPECT_TRUE(newNotes().empty());
    EXPECT_FALSE(NotesTestAccess::keptNoteID(sheet).has_value());

    model->runFlushHooks(AppModel::FlushReason::lock);
    ASSERT_EQ(newNotes().size(), 1u);
    const QString kept = newNotes().front().id;
    EXPECT_EQ(NotesTestAccess::keptNoteID(sheet), kept);

    // A later save updates the kept note; its tags stay.
    vault().updateNote(kept, [](NotePayload &p) { p.tags = QStringList { QStringLiteral("sonradan") }; });
    // Text and notebook now change in the sheet, while the tags were changed in the vault behind
    // its back. The save has to write the first two and leave the tags, so "etiket" from the
    // opening must not return.
    NotesTestAccess::setDraft(sheet, QStringLiteral("Yeni başlık\ndaha çok metin"));
    NotesTestAccess::setNotebook(sheet, QStringLiteral("Okuma"));
    NotesTestAccess::save(sheet);
    // Still one new note, because the save went to the kept id instead of creating another.
    ASSERT_EQ(newNotes().size(), 1u);
    const Note updated = *vault().note(kept);
    EXPECT_EQ(updated.payload.title, QString::fromUtf8("Yeni başlık"));
    EXPECT_EQ(updated.payload.body, QString::fromUtf8("daha çok metin"));
    EXPECT_EQ(updated.payload.notebook, QStringLiteral("Okuma"));
    EXPECT_EQ(updated.payload.tags, QStringList { QStringLiteral("sonradan") });
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(QuickCaptureTest, KeptNoteTrashedMeanwhileGivesANewNote)
{
    open();
    NotesTestAccess::setDraft(sheet, QStringLiteral("ilk"));
    model->runFlushHooks(AppModel::FlushReason::terminate);
    ASSERT_TRUE(NotesTestAccess::keptNoteID(sheet).has_value());
    // With its kept note in the trash, the sheet may not update it, or the new text would land in
    // the trash too. It creates a fresh note, and together with the trashed one that makes 2.
    vault().setDeleted(*NotesTestAccess::keptNoteID(sheet), true);
    NotesTestAccess::setDraft(sheet, QStringLiteral("ikinci"));
    NotesTestAccess::save(sheet);
    ASSERT_EQ(newNotes().size(), 2u);
    EXPECT_EQ(newNotes().back().payload.title, QStringLiteral("ikinci"));
    EXPECT_FALSE(newNotes().back().deleted);
}

TEST_F(QuickCaptureTest, RefusedWriteKeepsTheTextAndSaysSo)
{
    open();
    NotesTestAccess::setDraft(sheet, QStringLiteral("önemli"));
    // Makes the vault's write fail. Both ways to a write are tried under it, first the lock flush
    // and then the save.
    fileSystem.failRename = true;
    // A write on lock that fails keeps the sheet and its text, and says so.
    model->runFlushHooks(AppModel::FlushReason::lock);
    EXPECT_TRUE(sheet->isVisible());
    // An id kept after a failed write would point the next save at a note that was not stored.
    EXPECT_FALSE(NotesTestAccess::keptNoteID(sheet).has_value());
    EXPECT_EQ(NotesTestAccess::problem(sheet), QString::fromUtf8("Not kaydedilemedi. Metin burada duruyor, tekrar dene."));
    NotesTestAccess::save(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(NotesTestAccess::problem(sheet), QString::fromUtf8("Not kaydedilemedi. Metin burada duruyor, tekrar dene."));
    // The message must also reach a visible label, not just the sheet's state.
    auto *problem = sheet->findChild<QLabel *>(QStringLiteral("problem"));
    ASSERT_NE(problem, nullptr);
    EXPECT_TRUE(problem->isVisible());
    EXPECT_EQ(problem->text(), *NotesTestAccess::problem(sheet));
    EXPECT_EQ(NotesTestAccess::draft(sheet), QString::fromUtf8("önemli"));
    // Two writes have failed by now. Had either left its note in the vault's list, this would not
    // be empty and the retry would end with more than 1.
    EXPECT_TRUE(newNotes().empty());

    fileSystem.failRename = false;
    // A click on a disabled button does nothing, so this retry also shows that a failure leaves
    // the button enabled.
    sheet->findChild<QAbstractButton *>(QStringLiteral("saveButton"))->click();
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_EQ(newNotes().size(), 1u);
}

TEST_F(QuickCaptureTest, ClosingWithTextAsksAndDiscardDeletesTheKeptNote)
{
    open();
    NotesTestAccess::setDraft(sheet, QStringLiteral("taslak"));
    // The window's own close is refused while there is text.
    sheet->close();
    ASSERT_NE(NotesTestAccess::discardDialog(sheet), nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(AppUITestAccess::title(NotesTestAccess::discardDialog(sheet)), QStringLiteral("Taslak silinsin mi?"));
    EXPECT_EQ(AppUITestAccess::message(NotesTestAccess::discardDialog(sheet)),
        QString::fromUtf8("Yazdığın metin not olarak kaydedilmedi."));
    dialogButton("keepButton")->click();
    // Gives work queued by the dialog's closing a chance to run before the sheet is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(NotesTestAccess::draft(sheet), QStringLiteral("taslak"));

    // A plain QDialog closes on Escape without asking; here the key has to lead to the same
    // question as closing the window.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    ASSERT_NE(NotesTestAccess::discardDialog(sheet), nullptr);
    dialogButton("discardButton")->click();
    EXPECT_FALSE(sheet->isVisible());
    // No flush ran here, so the draft was never in the vault and discarding it must not put it
    // there.
    EXPECT_TRUE(newNotes().empty());
}

// A discard whose deletion fails leaves the kept draft in the vault: the
// sheet stays open with its text and says so; a later discard deletes it.
TEST_F(QuickCaptureTest, ADiscardThatCannotDeleteTheKeptDraftKeepsTheSheet)
{
    open();
    NotesTestAccess::setDraft(sheet, QStringLiteral("taslak"));
    // Puts the draft into the vault. Without a kept note the discard would have nothing to delete
    // and so no way to fail.
    model->runFlushHooks(AppModel::FlushReason::terminate);
    ASSERT_TRUE(NotesTestAccess::keptNoteID(sheet).has_value());
    const QString kept = *NotesTestAccess::keptNoteID(sheet);
    // The flush closed the sheet; shown again, it still holds the draft.
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    // Deleting the note means writing the vault as well, so a refused rename makes the discard
    // fail.
    fileSystem.failRename = true;
    sheet->close();
    ASSERT_NE(NotesTestAccess::discardDialog(sheet), nullptr);
    dialogButton("discardButton")->click();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(NotesTestAccess::problem(sheet),
        QString::fromUtf8(
            "Taslak silinemedi; kaydedilmiş hâli notlarında duruyor. Tekrar dene ya da notu listeden sil."));
    EXPECT_TRUE(sheet->findChild<QLabel *>(QStringLiteral("problem"))->isVisible());
    EXPECT_EQ(NotesTestAccess::draft(sheet), QStringLiteral("taslak"));
    ASSERT_TRUE(vault().note(kept).has_value());
    EXPECT_FALSE(vault().note(kept)->deleted);

    fileSystem.failRename = false;
    sheet->close();
    ASSERT_NE(NotesTestAccess::discardDialog(sheet), nullptr);
    dialogButton("discardButton")->click();
    EXPECT_FALSE(sheet->isVisible());
    // Checks for no value at all, not for a note with `deleted` set as a trashed one has.
    EXPECT_FALSE(vault().note(kept).has_value());
}

TEST_F(QuickCaptureTest, LockFlushClosesTheSheetWithoutAsking)
{
    open();
    NotesTestAccess::setDraft(sheet, QStringLiteral("taslak"));
    // Locking writes the text, then closes the screen's sheets.
    model->runFlushHooks(AppModel::FlushReason::lock);
    ASSERT_TRUE(NotesTestAccess::keptNoteID(sheet).has_value());
    // The text is in the vault by now, so the close that follows a lock must bring up no dialog.
    // The events are run afterwards to catch one that opens late.
    sheet->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(NotesTestAccess::discardDialog(sheet), nullptr);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(vault().note(*NotesTestAccess::keptNoteID(sheet))->payload.title, QStringLiteral("taslak"));
}

TEST_F(QuickCaptureTest, SnippetsGoToTheEndOnTheirOwnLine)
{
    open();
    struct Case {
        const char *draft;
        const char *expected;
    };
    // The three ways a draft can end: empty, within a line, and just after a break. Only the
    // second needs a break put in first; adding one in the third would leave an empty line.
    const std::vector<Case> cases = {
        { "", "- [ ] " },
        { "kelime", "kelime\n- [ ] " },
        { "kelime\n", "kelime\n- [ ] " },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.draft);
        NotesTestAccess::setDraft(sheet, QString::fromUtf8(c.draft));
        // Takes the focus away so that the last check proves the insertion gives it back.
        NotesTestAccess::textField(sheet)->clearFocus();
        NotesTestAccess::insertSnippet(sheet, QStringLiteral("- [ ] "));
        EXPECT_EQ(NotesTestAccess::draft(sheet), QString::fromUtf8(c.expected));
        EXPECT_TRUE(NotesTestAccess::textField(sheet)->hasFocus());
    }
    NotesTestAccess::setDraft(sheet, QString());
    EXPECT_EQ(NotesTestAccess::wordCountText(sheet), QStringLiteral("0 kelime"));
    EXPECT_EQ(NotesTestAccess::notebookChoices(sheet).mid(0, 4), defaultNotebookNames());
}

TEST_F(QuickCaptureTest, RecordingReplacesTheToolbarAndItsNoteCarriesTheTypedText)
{
    open(&recorder);
    EXPECT_TRUE(NotesTestAccess::micButton(sheet)->isEnabled());
    NotesTestAccess::setDraft(sheet, QStringLiteral("önce"));
    NotesTestAccess::micButton(sheet)->click();
    // The recorder's note will carry the typed text, so a save beside it would make a second note;
    // a second recording is blocked as well.
    EXPECT_FALSE(sheet->findChild<QAbstractButton *>(QStringLiteral("saveButton"))->isEnabled());
    EXPECT_FALSE(NotesTestAccess::micButton(sheet)->isEnabled());
    EXPECT_NE(sheet->findChild<QWidget *>(QStringLiteral("recordingBar")), nullptr);
    // While recording, closing does not ask and a lock writes nothing.
    model->runFlushHooks(AppModel::FlushReason::lock);
    EXPECT_TRUE(newNotes().empty());

    // The draft changes after start() was given its destination. The destination reads the text
    // when save() calls it, so "sonra" still reaches the body.
    NotesTestAccess::setDraft(sheet, QStringLiteral("önce\nsonra"));
    const Note target = recorder.save(vault());
    EXPECT_EQ(target.payload.title, QString::fromUtf8("önce"));
    EXPECT_EQ(target.payload.body, QStringLiteral("sonra"));
    EXPECT_FALSE(sheet->isVisible());
    // The test does not call finish() itself, so this single call comes from the sheet.
    EXPECT_EQ(recorder.finishes, 1);
}

TEST_F(QuickCaptureTest, WithoutARecorderTheMicrophoneIsOff)
{
    open();
    // open() passes no recorder by default; the button then exists but cannot be used.
    EXPECT_FALSE(NotesTestAccess::micButton(sheet)->isEnabled());
}

} // namespace

// The notebook menu's button is named by the notebook it shows; its menu
// ticks that notebook, and after a choice the newly chosen one.
TEST_F(QuickCaptureTest, TheNotebookMenuNamesAndTicksTheNotebookTheNoteGoesTo)
{
    open();
    auto *button = sheet->findChild<QAbstractButton *>(QStringLiteral("notebookMenu"));
    ASSERT_NE(button, nullptr);
    // Asks the accessible interface anew on each call, because the name changes with the chosen
    // notebook.
    const auto spokenName = [button] { return QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name); };
    EXPECT_EQ(spokenName(), QString::fromUtf8("İş"));
    // The name is taken up by the current notebook, so the description says what the control is
    // for.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Description), QStringLiteral("Defter"));

    // What the open menu ticks; then the action named `choose` is taken.
    const auto openMenu = [button](const QString &choose) {
        QStringList ticked;
        QStringList shown;
        // Queued before the click, because the lists are returned as soon as click() does: the
        // timer has to fire while the menu is open. It also writes to locals of this lambda, so it
        // must run before they end.
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            QAction *chosen = nullptr;
            for (QAction *action : menu->actions()) {
                shown << action->text();
                if (action->isChecked())
                    ticked << action->text();
                if (action->text() == choose)
                    chosen = action;
            }
            // Closing the menu lets click() return. No entry was really clicked, so the chosen
            // action is triggered by hand.
            menu->close();
            if (chosen)
                chosen->trigger();
        });
        button->click();
        return std::make_pair(shown, ticked);
    };
    const auto [shown, ticked] = openMenu(QStringLiteral("Okuma"));
    EXPECT_TRUE(shown.contains(QStringLiteral("Kişisel"))) << shown.join(u',').toStdString();
    EXPECT_EQ(ticked, QStringList { QString::fromUtf8("İş") });
    EXPECT_EQ(spokenName(), QStringLiteral("Okuma"));
    // Opens the menu a second time to see that the tick has moved along with the choice.
    const auto [shownAgain, tickedAgain] = openMenu(QString());
    EXPECT_EQ(tickedAgain, QStringList { QStringLiteral("Okuma") });
}

// Tab leaves the text for the controls under it, and Shift+Tab comes back:
// no tab is typed into the note.
TEST_F(QuickCaptureTest, TabLeavesTheTextAndComesBack)
{
    open();
    type(QStringLiteral("bir"));
    QWidget *text = NotesTestAccess::textField(sheet);
    ASSERT_EQ(QApplication::focusWidget(), text);
    // QPlainTextEdit inserts a tab character on this key unless it is told that Tab changes focus.
    QTest::keyClick(text, Qt::Key_Tab);
    QWidget *next = QApplication::focusWidget();
    ASSERT_NE(next, text);
    // The focus has to stay within the sheet, not move to another window.
    EXPECT_TRUE(sheet->isAncestorOf(next));
    QTest::keyClick(next, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), text);
    EXPECT_EQ(NotesTestAccess::textField(sheet)->toPlainText(), QStringLiteral("bir"));
}
