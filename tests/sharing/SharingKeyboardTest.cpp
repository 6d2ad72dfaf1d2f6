// The share and members sheets by keyboard alone, on Alice's real share
// manager: the address field has the focus, Return looks the person up and
// then shares or adds, Escape cancels; in the members sheet Return is
// "Tamam" and Escape while adding goes back to the member list.

#include "SharingViewTestSupport.h"
#include "app/ui/StyledButton.h"
#include "sharing/ShareMembersSheet.h"
#include "sharing/ShareNoteSheet.h"

#include "support/KeyboardChecks.h"

#include <QLineEdit>
#include <QPointer>

namespace pellum::sharing::viewtest {
namespace {

class SharingKeyboard : public SharingViews {
protected:
    QWidget window;

    void SetUp() override
    {
        SharingViews::SetUp();
        test::installAppKeyboard();
        window.resize(900, 700);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

TEST_F(SharingKeyboard, ReturnFindsThePersonThenShares)
{
    const QString noteID = alice->newNote(QStringLiteral("Liste"), QStringLiteral("süt"));
    std::optional<QString> shared;
    QPointer<SharingDialog> dialog = openShareSheet(
        environment(*alice), ShareTarget::create(noteID), [&](std::optional<QString> id) { shared = id; }, &window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog && dialog->isActiveWindow(); }, 5000));
    auto *page = dialog->findChild<ShareNoteSheet *>();
    ASSERT_TRUE(test::waitForFocus(page->emailField()));
    QTest::keyClicks(page->emailField(), QStringLiteral("bob@example.org"));
    test::pressKey(Qt::Key_Return);
    EXPECT_TRUE(page->isBusy());
    // Return while the lookup runs does nothing more.
    test::pressKey(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !page->isBusy(); }));
    ASSERT_TRUE(page->found());
    EXPECT_EQ(server.count("POST", "/api/shares/lookup"), 1U);
    EXPECT_EQ(page->primaryButton()->text(), QStringLiteral("Paylaş"));
    EXPECT_EQ(QApplication::focusWidget(), page->primaryButton());
    test::pressKey(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return dialog.isNull(); }));
    ASSERT_TRUE(shared);
    EXPECT_FALSE(alice->vault->note(noteID));
    bob->refresh();
    EXPECT_EQ(bob->note(*shared).role, ShareRole::write);
    EXPECT_TRUE(window.isActiveWindow());
}

TEST_F(SharingKeyboard, EscapeCancelsTheShareSheet)
{
    const QString noteID = alice->newNote(QStringLiteral("Liste"), QStringLiteral("süt"));
    bool finished = false;
    std::optional<QString> shared;
    QPointer<SharingDialog> dialog = openShareSheet(
        environment(*alice), ShareTarget::create(noteID),
        [&](std::optional<QString> id) {
            finished = true;
            shared = id;
        },
        &window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog && dialog->isActiveWindow(); }, 5000));
    auto *page = dialog->findChild<ShareNoteSheet *>();
    ASSERT_TRUE(test::waitForFocus(page->emailField()));
    // Tab goes through the field, the roles and the buttons in reading order.
    const std::vector<QWidget *> walk = test::tabWalk();
    EXPECT_TRUE(test::inReadingOrder(walk));
    EXPECT_EQ(walk.back(), page->primaryButton());
    ASSERT_TRUE(test::waitForFocus(page->emailField()));
    QTest::keyClicks(page->emailField(), QStringLiteral("bob@example.org"));
    test::pressKey(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return dialog.isNull(); }));
    EXPECT_TRUE(finished);
    EXPECT_FALSE(shared);
    EXPECT_EQ(server.count("POST", "/api/shares/lookup"), 0U);
    EXPECT_TRUE(alice->vault->note(noteID));
}

TEST_F(SharingKeyboard, MembersSheetReturnIsTamamAndEscapeWhileAddingGoesBack)
{
    const QString id = sharedWithBob();
    auto carol = std::make_unique<Device>(server, network, "carol@example.org", test::testKey(3));
    carol->refresh();
    alice->refresh();
    QPointer<SharingDialog> dialog = openMembersSheet(environment(*alice), id, &window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog && dialog->isActiveWindow(); }, 5000));
    auto *sheet = dialog->findChild<ShareMembersSheet *>();
    ASSERT_TRUE(test::waitForFocus(sheet->doneButton()));

    // "Kişi ekle", then Escape: back to the list, the focus where it was.
    sheet->addButton()->setFocus(Qt::TabFocusReason);
    test::pressKey(Qt::Key_Space);
    ASSERT_TRUE(sheet->isAdding());
    ASSERT_TRUE(test::waitForFocus(sheet->shareSheet()->emailField()));
    test::pressKey(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isAdding(); }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(test::waitForFocus(sheet->addButton()));

    // Adding by keyboard: the address, Return to find, Return to add.
    test::pressKey(Qt::Key_Space);
    ASSERT_TRUE(sheet->isAdding());
    ShareNoteSheet *adding = sheet->shareSheet();
    ASSERT_TRUE(test::waitForFocus(adding->emailField()));
    QTest::keyClicks(adding->emailField(), QStringLiteral("carol@example.org"));
    test::pressKey(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !adding->isBusy(); }));
    EXPECT_EQ(QApplication::focusWidget(), adding->primaryButton());
    EXPECT_EQ(adding->primaryButton()->text(), QStringLiteral("Ekle"));
    test::pressKey(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isAdding(); }));
    ASSERT_TRUE(alice->note(id).members);
    EXPECT_EQ(alice->note(id).members->size(), 3U);
    EXPECT_TRUE(dialog->isVisible());

    // Return on the list is "Tamam", wherever the focus is.
    ASSERT_TRUE(test::waitForFocus(sheet->addButton()));
    test::pressKey(Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }));
}

} // namespace
} // namespace pellum::sharing::viewtest
