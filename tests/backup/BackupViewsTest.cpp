/*
 * Drives the backup and restore sheets, the flow host and the settings section with key presses
 * and clicks, against a real controller and files in a temporary folder. Two fixtures open one
 * sheet directly; the third goes through the section and the password gate, with timers recorded
 * instead of run. A job's steps are typing, starting it, waiting with settled() for the background
 * task and processing events, so that its outcome reaches the widgets. After that the controller's
 * phase is compared with what the sheet shows. Folder and file dialogs are answered through the
 * fixture's picker.
 */
#include "BackupViewFixture.h"

#include "app/model/AppModelTestAccess.h"
#include "app/ui/AppUITestAccess.h"
#include "app/ui/Callout.h"
#include "app/ui/LostWindowGuard.h"
#include "app/ui/ProgressSpinner.h"
#include "app/ui/StyledButton.h"
#include "backup/BackupTestAccess.h"
#include "support/KeyboardChecks.h"

#include <QAccessible>
#include <QImage>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <functional>

using namespace pellum;
using namespace pellum::test;

namespace {

using Kind = BackupController::Phase::Kind;

// Opens the sheet without the flow host, so no gate comes before the form.
class BackupSheetTest : public BackupViewFixture {
protected:
    void SetUp() override
    {
        BackupViewFixture::SetUp();
        // open() returns at once, unlike exec(), and the events that follow let the sheet lay
        // itself out before a test measures it.
        sheet = new BackupSheet(*model, controller(), picker, &window);
        sheet->open();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The sheet refers to the model, the controller and the picker, so it goes before the base
        // fixture cleans up. If it is already gone, the pointer is null and delete does nothing.
        delete sheet.data();
        BackupViewFixture::TearDown();
    }
    // Adds to whatever the fields hold, so they have to be empty before the call.
    void fill(const QString &password, const QString &confirm, const QString &masterText)
    {
        type(BackupTestAccess::passwordField(sheet), password);
        type(BackupTestAccess::confirmField(sheet), confirm);
        type(BackupTestAccess::masterField(sheet), masterText);
    }
    // Return in the master field, then the check to its end.
    void submitAndCheck()
    {
        QTest::keyClick(BackupTestAccess::edit(BackupTestAccess::masterField(sheet)), Qt::Key_Return);
        // A failed assertion here leaves this helper but not the calling test. The folder dialog
        // may be asked for a little later, which is why callers wait for folderAsks.
        ASSERT_TRUE(settled());
        QApplication::processEvents();
    }

    // Turns null if the sheet is deleted elsewhere, so TearDown cannot delete it twice.
    QPointer<BackupSheet> sheet;
};

} // namespace

TEST_F(BackupSheetTest, StartWaitsForAllThreeFieldsAndReturnDoesNothingBefore)
{
    EXPECT_EQ(sheet->width(), 480);
    // As tall as the form: its buttons end it, over the sheet's margin.
    const QWidget *start = BackupTestAccess::startButton(sheet);
    // The button's bottom edge in sheet coordinates, taken from the height: in a sheet 500 high it
    // has to lie at 476. A stretched form could keep this gap too, so the height is bounded as
    // well.
    EXPECT_EQ(sheet->height() - (start->mapTo(sheet, QPoint(0, start->height()))).y(), 24);
    EXPECT_LT(sheet->height(), 620);
    EXPECT_FALSE(BackupTestAccess::startButton(sheet)->isEnabled());
    type(BackupTestAccess::passwordField(sheet), backupPassword);
    type(BackupTestAccess::confirmField(sheet), backupPassword);
    // Two of three fields are filled: Return must not start a check, which would show as another
    // phase.
    QTest::keyClick(BackupTestAccess::edit(BackupTestAccess::confirmField(sheet)), Qt::Key_Return);
    EXPECT_EQ(controller().phase().kind, Kind::idle);
    EXPECT_FALSE(BackupTestAccess::startButton(sheet)->isEnabled());
    // The third field completes the form, and the button follows without any events being
    // processed.
    type(BackupTestAccess::masterField(sheet), master);
    EXPECT_TRUE(BackupTestAccess::startButton(sheet)->isEnabled());
}

