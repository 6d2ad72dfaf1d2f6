// The share and members sheets by keyboard alone, on Alice's real share
// manager: the address field has the focus, Return looks the person up and
// then shares or adds, Escape cancels; in the members sheet Return is
// "Tamam" and Escape while adding goes back to the member list. Tab stops
// only at named controls, in the members sheet, its pane that invites a
// person and the pane of an invitation received.

#include "SharingViewTestSupport.h"
#include "app/ui/StyledButton.h"
#include "sharing/ShareMembersSheet.h"
#include "sharing/ShareNoteSheet.h"
#include "sharing/SharedNoteEditorView.h"

#include "sharing/SharingTestAccess.h"
#include "support/KeyboardChecks.h"

#include <QAccessible>
#include <QLineEdit>

#include <algorithm>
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
    void TearDown() override
    {
        invitee.reset();
        SharingViews::TearDown();
    }

    // The members sheet of a note shared with Bob, open with the focus on
    // "Tamam"; Carol has an account to be invited with.
    std::unique_ptr<Device> invitee;
    QString sharedID;
    QPointer<SharingSheet> membersDialog;
    ShareMembersSheet *openMembersWithCarolToInvite()
    {
        sharedID = sharedWithBob();
        invitee = std::make_unique<Device>(server, network, "carol@example.org", test::testKey(3));
        invitee->refresh();
        alice->refresh();
        membersDialog = openMembersSheet(environment(*alice), sharedID, &window);
        EXPECT_TRUE(QTest::qWaitFor([&] { return membersDialog && membersDialog->isActiveWindow(); }, 5000));
        if (!membersDialog)
            return nullptr;
        auto *sheet = membersDialog->findChild<ShareMembersSheet *>();
        EXPECT_TRUE(sheet && test::waitForFocus(SharingTestAccess::doneButton(sheet)));
        return sheet;
    }
};

// Every stop of a Tab walk is a named control a screen reader can read,
// none a container.
void expectNamedStops(const std::vector<QWidget *> &walk)
{
    for (QWidget *stop : walk) {
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(stop);
        ASSERT_TRUE(read);
        EXPECT_FALSE(read->text(QAccessible::Name).isEmpty()) << stop->metaObject()->className();
        EXPECT_NE(read->role(), QAccessible::Client) << stop->metaObject()->className();
    }
}

// What a screen reader says at each stop of the walk, a choice with the
// name of its group, is said at no other: each row's controls name the
// row's person.
void expectDistinctReadings(const std::vector<QWidget *> &walk)
{
    std::vector<QString> heard;
    for (QWidget *stop : walk) {
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(stop);
        ASSERT_TRUE(read);
        QString reading = read->text(QAccessible::Name);
        if (read->role() == QAccessible::RadioButton && read->parent())
            reading = read->parent()->text(QAccessible::Name) + QLatin1Char(' ') + reading;
        EXPECT_EQ(std::count(heard.begin(), heard.end(), reading), 0) << reading.toStdString();
        heard.push_back(reading);
    }
}

TEST_F(SharingKeyboard, ReturnFindsThePersonThenShares)
{
    const QString noteID = alice->newNote(QStringLiteral("Liste"), QStringLiteral("süt"));
    std::optional<QString> shared;
    QPointer<SharingSheet> dialog = openShareSheet(
        environment(*alice), ShareTarget::create(noteID), [&](std::optional<QString> id) { shared = id; }, &window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog && dialog->isActiveWindow(); }, 5000));
    auto *page = dialog->findChild<ShareNoteSheet *>();
    ASSERT_TRUE(test::waitForFocus(SharingTestAccess::emailField(page)));
    QTest::keyClicks(SharingTestAccess::emailField(page), QStringLiteral("bob@example.org"));
    test::pressKey(Qt::Key_Return);
    EXPECT_TRUE(page->isBusy());
    // Return while the lookup runs does nothing more.
    test::pressKey(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !page->isBusy(); }));
    ASSERT_TRUE(SharingTestAccess::found(page));
    EXPECT_EQ(server.count("POST", "/api/shares/lookup"), 1U);
    EXPECT_EQ(SharingTestAccess::primaryButton(page)->text(), QStringLiteral("Paylaş"));
    EXPECT_EQ(QApplication::focusWidget(), SharingTestAccess::primaryButton(page));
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
    QPointer<SharingSheet> dialog = openShareSheet(
        environment(*alice), ShareTarget::create(noteID),
        [&](std::optional<QString> id) {
            finished = true;
            shared = id;
        },
        &window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog && dialog->isActiveWindow(); }, 5000));
    auto *page = dialog->findChild<ShareNoteSheet *>();
    ASSERT_TRUE(test::waitForFocus(SharingTestAccess::emailField(page)));
    // Tab goes through the field, the roles and the buttons in reading order.
    const std::vector<QWidget *> walk = test::tabWalk();
    EXPECT_TRUE(test::inReadingOrder(walk));
    EXPECT_EQ(walk.back(), SharingTestAccess::primaryButton(page));
    ASSERT_TRUE(test::waitForFocus(SharingTestAccess::emailField(page)));
    QTest::keyClicks(SharingTestAccess::emailField(page), QStringLiteral("bob@example.org"));
    test::pressKey(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return dialog.isNull(); }));
    EXPECT_TRUE(finished);
    EXPECT_FALSE(shared);
    EXPECT_EQ(server.count("POST", "/api/shares/lookup"), 0U);
    EXPECT_TRUE(alice->vault->note(noteID));
}

