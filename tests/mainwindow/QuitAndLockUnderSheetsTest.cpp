// Locking and quitting while sheets are open over the real main window: the
// keys reach the model from inside a sheet, and a changed password form is
// kept as an entry to review whether the vault locks or the process ends.
// And an action behind the password gate's sheet goes on once it is passed.

#include "app/model/AppModelTestSupport.h"

#include "access/GateSheet.h"
#include "app/model/AppModelTestAccess.h"
#include "app/model/FeatureSheets.h"
#include "app/model/PasswordFormFlush.h"
#include "app/model/UIState.h"
#include "app/shell/AppShellTestAccess.h"
#include "app/shell/MenuCommands.h"
#include "app/shell/Scenes.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/StyledButton.h"
#include "passwords/PasswordEditView.h"
#include "passwords/PasswordFormKeeping.h"
#include "passwords/PasswordListHeader.h"
#include "passwords/PasswordsTestAccess.h"
#include "platform/QuitSignals.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace pellum;
using namespace pellum::test;

namespace {

const QString kKeptNotice = QStringLiteral("Yarım kalan parola formu gözden geçirilecek kayıt olarak saklandı.");

class SheetQuitLockTest : public AppModelFixture {
protected:
    void SetUp() override
    {
        startLocalVault();
        passGate();
        QPointer<AppModel> app(model.get());
        QPointer<UIState> state(&ui);
        model->addFlushHook([app, state](AppModel::FlushReason reason) {
            savePasswordFormOnFlush(reason, app, state, saveAbandonedDraft);
        });
        // The process's end runs the model's termination, as the system
        // observers do in the application.
        terminate = QObject::connect(
            QCoreApplication::instance(), &QCoreApplication::aboutToQuit, model.get(),
            [this] { AppModelTestAccess::applicationWillTerminate(model); }, Qt::DirectConnection);
        scenes = std::make_unique<Scenes>(*model, ui);
        main = scenes->openMainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main, 5000));
    }
    void TearDown() override
    {
        QObject::disconnect(terminate);
        scenes.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // A new password form holding a password, shown as a sheet over the
    // main window.
    PasswordEditView *openChangedForm()
    {
        PasswordFormSession session;
        session.open(std::nullopt);
        session.draft->payload.password = QStringLiteral("yarım kalan");
        ui.setPasswordForm(session);
        QCoreApplication::processEvents();
        auto *sheet = qobject_cast<PasswordEditView *>(QApplication::activeModalWidget());
        if (sheet)
            activate(sheet);
        return sheet;
    }

    // A confirmation sheet over the main window.
    QDialog *openSheet()
    {
        auto *sheet = new ConfirmSheet(QStringLiteral("Silinsin mi?"), QStringLiteral("Bu not silinecek."),
            { ConfirmButton { QStringLiteral("Vazgeç"), ConfirmRole::cancel, QStringLiteral("cancel") } },
            AppShellTestAccess::screen(AppShellTestAccess::rootView(main)));
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->present();
        activate(sheet);
        return sheet;
    }

    // A new sheet in front, as the window manager puts it.
    static void activate(QWidget *sheet)
    {
        sheet->activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([sheet] { return QApplication::activeWindow() == sheet; }, 5000));
    }

    // The entries kept from abandoned forms.
    int keptDrafts() const
    {
        int n = 0;
        for (const PasswordEntry &e : model->vault()->passwords())
            n += e.payload.needsReview && e.payload.reviewReason == QStringLiteral("draft");
        return n;
    }

    // Runs the event loop until something ends it; 2 when only the guard did.
    static int runUntilQuit(std::function<void()> start)
    {
        QTimer::singleShot(0, std::move(start));
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        guard.start(20000);
        return QCoreApplication::exec();
    }

    static void pressIn(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QWidget *target = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(target, key, modifiers);
    }

    UIState ui { &clock };
    std::unique_ptr<Scenes> scenes;
    QPointer<MainWindow> main;
    QMetaObject::Connection terminate;
};

} // namespace

TEST_F(SheetQuitLockTest, TheLockKeyWorksInsideEverySheetAndKeepsTheForm)
{
    QAction *lock = AppShellTestAccess::action(AppShellTestAccess::commands(scenes), PellumCommands::Command::lock);
    ASSERT_TRUE(lock);
    const QKeySequence keys = lock->shortcut();
    ASSERT_FALSE(keys.isEmpty());
    const QKeyCombination combination = keys[0];

    // A plain sheet: the vault locks, the sheet goes with the screen.
    QPointer<QDialog> sheet = openSheet();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(QApplication::activeWindow(), sheet.data());
    EXPECT_TRUE(lock->isEnabled());
    pressIn(sheet, combination.key(), combination.keyboardModifiers());
    EXPECT_EQ(model->phase(), AppModel::Phase::locked);

    // The password form: kept as an entry to review, with its notice.
    awaitTask(model->unlock(QStringLiteral("yerel parola")));
    ASSERT_EQ(model->phase(), AppModel::Phase::unlocked);
    passGate();
    QPointer<PasswordEditView> form = openChangedForm();
    ASSERT_TRUE(form);
    ASSERT_TRUE(PasswordsTestAccess::hasChanges(form));
    pressIn(form, combination.key(), combination.keyboardModifiers());
    EXPECT_EQ(model->phase(), AppModel::Phase::locked);
    EXPECT_EQ(defaults.string(QStringLiteral("passwordFormNotice")), kKeptNotice);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form && form->isVisible());
    awaitTask(model->unlock(QStringLiteral("yerel parola")));
    EXPECT_EQ(keptDrafts(), 1);
}