TEST_F(BackupSheetTest, TheSheetIsOnThePageColourInBothAppearances)
{
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        // Changed on the open sheet, so it has to repaint in the new colours.
        setForcedAppearance(sheet, appearance);
        QApplication::processEvents();
        // A corner clear of every row: the surface colour, not the window's.
        const QImage drawn = sheet->grab().toImage();
        // Four pixels in from the left and from the bottom, for example (4, 496) in an image 500
        // high.
        EXPECT_EQ(drawn.pixelColor(4, drawn.height() - 4), Palette::of(appearance).surface);
    }
}

TEST_F(BackupSheetTest, CheckingLocksTheFormThenTheFieldsEmptyOnceAFolderIsChosen)
{
    fill(backupPassword, backupPassword, master);
    QStringList textsWhenAsked;
    // The texts are taken at the moment of the request. Reading them after the answer would be too
    // late, since a chosen folder empties the fields.
    picker.onAsk = [&] {
        textsWhenAsked = { BackupTestAccess::passwordField(sheet)->text(), BackupTestAccess::confirmField(sheet)->text(),
            BackupTestAccess::masterField(sheet)->text() };
    };
    // Held before Return is pressed. A quick check could otherwise end before the assertions about
    // the checking phase.
    holdCheck->store(true);
    QTest::keyClick(BackupTestAccess::edit(BackupTestAccess::masterField(sheet)), Qt::Key_Return);
    ASSERT_EQ(controller().phase().kind, Kind::checking);
    EXPECT_FALSE(BackupTestAccess::edit(BackupTestAccess::passwordField(sheet))->isEnabled());
    EXPECT_FALSE(BackupTestAccess::startButton(sheet)->isEnabled());
    EXPECT_EQ(BackupTestAccess::startButton(sheet)->text().trimmed(), QStringLiteral("Denetleniyor…"));
    EXPECT_TRUE(BackupTestAccess::spinner(sheet)->isVisible());
    // Visibility alone would not tell a turning spinner from one that stands still.
    EXPECT_TRUE(AppUITestAccess::isTurning(BackupTestAccess::spinner(sheet)));
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible()) << "no dismissal while checking";
    // Released before the wait; with the flag still set, the task could not end and settled()
    // would run into its time limit.
    holdCheck->store(false);

    ASSERT_TRUE(settled());
    EXPECT_EQ(controller().phase().kind, Kind::awaitingDestination);
    // The request can follow the phase by a turn of the event loop.
    ASSERT_TRUE(waitUntil([&] { return picker.folderAsks == 1; }));
    EXPECT_EQ(textsWhenAsked, (QStringList { backupPassword, backupPassword, master }))
        << "kept behind the dialog for a cancel";
    EXPECT_FALSE(BackupTestAccess::spinner(sheet)->isVisible());

    // The answer runs the controller's callback directly, so the running phase is there on the
    // next line without any waiting.
    picker.answer(BackupPicker::Outcome::picked, folder());
    EXPECT_EQ(controller().phase().kind, Kind::running);
    EXPECT_EQ((QStringList { BackupTestAccess::passwordField(sheet)->text(), BackupTestAccess::confirmField(sheet)->text(),
                  BackupTestAccess::masterField(sheet)->text() }),
        (QStringList { QString(), QString(), QString() }));
    EXPECT_TRUE(BackupTestAccess::progressView(sheet)->isVisible());
    EXPECT_EQ(BackupTestAccess::stageText(BackupTestAccess::progressView(sheet)), QStringLiteral("Anahtar türetiliyor…"));
    // A QProgressBar whose minimum and maximum are both 0 shows a busy bar without a percentage.
    EXPECT_EQ(BackupTestAccess::bar(BackupTestAccess::progressView(sheet))->maximum(), 0) << "indeterminate";
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible()) << "no dismissal while running";

    ASSERT_TRUE(settled());
    QApplication::processEvents();
    ASSERT_EQ(controller().phase().kind, Kind::backedUp);
    EXPECT_TRUE(BackupTestAccess::summaryLabel(sheet)->isVisible());
    // The fixture's vault holds one note and nothing else, hence 1, 0 and 0.
    EXPECT_EQ(BackupTestAccess::summaryLabel(sheet)->text(), QStringLiteral("1 not, 0 parola ve 0 ek yedeklendi."));
    EXPECT_TRUE(BackupTestAccess::noticeCallouts(sheet).isEmpty());
    // One entry means that the job left no second file, such as a partial one, beside the backup.
    EXPECT_EQ(entries(folder()).size(), 1);
    EXPECT_EQ(picker.folderAsks, 1) << "emptying the fields asks for no second folder";
    BackupTestAccess::closeButton(sheet)->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(controller().phase().kind, Kind::idle);
}