TEST_F(SharingKeyboard, MembersSheetReturnIsTamamAndEscapeWhileAddingGoesBack)
{
    ShareMembersSheet *sheet = openMembersWithCarolToInvite();
    ASSERT_TRUE(sheet != nullptr && !HasFailure());

    // "Kişi ekle", then Escape: back to the list, the focus where it was.
    SharingTestAccess::addButton(sheet)->setFocus(Qt::TabFocusReason);
    test::pressKey(Qt::Key_Space);
    ASSERT_TRUE(SharingTestAccess::isAdding(sheet));
    ASSERT_TRUE(test::waitForFocus(SharingTestAccess::emailField(sheet->shareSheet())));
    test::pressKey(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !SharingTestAccess::isAdding(sheet); }));
    EXPECT_TRUE(membersDialog->isVisible());
    EXPECT_TRUE(test::waitForFocus(SharingTestAccess::addButton(sheet)));

    // Adding by keyboard: the address, Return to find, Return to add.
    test::pressKey(Qt::Key_Space);
    ASSERT_TRUE(SharingTestAccess::isAdding(sheet));
    ShareNoteSheet *adding = sheet->shareSheet();
    ASSERT_TRUE(test::waitForFocus(SharingTestAccess::emailField(adding)));
    QTest::keyClicks(SharingTestAccess::emailField(adding), QStringLiteral("carol@example.org"));
    test::pressKey(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !adding->isBusy(); }));
    EXPECT_EQ(QApplication::focusWidget(), SharingTestAccess::primaryButton(adding));
    EXPECT_EQ(SharingTestAccess::primaryButton(adding)->text(), QStringLiteral("Ekle"));
    test::pressKey(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !SharingTestAccess::isAdding(sheet); }));
    ASSERT_TRUE(alice->note(sharedID).members);
    EXPECT_EQ(alice->note(sharedID).members->size(), 3U);
    EXPECT_TRUE(membersDialog->isVisible());

    // Return on the list is "Tamam", wherever the focus is.
    ASSERT_TRUE(test::waitForFocus(SharingTestAccess::addButton(sheet)));
    test::pressKey(Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return membersDialog.isNull(); }));
}

