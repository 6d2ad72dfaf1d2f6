// The first screens by keyboard alone, on a real application model: from
// the welcome screen to a device vault, the forms' Tab order, and the lock
// screen opening the vault again.

#include "access/LockScreenView.h"
#include "access/MasterPasswordFormView.h"
#include "access/OnboardingView.h"
#include "app/ui/StyledButton.h"

#include "OnboardingModelFixture.h"
#include "access/AccessTestAccess.h"
#include "app/ui/AppUITestAccess.h"
#include "support/KeyboardChecks.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTest>

using namespace pellum;
using namespace pellum::test;
using Mode = OnboardingView::Mode;

namespace {

class AccessKeyboard : public OnboardingModelFixture {
protected:
    void SetUp() override
    {
        OnboardingModelFixture::SetUp();
        installAppKeyboard();
    }

    static void showActive(QWidget &window, QSize size)
    {
        window.resize(size);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
    }

    static void type(const QString &text)
    {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClicks(QApplication::focusWidget(), text);
    }
};

TEST_F(AccessKeyboard, FromTheWelcomeScreenToADeviceVault)
{
    start(AppConfig {});
    OnboardingView view(*model);
    showActive(view, QSize(800, 900));
    // "Başla" has the focus, with the ring; Return presses it.
    ASSERT_TRUE(waitForFocus(AccessTestAccess::startButton(view)));
    EXPECT_EQ(AppUITestAccess::ringedWidget(AppUITestAccess::instance()), AccessTestAccess::startButton(view));
    pressKey(Qt::Key_Return);
    settle();
    ASSERT_EQ(AccessTestAccess::mode(view), Mode::local);
    MasterPasswordFormView *form = AccessTestAccess::form(view);
    ASSERT_TRUE(waitForFocus(AccessTestAccess::passwordField(form)));
    type(QStringLiteral("uzun-bir-parola-1"));
    pressKey(Qt::Key_Tab);
    // Whatever lies between (the eye of the field) comes before the
    // repetition, in reading order.
    while (QApplication::focusWidget() != AccessTestAccess::confirmField(form)) {
        QWidget *before = QApplication::focusWidget();
        ASSERT_TRUE(before && form->isAncestorOf(before));
        pressKey(Qt::Key_Tab);
        ASSERT_TRUE(inReadingOrder({ before, QApplication::focusWidget() }));
    }
    type(QStringLiteral("uzun-bir-parola-1"));
    // The acknowledgement comes next; Space ticks it, Return creates.
    pressKey(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), AccessTestAccess::acknowledgement(form));
    pressKey(Qt::Key_Space);
    EXPECT_TRUE(AccessTestAccess::acknowledgement(form)->isChecked());
    pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return model->phase() == AppModel::Phase::unlocked; }));
    EXPECT_TRUE(QFile::exists(vaultPath()));
}

TEST_F(AccessKeyboard, TheFormsOpenOnTheirFirstFieldAndTabFollowsTheReadingOrder)
{
    struct Case {
        const char *name;
        Mode mode;
    };
    const Case cases[] = { { "account", Mode::create }, { "sign-in", Mode::signIn }, { "device", Mode::local } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(serverConfig());
        OnboardingView view(*model);
        showActive(view, QSize(800, 1100));
        ASSERT_TRUE(waitForFocus(AccessTestAccess::createAccountButton(view)));
        // The three ways in, in reading order.
        EXPECT_TRUE(inReadingOrder(tabWalk()));
        AccessTestAccess::setMode(view, c.mode);
        settle();
        MasterPasswordFormView *form = AccessTestAccess::form(view);
        QLineEdit *first
            = AccessTestAccess::emailField(form) ? AccessTestAccess::emailField(form) : AccessTestAccess::passwordField(form);
        ASSERT_TRUE(waitForFocus(first));
        const std::vector<QWidget *> walk = tabWalk();
        // From the first field through the form; "Geri" above it comes last.
        ASSERT_GE(walk.size(), 3U);
        EXPECT_EQ(walk.back(), AccessTestAccess::backButton(form));
        EXPECT_TRUE(inReadingOrder({ walk.begin(), walk.end() - 1 }));
    }
}

// Escape goes back from every form to the welcome screen, as "Geri" does.
TEST_F(AccessKeyboard, EscapeGoesBackFromTheForms)
{
    for (const Mode mode : { Mode::create, Mode::signIn, Mode::local }) {
        start(serverConfig());
        OnboardingView view(*model);
        showActive(view, QSize(800, 1100));
        AccessTestAccess::setMode(view, mode);
        settle();
        MasterPasswordFormView *form = AccessTestAccess::form(view);
        ASSERT_TRUE(form);
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() && form->isAncestorOf(QApplication::focusWidget()); }));
        type(QStringLiteral("yazi"));
        pressKey(Qt::Key_Escape);
        settle();
        EXPECT_EQ(AccessTestAccess::mode(view), Mode::welcome) << int(mode);
    }
}

TEST_F(AccessKeyboard, TheLockScreenOpensTheVaultAgain)
{
    startLockedLocalVault(QStringLiteral("uzun-bir-parola-1"));
    LockScreenView view(*model);
    showActive(view, QSize(700, 800));
    ASSERT_TRUE(waitForFocus(view.passwordField()));
    const std::vector<QWidget *> walk = tabWalk();
    EXPECT_TRUE(inReadingOrder(walk));
    EXPECT_EQ(walk.front(), view.passwordField());
    ASSERT_TRUE(waitForFocus(view.passwordField()));
    type(QStringLiteral("uzun-bir-parola-1"));
    pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return model->phase() == AppModel::Phase::unlocked; }));
    EXPECT_TRUE(model->vault());
}

} // namespace