// Return in the filled sheet, with the application's keyboard handling (every
// sheet gets its keys when shown): the check runs, the folder dialog opens
// and the backup is written; the sheet is not closed while the fields turn
// busy and the focus passes to "Vazgeç".
TEST_F(BackupSheetTest, ReturnInTheFilledSheetMakesTheBackup)
{
    installAppKeyboard();
    // The sheet from SetUp was shown before the keyboard handling was installed, so a new one has
    // to be opened.
    delete sheet.data();
    sheet = new BackupSheet(*model, controller(), picker, &window);
    sheet->open();
    // Focus needs an active window. Without this wait, waitForFocus() below could fail for a
    // reason outside the sheet.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    fill(backupPassword, backupPassword, master);
    QLineEdit *field = BackupTestAccess::edit(BackupTestAccess::masterField(sheet));
    field->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitForFocus(field));
    QTest::keyClick(field, Qt::Key_Return);
    // Checked right after the key press, while the fields turn busy and the focus moves.
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(settled());
    ASSERT_TRUE(waitUntil([&] { return picker.folderAsks == 1; }));
    picker.answer(BackupPicker::Outcome::picked, folder());
    ASSERT_TRUE(settled());
    QApplication::processEvents();
    EXPECT_EQ(controller().phase().kind, Kind::backedUp);
    EXPECT_EQ(entries(folder()).size(), 1);
    EXPECT_TRUE(sheet->isVisible());
    // The result takes the focus on its button, as a sheet that opens does,
    // and Return there closes the sheet.
    ASSERT_TRUE(waitForFocus(BackupTestAccess::closeButton(sheet)));
    // Sent to whatever holds the focus, as a real key press would be, and not to the button by
    // name.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(BackupSheetTest, WrongMasterPasswordShowsTheTextAndKeepsTheFields)
{
    fill(backupPassword, backupPassword, QStringLiteral("yanlis parola"));
    submitAndCheck();
    EXPECT_TRUE(BackupTestAccess::failureLabel(sheet)->isVisible());
    EXPECT_EQ(BackupTestAccess::failureLabel(sheet)->text(), QStringLiteral("Ana parola yanlış."));
    // Compared with the palette of the sheet's current appearance, so the test holds in light and
    // in dark.
    EXPECT_EQ(BackupTestAccess::failureLabel(sheet)->palette().color(QPalette::WindowText),
        Palette::of(appearanceOf(sheet)).danger);
    EXPECT_EQ(BackupTestAccess::passwordField(sheet)->text(), backupPassword);
    EXPECT_TRUE(BackupTestAccess::startButton(sheet)->isEnabled()) << "can submit again";

    // Cleared first because typing appends: "kisa" after the 16 characters already there would
    // make 20 and pass the length rule. Alone it has 4, below the 10 required.
    BackupTestAccess::edit(BackupTestAccess::passwordField(sheet))->clear();
    type(BackupTestAccess::passwordField(sheet), QStringLiteral("kisa"));
    // No wait follows, as the length is refused before a background check starts. The repeated
    // password and the master password are wrong at this point too, so the text also shows that
    // the length is reported ahead of them.
    BackupTestAccess::startButton(sheet)->click();
    EXPECT_EQ(BackupTestAccess::failureLabel(sheet)->text(), QStringLiteral("Yedek parolası en az 10 karakter olmalı."));
}