// After a role change by the arrows and after a removal the keyboard is on
// a named control of the list, not where it fell while the rows were shut:
// the role just chosen, then the "… çıkar" of the row that took the removed
// member's place.
TEST_F(SharingKeyboard, MembersSheetKeepsTheFocusThroughARoleChangeAndARemoval)
{
    const QString id = sharedWithBob();
    auto carol = std::make_unique<Device>(server, network, "carol@example.org", test::testKey(3));
    carol->refresh();
    const ShareManager::Person person = alice->lookup(QStringLiteral("carol@example.org"));
    wait(alice->shares->enqueue([&]() { return alice->shares->addMember(id, person, ShareRole::write); }));
    alice->refresh();
    QPointer<SharingSheet> dialog = openMembersSheet(environment(*alice), id, &window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog && dialog->isActiveWindow(); }, 5000));
    auto *sheet = dialog->findChild<ShareMembersSheet *>();
    ASSERT_EQ(SharingTestAccess::memberCount(sheet), 3);
    const auto rowOf = [sheet](const QString &email) -> const ShareMembersSheet::Row * {
        for (const ShareMembersSheet::Row &row : SharingTestAccess::rows(sheet)) {
            if (row.email->text() == email)
                return &row;
        }
        return nullptr;
    };
    ASSERT_TRUE(rowOf(QStringLiteral("bob@example.org")));
    ASSERT_TRUE(rowOf(QStringLiteral("bob@example.org"))->picker);

    // Every stop of Tab is a named control, none a container of the list,
    // and none read as another one is (the two rows' codes and roles).
    ASSERT_TRUE(test::waitForFocus(SharingTestAccess::doneButton(sheet)));
    const std::vector<QWidget *> walk = test::tabWalk();
    EXPECT_GE(walk.size(), 6U) << "Tamam, Kişi ekle and the two rows' roles and removals";
    expectNamedStops(walk);
    expectDistinctReadings(walk);

    SharingTestAccess::writeButton(rowOf(QStringLiteral("bob@example.org"))->picker)->setFocus(Qt::TabFocusReason);
    test::pressKey(Qt::Key_Right);
    ASSERT_TRUE(test::waitUntil([&] { return !SharingTestAccess::isBusy(sheet); }));
    ASSERT_TRUE(test::waitUntil([&] {
        const auto &members = alice->note(id).members;
        return members && std::any_of(members->begin(), members->end(), [](const ShareManager::Member &m) {
            return m.email == QStringLiteral("bob@example.org") && m.role == ShareRole::read;
        });
    }));
    EXPECT_TRUE(test::waitForFocus(SharingTestAccess::readButton(rowOf(QStringLiteral("bob@example.org"))->picker)))
        << "on the chosen role";

    rowOf(QStringLiteral("bob@example.org"))->remove->setFocus(Qt::TabFocusReason);
    test::pressKey(Qt::Key_Space);
    ASSERT_TRUE(test::waitUntil([&] { return SharingTestAccess::confirmation(sheet) != nullptr; }));
    SharingTestAccess::confirmation(sheet)->buttons().front()->click();
    ASSERT_TRUE(test::waitUntil([&] { return SharingTestAccess::memberCount(sheet) == 2 && !SharingTestAccess::isBusy(sheet); }));
    ASSERT_TRUE(rowOf(QStringLiteral("carol@example.org")));
    EXPECT_TRUE(test::waitForFocus(rowOf(QStringLiteral("carol@example.org"))->remove))
        << "on the row that took the removed one's place";
}

// The members sheet's pane that invites a person, by Tab: every stop a
// named control of the pane, none a container.
TEST_F(SharingKeyboard, TheMembersSheetsInvitationPaneStopsOnlyAtNamedControls)
{
    ShareMembersSheet *sheet = openMembersWithCarolToInvite();
    ASSERT_TRUE(sheet != nullptr && !HasFailure());
    SharingTestAccess::addButton(sheet)->setFocus(Qt::TabFocusReason);
    test::pressKey(Qt::Key_Space);
    ASSERT_TRUE(SharingTestAccess::isAdding(sheet));
    ShareNoteSheet *adding = sheet->shareSheet();
    ASSERT_TRUE(test::waitForFocus(SharingTestAccess::emailField(adding)));
    const std::vector<QWidget *> asking = test::tabWalk();
    EXPECT_GE(asking.size(), 4U) << "the address, the role, Vazgeç and Devam et";
    expectNamedStops(asking);
    // Once the person is found: the safety code and "Ekle" too.
    SharingTestAccess::emailField(adding)->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(SharingTestAccess::emailField(adding), QStringLiteral("carol@example.org"));
    test::pressKey(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !adding->isBusy(); }));
    ASSERT_TRUE(SharingTestAccess::found(adding));
    const std::vector<QWidget *> found = test::tabWalk();
    EXPECT_GE(found.size(), 4U) << "Ekle, the role, the safety code's tick and Vazgeç";
    expectNamedStops(found);
    EXPECT_TRUE(std::all_of(found.begin(), found.end(), [&](QWidget *stop) { return adding->isAncestorOf(stop); }));
    test::pressKey(Qt::Key_Escape);
}

// An invitation's pane by Tab: the banner's buttons, the note's title and
// body, the header's actions, and nothing else: no stop without a name,
// none on a container.
TEST_F(SharingKeyboard, TheInvitationPaneStopsOnlyAtNamedControls)
{
    const QString id = sharedWithBob(ShareRole::write, false);
    // Gone before the devices whose share manager it uses.
    auto owned = std::make_unique<SharedNoteEditorView>(environment(*bob), id, [](const QString &) {}, [] {}, false, &window);
    SharedNoteEditorView *pane = owned.get();
    pane->resize(window.size());
    pane->show();
    ASSERT_TRUE(SharingTestAccess::banner(pane)->isVisible());
    SharingTestAccess::acceptButton(pane)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::waitForFocus(SharingTestAccess::acceptButton(pane)));
    const std::vector<QWidget *> walk = test::tabWalk();
    EXPECT_GE(walk.size(), 3U) << "Kabul et, Reddet and the note";
    expectNamedStops(walk);
    EXPECT_TRUE(std::all_of(walk.begin(), walk.end(), [&](QWidget *stop) { return pane->isAncestorOf(stop); }));
}

} // namespace
} // namespace pellum::sharing::viewtest