TEST_F(SheetQuitLockTest, QuittingNeverWaitsOnARefusingFormAndKeepsIt)
{
    platform::QuitSignals quitSignals;
    struct Case {
        const char *name;
        std::function<void(QWidget *sheet)> quit;
    };
    const std::vector<Case> cases = {
        { "SIGTERM", [](QWidget *) { ::raise(SIGTERM); } },
        { "the session's end", [](QWidget *) { QCoreApplication::quit(); } },
        { "the quit key in the sheet", [](QWidget *sheet) { pressIn(sheet, Qt::Key_Q, Qt::ControlModifier); } },
    };
    int kept = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<PasswordEditView> form = openChangedForm();
        ASSERT_TRUE(form);
        // The form refuses to be closed while it holds a change.
        EXPECT_FALSE(form->close());
        ASSERT_TRUE(form->isVisible());
        QPointer<QWidget> target = form.data();
        const int code = runUntilQuit([&c, target] {
            if (target)
                c.quit(target);
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(keptDrafts(), ++kept);
        EXPECT_EQ(defaults.string(QStringLiteral("passwordFormNotice")), kKeptNotice);
        EXPECT_EQ(ui.passwordForm(), PasswordFormSession {});
        defaults.remove(QStringLiteral("passwordFormNotice"));
        QCoreApplication::processEvents();
    }
}

// The same with the password import's sheet in the model: a plain dialog
// in place of the file dialog, counted.
class SheetQuitLockImportTest : public SheetQuitLockTest {
protected:
    SheetQuitLockImportTest()
    {
        customize = [this](AppModel::Environment &env) {
            env.features.sheets.install(
                FeatureSheets::Sheet::passwordImport, [this](AppModel &, UIState &, QWidget *parent) -> QDialog * {
                    auto *dialog = new QDialog(parent);
                    dialog->setObjectName(QStringLiteral("csvPicker"));
                    ++opened;
                    return dialog;
                });
        };
    }

    int opened = 0;
};

// The import the password list's "İçe aktar" chose opens its file dialog
// at once inside the gate's grace window, and after the gate's sheet once
// the PIN's time has passed.
TEST_F(SheetQuitLockImportTest, TheImportTheGateInterruptedOpensItsFileDialogAfterTheGate)
{
    ui.setScope(NoteScope::passwords());
    auto *header = main->findChild<PasswordListHeader *>();
    ASSERT_NE(header, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([header] { return header->isVisible(); }, 5000));
    const auto choosePasswords = [header] {
        PasswordsTestAccess::importButton(header)->click();
        ConfirmSheet *chooser = PasswordsTestAccess::importChoice(header);
        if (!chooser)
            return false;
        for (QAbstractButton *button : chooser->buttons()) {
            if (button->objectName() == QStringLiteral("passwords"))
                button->click();
        }
        return true;
    };
    const auto picker = [this] {
        auto *dialog = main->findChild<QDialog *>(QStringLiteral("csvPicker"));
        return dialog && dialog->isVisible() ? dialog : nullptr;
    };

    ASSERT_TRUE(choosePasswords());
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker() != nullptr; }, 5000));
    picker()->reject();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !ui.showImporter(); }, 5000));

    model->passwordGate().forgetAuthentication();
    ASSERT_TRUE(choosePasswords());
    ASSERT_TRUE(ui.gateRequest().has_value());
    EXPECT_EQ(ui.gateRequest()->reason, QStringLiteral("CSV içe aktarmak için doğrula."));
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<GateSheet *>(QApplication::activeModalWidget()); }, 5000));
    EXPECT_EQ(opened, 1);
    AppModelTestAccess::markAuthenticated(model->passwordGate());
    EXPECT_TRUE(QTest::qWaitFor([&] { return picker() != nullptr; }, 5000)) << "the import goes on after the gate";
    EXPECT_EQ(opened, 2);
    if (QDialog *dialog = picker())
        dialog->reject();
}

// Locking from a sheet of the settings: the sheet goes with the settings,
// the settings window shows the locked notice behind, and the lock screen's
// field has the keyboard.
TEST_F(SheetQuitLockTest, AfterALockFromTheSettingsTheLockScreensFieldHasTheKeyboard)
{
    QAction *lock = AppShellTestAccess::action(AppShellTestAccess::commands(scenes), PellumCommands::Command::lock);
    ASSERT_TRUE(lock);
    const QKeyCombination combination = lock->shortcut()[0];
    SettingsWindow *settings = AppShellTestAccess::openSettings(scenes);
    ASSERT_TRUE(settings);
    activate(settings);
    auto *sheet = new ConfirmSheet(QStringLiteral("Yedek al"), QString(),
        { ConfirmButton { QStringLiteral("Vazgeç"), ConfirmRole::cancel, QStringLiteral("cancel") } },
        AppShellTestAccess::content(settings));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->present();
    activate(sheet);
    pressIn(sheet, combination.key(), combination.keyboardModifiers());
    ASSERT_EQ(model->phase(), AppModel::Phase::locked);
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            return field && field->window() == main.data() && field->echoMode() == QLineEdit::Password
                && QApplication::activeWindow() == main.data();
        },
        5000));
    EXPECT_TRUE(settings->isVisible());
    EXPECT_TRUE(AppShellTestAccess::showsLockedNotice(settings));
}