// A cancelled folder dialog returns to the form as it was, the focus in the
// field Return was pressed in; the accepted backup password is let go, and
// Return there checks the passwords again and asks for a folder once more.
TEST_F(BackupSheetTest, CancelledFolderDialogReturnsToTheFilledForm)
{
    fill(backupPassword, backupPassword, master);
    submitAndCheck();
    ASSERT_TRUE(waitUntil([&] { return picker.folderAsks == 1; }));
    // An answer without a path. The callback runs inside the call, so the form can be examined at
    // once.
    picker.answer(BackupPicker::Outcome::cancelled);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(controller().phase().kind, Kind::idle);
    // The accepted password must not stay in the controller after the dialog is gone.
    EXPECT_EQ(BackupTestAccess::pendingPassword(controller()), std::nullopt);
    EXPECT_EQ(BackupTestAccess::passwordField(sheet)->text(), backupPassword);
    EXPECT_EQ(BackupTestAccess::confirmField(sheet)->text(), backupPassword);
    EXPECT_EQ(BackupTestAccess::masterField(sheet)->text(), master);
    EXPECT_FALSE(BackupTestAccess::failureLabel(sheet)->isVisible()) << "a cancel is no failure";
    EXPECT_TRUE(BackupTestAccess::startButton(sheet)->isEnabled());
    // Asks the sheet, not the application, for its focus widget, which also works when the window
    // is not active.
    EXPECT_EQ(sheet->focusWidget(), BackupTestAccess::edit(BackupTestAccess::masterField(sheet)));

    // Nothing is typed again: the fields kept by the cancel are enough for a second check.
    submitAndCheck();
    ASSERT_TRUE(waitUntil([&] { return picker.folderAsks == 2; })) << "the master check runs again";
    picker.answer(BackupPicker::Outcome::picked, folder());
    ASSERT_TRUE(settled());
    QApplication::processEvents();
    EXPECT_EQ(controller().phase().kind, Kind::backedUp);
    EXPECT_EQ(entries(folder()).size(), 1);
}

TEST_F(BackupSheetTest, FailedFolderDialogAsksForThePasswordsAgain)
{
    fill(backupPassword, backupPassword, master);
    submitAndCheck();
    ASSERT_TRUE(waitUntil([&] { return picker.folderAsks == 1; }));
    // Unlike a cancel, a failure shows a text and empties the fields, so the passwords have to be
    // entered again.
    picker.answer(BackupPicker::Outcome::failed);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(BackupTestAccess::failureLabel(sheet)->text(), QStringLiteral("Dosya kaydedilemedi."));
    EXPECT_EQ(BackupTestAccess::passwordField(sheet)->text(), QString());
    EXPECT_EQ(BackupTestAccess::pendingPassword(controller()), std::nullopt);
    // Gives a queued second request the chance to arrive before the count is compared.
    QApplication::processEvents();
    EXPECT_EQ(picker.folderAsks, 1) << "emptying the fields asks for no second folder";
    // The fields are empty after the failure, so fill() can type without clearing them.
    fill(backupPassword, backupPassword, master);
    submitAndCheck();
    EXPECT_TRUE(waitUntil([&] { return picker.folderAsks == 2; })) << "the master check runs again";
}

TEST_F(BackupSheetTest, StopWhileRunningLeavesNoFile)
{
    fill(backupPassword, backupPassword, master);
    submitAndCheck();
    ASSERT_TRUE(waitUntil([&] { return picker.folderAsks == 1; }));
    picker.answer(BackupPicker::Outcome::picked, folder());
    ASSERT_EQ(controller().phase().kind, Kind::running);
    // Closes the sheet and resets the phase at once, while the background task may still be on its
    // way out.
    BackupTestAccess::runningCancelButton(sheet)->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(controller().phase().kind, Kind::idle);
    // Waits for the stopped task before the folder is examined; until then it could still create
    // or remove a file. The events after it deliver a late result, which must not change the
    // phase.
    ASSERT_TRUE(settled());
    QApplication::processEvents();
    EXPECT_EQ(controller().phase().kind, Kind::idle) << "the stopped job's end changes nothing";
    EXPECT_TRUE(entries(folder()).isEmpty());
}

TEST_F(BackupSheetTest, BackgroundClosesTheFormAndLockClosesAnything)
{
    fill(backupPassword, backupPassword, master);
    holdCheck->store(true);
    QTest::keyClick(BackupTestAccess::edit(BackupTestAccess::masterField(sheet)), Qt::Key_Return);
    ASSERT_EQ(controller().phase().kind, Kind::checking);
    // Arrives while the check is held, so the sheet closes with its task still running.
    model->scenePhaseChanged(ForegroundPhase::background);
    // Released after the cancel: the check now ends for a sheet that is closed, and its result
    // must lead neither to a new phase nor to a folder dialog.
    holdCheck->store(false);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(controller().phase().kind, Kind::idle);
    ASSERT_TRUE(settled());
    EXPECT_EQ(controller().phase().kind, Kind::idle) << "the check was cancelled";
    EXPECT_EQ(picker.folderAsks, 0);
}

