// The settings sheets by keyboard alone: each opens with the focus in its
// first field, Tab follows the reading order, Escape closes the sheet and
// the focus goes back to the window it was opened over.

#include "SettingsTestSupport.h"
#include "settings/ChangeMasterPasswordSheet.h"
#include "settings/DeleteAccountSheet.h"
#include "settings/SettingsSheet.h"

#include "settings/SettingsTestAccess.h"
#include "support/KeyboardChecks.h"

#include <QPointer>

#include <functional>

namespace pellum::test {
namespace {

class SettingsKeyboard : public SettingsFixture { };

TEST_F(SettingsKeyboard, SheetsOpenOnTheirFirstFieldAndEscapeCloses)
{
    installAppKeyboard();
    startLocalVault();
    auto *opener = new StyledButton(QStringLiteral("Aç"), ButtonStyle::secondary(36), &window);
    opener->show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    struct Case {
        const char *name;
        std::function<SettingsSheet *()> make;
        std::function<QLineEdit *(SettingsSheet *)> first;
    };
    const Case cases[] = {
        { "change the master password",
            [&] {
                return new ChangeMasterPasswordSheet(
                    *model, [] {}, &window);
            },
            [](SettingsSheet *s) { return static_cast<ChangeMasterPasswordSheet *>(s)->currentField(); } },
        { "delete the vault", [&] { return new DeleteAccountSheet(*model, &window); },
            [](SettingsSheet *s) { return SettingsTestAccess::passwordField(static_cast<DeleteAccountSheet *>(s)); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        opener->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitForFocus(opener));
        QPointer<SettingsSheet> sheet = c.make();
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.data()));
        ASSERT_TRUE(waitForFocus(c.first(sheet)));
        // The close button in the title row comes round last (the main
        // button takes no focus while it is disabled).
        const std::vector<QWidget *> walk = tabWalk();
        ASSERT_GE(walk.size(), 2U);
        EXPECT_EQ(walk.back(), SettingsTestAccess::closeButton(sheet));
        EXPECT_TRUE(inReadingOrder({ walk.begin(), walk.end() - 1 }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle();
        EXPECT_FALSE(sheet);
        EXPECT_TRUE(waitForFocus(opener));
        EXPECT_EQ(model->phase(), AppModel::Phase::unlocked);
    }
}

} // namespace
} // namespace pellum::test
