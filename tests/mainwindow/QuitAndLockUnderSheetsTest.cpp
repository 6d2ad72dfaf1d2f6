// Locking and quitting while sheets are open over the real main window: the
// keys reach the model from inside a sheet, and a changed password form is
// kept as an entry to review whether the vault locks or the process ends.

#include "app/model/AppModelTestSupport.h"

#include "app/model/PasswordFormFlush.h"
#include "app/model/UIState.h"
#include "app/shell/MenuCommands.h"
#include "app/shell/Scenes.h"
#include "app/ui/ConfirmSheet.h"
#include "passwords/PasswordEditView.h"
#include "passwords/PasswordFormKeeping.h"
#include "platform/QuitSignals.h"
#include "support/TestAccess.h"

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
            [this] { TestAccess::applicationWillTerminate(model); }, Qt::DirectConnection);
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
            TestAccess::screen(TestAccess::rootView(main)));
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
    QAction *lock = TestAccess::action(TestAccess::commands(scenes), PellumCommands::Command::lock);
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
    ASSERT_TRUE(TestAccess::hasChanges(form));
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