TEST_F(BackupSheetTest, OpeningStartsFromTheEmptyForm)
{
    // Leaves a failure in the controller, as an earlier sheet could. The next sheet has to open
    // without showing it.
    controller().setPhase(BackupController::Phase::failed(QStringLiteral("Dosya kaydedilemedi.")));
    delete sheet.data();
    sheet = new BackupSheet(*model, controller(), picker, &window);
    sheet->open();
    EXPECT_EQ(controller().phase().kind, Kind::idle);
    EXPECT_FALSE(BackupTestAccess::failureLabel(sheet)->isVisible());
}

TEST_F(BackupSheetTest, TheSheetIsAFramedSheetAndTheFolderDialogShowsItsInstructionInside)
{
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Yedek al"));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(sheet->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(sheet->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(sheet->windowFlags().testFlag(Qt::WindowCloseButtonHint));

    // The fixture's picker opens no dialog, so the real one is built here. The unique_ptr deletes
    // it at the end of the test, before TearDown deletes the sheet it was made for.
    std::unique_ptr<QFileDialog> dialog(BackupPicker::folderDialog(sheet));
    dialog->show();
    // Found by object name, which therefore has to stay the same as in the dialog's code.
    auto *message = dialog->findChild<QLabel *>(QStringLiteral("backupFolderMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Yedeğin kaydedileceği klasörü seç. Var olan dosyalara dokunulmaz."));
    EXPECT_TRUE(message->isVisible());
    // The label's lower right corner has to fall inside the dialog; a label that is cut off would
    // fail here.
    EXPECT_TRUE(dialog->rect().contains(message->mapTo(dialog.get(), message->rect().bottomRight())));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Yedek al"));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Buraya kaydet"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
}

namespace {

// Makes a real backup of the fixture's vault through the controller, then opens the restore sheet
// on that file.
class RestoreSheetTest : public BackupViewFixture {
protected:
    void SetUp() override
    {
        BackupViewFixture::SetUp();
        // A backup of this vault: restoring it adds nothing.
        controller().startBackup(backupPassword, backupPassword, master);
        ASSERT_TRUE(settled());
        // The second of two tasks: the first checked the passwords, this one writes the file. The
        // wait between them is needed because the folder is given after a completed check.
        controller().backupToFolder(folder());
        ASSERT_TRUE(settled());
        ASSERT_EQ(controller().phase().kind, Kind::backedUp);
        // The folder was empty before, so its first entry is the backup.
        file = folder() + u'/' + entries(folder()).at(0);
        // The controller is still in the backed up phase here, and opening the sheet has to reset
        // it. The file travels with a fresh id.
        sheet = new RestoreSheet(*model, controller(), { QUuid::createUuid(), file }, &window);
        sheet->open();
    }
    void TearDown() override
    {
        delete sheet.data();
        BackupViewFixture::TearDown();
    }

    QString file;
    QPointer<RestoreSheet> sheet;
};

} // namespace

TEST_F(RestoreSheetTest, WrongThenRightPassword)
{
    // As tall as the form: its buttons end it, over the sheet's margin.
    QApplication::processEvents();
    const QWidget *restore = BackupTestAccess::restoreButton(sheet);
    // The same measure as for the backup sheet: 24 pixels from the button's bottom edge to the end
    // of the sheet.
    EXPECT_EQ(sheet->height() - (restore->mapTo(sheet, QPoint(0, restore->height()))).y(), 24);
    EXPECT_LT(sheet->height(), 460);
    EXPECT_EQ(controller().phase().kind, Kind::idle) << "opening resets";
    EXPECT_EQ(BackupTestAccess::fileLabel(sheet)->text(), QFileInfo(file).fileName());
    EXPECT_FALSE(BackupTestAccess::restoreButton(sheet)->isEnabled());
    // Return in the empty field must not start a job, just as the button is disabled.
    QTest::keyClick(BackupTestAccess::edit(BackupTestAccess::passwordField(sheet)), Qt::Key_Return);
    EXPECT_EQ(controller().phase().kind, Kind::idle);

    type(BackupTestAccess::passwordField(sheet), QStringLiteral("yanlis-parola-1"));
    QTest::keyClick(BackupTestAccess::edit(BackupTestAccess::passwordField(sheet)), Qt::Key_Return);
    // A wrong backup password is not refused at once: the job starts and fails later, so the sheet
    // passes through the running phase first.
    EXPECT_EQ(controller().phase().kind, Kind::running);
    EXPECT_EQ(BackupTestAccess::passwordField(sheet)->text(), QString()) << "emptied when the job starts";
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(settled());
    QApplication::processEvents();
    EXPECT_EQ(BackupTestAccess::failureLabel(sheet)->text(), QStringLiteral("Yedek parolası yanlış ya da dosya bozuk."));
    // A screen reader reads the failure itself.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(BackupTestAccess::failureLabel(sheet))->text(QAccessible::Name),
        QStringLiteral("Yedek parolası yanlış ya da dosya bozuk."));
    EXPECT_TRUE(BackupTestAccess::edit(BackupTestAccess::passwordField(sheet))->isEnabled()) << "never disabled";

    // The field was emptied when the first job started, so the right password can be typed without
    // clearing it.
    type(BackupTestAccess::passwordField(sheet), backupPassword);
    // The button this time, after Return above, so both ways of starting are covered.
    BackupTestAccess::restoreButton(sheet)->click();
    ASSERT_TRUE(settled());
    QApplication::processEvents();
    ASSERT_EQ(controller().phase().kind, Kind::restored);
    // The backup holds the one note that is still in the vault. It is recognised and not added
    // twice: 0 added and 1 already there.
    EXPECT_EQ(BackupTestAccess::resultLabel(sheet)->text(), QStringLiteral("0 not, 0 parola ve 0 ek eklendi. 1 öğe zaten vardı."));
    BackupTestAccess::closeButton(sheet)->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(controller().phase().kind, Kind::idle);
}

// Return in the password field, with the application's keyboard handling:
// the restore runs to its result (the running page's "Vazgeç", which takes
// the focus meanwhile, is not pressed by the same key), the result's button
// takes the focus and Return there closes the sheet.
TEST_F(RestoreSheetTest, ReturnInThePasswordFieldRestoresToTheResult)
{
    installAppKeyboard();
    // Opened anew for the same reason as in the backup sheet test: the keyboard handling has to be
    // in place when the sheet is shown.
    delete sheet.data();
    sheet = new RestoreSheet(*model, controller(), { QUuid::createUuid(), file }, &window);
    sheet->open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    QLineEdit *field = BackupTestAccess::edit(BackupTestAccess::passwordField(sheet));
    // The test sets no focus itself; opening the sheet has to do it.
    ASSERT_TRUE(waitForFocus(field)) << "the sheet opens on its field";
    type(BackupTestAccess::passwordField(sheet), backupPassword);
    QTest::keyClick(field, Qt::Key_Return);
    // Both are checked before any waiting, so a key press that also reached the running page's
    // button would show as a closed sheet or an idle phase.
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(controller().phase().kind, Kind::running);
    ASSERT_TRUE(settled());
    QApplication::processEvents();
    ASSERT_EQ(controller().phase().kind, Kind::restored);
    EXPECT_TRUE(BackupTestAccess::resultLabel(sheet)->isVisible());
    ASSERT_TRUE(waitForFocus(BackupTestAccess::closeButton(sheet)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(RestoreSheetTest, CancelOnTheFormOnlyClosesAndLockClosesWhileRunning)
{
    BackupTestAccess::cancelButton(sheet)->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(controller().phase().kind, Kind::idle);

    // The cancelled sheet is closed, so the second half of the test needs one of its own.
    delete sheet.data();
    sheet = new RestoreSheet(*model, controller(), { QUuid::createUuid(), file }, &window);
    sheet->open();
    type(BackupTestAccess::passwordField(sheet), backupPassword);
    BackupTestAccess::restoreButton(sheet)->click();
    ASSERT_EQ(controller().phase().kind, Kind::running);
    // Escape leaves a running sheet open, but a lock closes it.
    model->lock();
    EXPECT_FALSE(sheet->isVisible());
    // The task outlives the sheet for a moment. The phase is compared after its end, when a late
    // result could have changed it.
    ASSERT_TRUE(settled());
    EXPECT_EQ(controller().phase().kind, Kind::idle);
}

namespace {

// Goes the whole way from the section's buttons through the host to the sheets. The scheduler
// given to the host records a delay and its callback, so a test decides when the wait is over.
class BackupFlowTest : public BackupViewFixture {
protected:
    void SetUp() override
    {
        BackupViewFixture::SetUp();
        // Leaves the gate freshly passed. Restore may rely on that, while backup has to ask again.
        passGate();
        // The gate's own biometric prompt waits: the tests answer the gate.
        biometrics.hold();
        host = new BackupFlowHost(&window, *model, picker,
            [this](std::chrono::milliseconds delay, std::function<void()> run) {
                delays.push_back(delay);
                scheduled.push_back(std::move(run));
            });
        section = new BackupSection(*host, *model, &window);
        section->show();
    }
    void runScheduled()
    {
        // Taken out before they run: a callback that schedules another one adds to the emptied
        // list, not to the one being walked through.
        auto runs = std::exchange(scheduled, {});
        for (auto &run : runs)
            run();
    }

    QPointer<BackupFlowHost> host;
    QPointer<BackupSection> section;
    std::vector<std::chrono::milliseconds> delays;
    std::vector<std::function<void()>> scheduled;
};

} // namespace

TEST_F(BackupFlowTest, BackupAlwaysAsksTheGateThenOpensTheSheet)
{
    EXPECT_TRUE(BackupTestAccess::backupButton(section)->isEnabled());
    EXPECT_TRUE(BackupTestAccess::descriptionLabel(section)->text().startsWith(QStringLiteral("Tüm notların")));
    BackupTestAccess::backupButton(section)->click();
    ASSERT_NE(BackupTestAccess::gateSheet(host), nullptr) << "asked although the gate had just succeeded";
    // The earlier success has been dropped, so the gate cannot be passed on the strength of it.
    EXPECT_FALSE(AppModelTestAccess::lastAuthenticatedAt(model->passwordGate()).has_value());
    // Emitted directly, since this test is about what follows the gate and not about its password
    // entry.
    Q_EMIT dynamic_cast<GateSheet *>(BackupTestAccess::gateSheet(host))->succeeded();
    EXPECT_FALSE(host->state().gate.has_value());
    EXPECT_EQ(BackupTestAccess::backupSheet(host), nullptr) << "only after the wait";
    // One delay of 350 ms was requested. It is recorded and not waited for, and the sheet appears
    // once runScheduled() calls back.
    ASSERT_EQ(delays, (std::vector<std::chrono::milliseconds> { std::chrono::milliseconds(350) }));
    runScheduled();
    ASSERT_NE(BackupTestAccess::backupSheet(host), nullptr);
    EXPECT_TRUE(host->state().showBackup);
    BackupTestAccess::cancelButton(BackupTestAccess::backupSheet(host))->click();
    QApplication::processEvents();
    EXPECT_FALSE(host->state().showBackup);
}

TEST_F(BackupFlowTest, CancelledGateOpensNothing)
{
    BackupTestAccess::backupButton(section)->click();
    ASSERT_NE(BackupTestAccess::gateSheet(host), nullptr);
    Q_EMIT dynamic_cast<GateSheet *>(BackupTestAccess::gateSheet(host))->cancelled();
    EXPECT_FALSE(host->state().gate.has_value());
    // A cancel must not even begin the wait that follows a success.
    EXPECT_TRUE(scheduled.empty());
    EXPECT_FALSE(host->state().showBackup);
    EXPECT_FALSE(host->state().pickRestoreFile);
}

TEST_F(BackupFlowTest, RestoreWithinTheGraceWindowGoesStraightToTheFileDialog)
{
    BackupTestAccess::restoreButton(section)->click();
    EXPECT_EQ(BackupTestAccess::gateSheet(host), nullptr);
    EXPECT_EQ(picker.fileAsks, 1);
    // Set while the dialog is open and cleared by its answer, whatever the outcome.
    EXPECT_TRUE(host->state().pickRestoreFile);

    // A failure puts a text in the section. The cancel further down leaves it without one.
    picker.answer(BackupPicker::Outcome::failed);
    EXPECT_FALSE(host->state().pickRestoreFile);
    EXPECT_FALSE(host->state().restoreFile.has_value());
    EXPECT_TRUE(BackupTestAccess::problemLabel(section)->isVisible());
    EXPECT_EQ(BackupTestAccess::problemLabel(section)->text(), QStringLiteral("Yedek dosyası açılamadı."));

    BackupTestAccess::restoreButton(section)->click();
    EXPECT_FALSE(BackupTestAccess::problemLabel(section)->isVisible()) << "the next press clears the problem";
    picker.answer(BackupPicker::Outcome::cancelled);
    EXPECT_FALSE(BackupTestAccess::problemLabel(section)->isVisible());
    EXPECT_EQ(BackupTestAccess::restoreSheet(host), nullptr);

    // No file is created at this path: presenting the sheet needs the path alone.
    const QString file = folder() + QStringLiteral("/a.nuvora");
    BackupTestAccess::restoreButton(section)->click();
    picker.answer(BackupPicker::Outcome::picked, file);
    ASSERT_NE(BackupTestAccess::restoreSheet(host), nullptr);
    // Copied, because the accessor returns a reference into a sheet that is about to close.
    const QUuid first = BackupTestAccess::file(BackupTestAccess::restoreSheet(host)).id;
    BackupTestAccess::cancelButton(BackupTestAccess::restoreSheet(host))->click();
    QApplication::processEvents();
    BackupTestAccess::restoreButton(section)->click();
    picker.answer(BackupPicker::Outcome::picked, file);
    ASSERT_NE(BackupTestAccess::restoreSheet(host), nullptr);
    // The path is the same both times, so the id is what tells the two picks apart.
    EXPECT_NE(BackupTestAccess::file(BackupTestAccess::restoreSheet(host)).id, first) << "each pick presents a fresh sheet";
}

TEST_F(BackupFlowTest, TheRestoreSheetClosedByItsWindowLeavesTheWindowWorking)
{
    const QString file = folder() + QStringLiteral("/a.nuvora");
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
    // Clicks through the window system, where a sheet that still holds the
    // window would swallow them.
    const auto clickRestore = [this] {
        StyledButton *button = BackupTestAccess::restoreButton(section);
        // The position is mapped to the window, since the click is sent to the window and not to
        // the button.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button->mapTo(&window, button->rect().center()));
        QApplication::processEvents();
    };
    // Not "Vazgeç": the window's close button, or a window manager (or a
    // tool) that destroys the sheet's X11 window, which the application
    // learns from the X server's DestroyNotify event.
    const struct {
        const char *how;
        std::function<void(QWidget *)> close;
    } closings[] = {
        { "close button", [](QWidget *sheet) { sheet->windowHandle()->close(); } },
        { "native window destroyed",
            [](QWidget *sheet) {
                // Built by hand with the sheet's own window as both the receiver and the destroyed
                // window, then passed to a guard as Qt's native event filter would pass it.
                xcb_destroy_notify_event_t destroyed {};
                destroyed.response_type = XCB_DESTROY_NOTIFY;
                destroyed.event = static_cast<xcb_window_t>(sheet->winId());
                destroyed.window = destroyed.event;
                LostWindowGuard guard;
                EXPECT_FALSE(guard.nativeEventFilter("xcb_generic_event_t", &destroyed, nullptr))
                    << "Qt still sees the event";
            } },
    };
    // Rounds 0 and 2 use the close button, rounds 1 and 3 the destroyed window, so either way is
    // also followed by the other.
    for (int round = 0; round < 4; ++round) {
        const auto &closing = closings[round % 2];
        SCOPED_TRACE(closing.how);
        SCOPED_TRACE(round);
        // The count goes on over the rounds, so a click is judged by its increase of one.
        const int asked = picker.fileAsks;
        clickRestore();
        ASSERT_EQ(picker.fileAsks, asked + 1) << "the window does not react";
        picker.answer(BackupPicker::Outcome::picked, file);
        // The sheet may be deleted while it closes; the pointer then turns null instead of
        // dangling.
        QPointer<RestoreSheet> sheet = BackupTestAccess::restoreSheet(host);
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.data(), 5000));
        closing.close(sheet.data());
        QApplication::processEvents();
        // processEvents() can leave deferred deletions waiting, so they are delivered here by
        // hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Deleted or merely hidden are both accepted.
        EXPECT_FALSE(sheet && sheet->isVisible());
        EXPECT_FALSE(host->state().restoreFile.has_value());
        // A modal window left behind would swallow the click of the next round.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // Hidden and shown again, as when the settings window is reopened.
        window.hide();
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
    }
}

TEST_F(BackupFlowTest, ButtonsNeedAnOpenVault)
{
    model->lock();
    // The section may learn of the lock through queued events.
    QApplication::processEvents();
    EXPECT_FALSE(BackupTestAccess::backupButton(section)->isEnabled());
    EXPECT_FALSE(BackupTestAccess::restoreButton(section)->isEnabled());
    // Asks whether the label would show if the section did, so a hidden parent window does not
    // matter.
    EXPECT_TRUE(BackupTestAccess::descriptionLabel(section)->isVisibleTo(section));
}
