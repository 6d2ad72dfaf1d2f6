// The shared row of the sidebar, the window after sharing and the note a
// shared note's pane opens, on the application model's own share manager
// against the loopback server; Bob shares from a device of his own.

#include "app/model/AppModelTestSupport.h"

#include "app/model/UIState.h"
#include "app/ui/StyledButton.h"
#include "mainwindow/DetailColumn.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/Sidebar.h"
#include "mainwindow/SidebarWidgets.h"
#include "notes/NoteEditorView.h"
#include "notes/NoteTitleField.h"
#include "sharing/ShareManager.h"
#include "sharing/ShareNoteSheet.h"
#include "sharing/SharedNoteEditorView.h"
#include "sharing/SharingDevice.h"
#include "support/KeyboardChecks.h"
#include "support/TestAccess.h"
#include "vault/VaultTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace pellum;
using namespace pellum::test;

namespace sidebarsharing {
namespace {

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Another account on a device of its own, signed in and refreshed, on the
// system's time.
struct Peer : SharingDevice {
    Peer(TestServer &server, QNetworkAccessManager &network, const std::string &mail)
        : SharingDevice(server, network, mail, testKey(7), { .systemTime = true })
    {
        refresh();
    }
};

class SharedScope : public AppModelFixture {
protected:
    UIState ui { &clock };

    SharedScope()
    {
        customize = [](AppModel::Environment &env) { env.features.shares = sharing::shareManagerFactory(); };
    }

    sharing::ShareManager *shares() { return dynamic_cast<sharing::ShareManager *>(model->shares()); }

    static const ScopeRowButton *sharedRow(const Sidebar &bar)
    {
        for (const ScopeRowButton *b : TestAccess::scopeRowButtons(bar)) {
            if (b->row().scope == NoteScope::shared())
                return b;
        }
        return nullptr;
    }
};

TEST_F(SharedScope, TheSidebarRowFollowsTheShareManager)
{
    startAccountVault();
    Sidebar bar(*model, ui);
    bar.resize(260, 700);
    bar.show();
    Peer bob(server, network, "bob@example.org");
    ASSERT_TRUE(shares());
    awaitTask(shares()->refresh());
    settle();
    // Sharing is ready: the row stands with nothing in it.
    const ScopeRowButton *row = sharedRow(bar);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->row().count, 0);
    EXPECT_EQ(row->row().badge, 0);

    // An invitation arrives: the pending badge.
    const QString noteID = bob.vault->createNote(QStringLiteral("Liste"), QStringLiteral("süt")).id;
    const sharing::ShareManager::Person ada = awaitTask(bob.shares->lookup(QStringLiteral("ada@example.org")));
    const QString id = wait(bob.shares->enqueue(
        [&]() { return bob.shares->createShare(noteID, ada, sharing::ShareRole::write); }));
    awaitTask(shares()->refresh());
    settle();
    ASSERT_TRUE(sharedRow(bar));
    EXPECT_EQ(sharedRow(bar)->row().badge, 1);
    EXPECT_EQ(sharedRow(bar)->row().count, 0);

    // Accepted: counted, no longer pending.
    wait(shares()->enqueue([&]() { return shares()->accept(id); }));
    settle();
    EXPECT_EQ(sharedRow(bar)->row().badge, 0);
    EXPECT_EQ(sharedRow(bar)->row().count, 1);

    // Ended by its owner: gone from the count.
    wait(bob.shares->endShare(id));
    awaitTask(shares()->refresh());
    settle();
    ASSERT_TRUE(sharedRow(bar));
    EXPECT_EQ(sharedRow(bar)->row().count, 0);
    EXPECT_EQ(sharedRow(bar)->row().badge, 0);
}

TEST_F(SharedScope, AfterSharingTheWindowShowsTheNewShare)
{
    startAccountVault();
    Peer bob(server, network, "bob@example.org");
    ASSERT_TRUE(shares());
    awaitTask(shares()->refresh());
    const Note note = model->vault()->createNote(QStringLiteral("Liste"), QStringLiteral("süt"));
    model->vault()->createNote(QStringLiteral("Başka"), QStringLiteral("not"));
    MainWindowView window(*model, ui);
    window.resize(1200, 800);
    window.show();
    settle();
    ui.setSelectedNoteID(note.id);
    settle();
    auto *editor = qobject_cast<NoteEditorView *>(TestAccess::view(TestAccess::detailColumn(window)));
    ASSERT_TRUE(editor);
    editor->editor().shareWithPerson();
    settle();
    auto *page = window.findChild<sharing::ShareNoteSheet *>();
    ASSERT_TRUE(page);
    TestAccess::emailField(page)->setText(QStringLiteral("bob@example.org"));
    TestAccess::primaryButton(page)->click();
    ASSERT_TRUE(waitUntil([&] { return TestAccess::found(page).has_value(); }));
    TestAccess::primaryButton(page)->click();
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return ui.selectedShareID().has_value();
    }));
    settle();
    ASSERT_EQ(shares()->notes().size(), 1U);
    EXPECT_EQ(ui.selectedShareID(), shares()->notes().front().id);
    EXPECT_EQ(ui.scope(), NoteScope::shared());
    EXPECT_FALSE(ui.selectedNoteID());
    EXPECT_FALSE(model->vault()->note(note.id));
}

// The pane hands over to a note of the vault (the share ended by its
// owner, a copy made by a member): the note opens, and the keyboard that
// pressed the pane's button goes on in the note's title, not on the first
// control of the list that replaced the shared one.
struct PaneHandOver {
    const char *name;
    bool owner; // the account's own share, ended; else Bob's, copied
};

class NoteThePaneOpens : public SharedScope, public ::testing::WithParamInterface<PaneHandOver> { };

TEST_P(NoteThePaneOpens, TakesTheKeyboardInItsTitle)
{
    const bool owner = GetParam().owner;
    startAccountVault();
    Peer bob(server, network, "bob@example.org");
    ASSERT_TRUE(shares());
    awaitTask(shares()->refresh());
    QString id;
    if (owner) {
        const Note note = model->vault()->createNote(QStringLiteral("Liste"), QStringLiteral("süt"));
        const sharing::ShareManager::Person person = awaitTask(shares()->lookup(QStringLiteral("bob@example.org")));
        id = wait(shares()->enqueue([&]() { return shares()->createShare(note.id, person, sharing::ShareRole::write); }));
    } else {
        const QString noteID = bob.vault->createNote(QStringLiteral("Liste"), QStringLiteral("süt")).id;
        const sharing::ShareManager::Person ada = awaitTask(bob.shares->lookup(QStringLiteral("ada@example.org")));
        id = wait(bob.shares->enqueue([&]() { return bob.shares->createShare(noteID, ada, sharing::ShareRole::read); }));
        awaitTask(shares()->refresh());
        wait(shares()->enqueue([&]() { return shares()->accept(id); }));
    }
    installAppKeyboard();
    MainWindowView window(*model, ui);
    window.resize(1200, 800);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ui.setScope(NoteScope::shared());
    ui.setSelectedShareID(id);
    settle();
    auto *pane = qobject_cast<sharing::SharedNoteEditorView *>(TestAccess::view(TestAccess::detailColumn(window)));
    ASSERT_TRUE(pane);

    QAbstractButton *button = owner ? TestAccess::endButton(pane) : TestAccess::copyButton(pane);
    ASSERT_TRUE(button->isVisible());
    button->setFocus(Qt::TabFocusReason);
    pressKey(Qt::Key_Space);
    if (owner) {
        ASSERT_TRUE(waitUntil([&] { return TestAccess::confirmation(pane) != nullptr; }));
        TestAccess::confirmation(pane)->buttons().front()->click();
    }
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return ui.scope() == NoteScope::all() && ui.selectedNoteID().has_value();
    }));
    settle();
    auto *editor = qobject_cast<NoteEditorView *>(TestAccess::view(TestAccess::detailColumn(window)));
    ASSERT_TRUE(editor);
    const auto focusName = [] {
        QWidget *f = QApplication::focusWidget();
        return f ? f->metaObject()->className() + std::string(" ") + f->accessibleName().toStdString()
                 : std::string("none");
    };
    EXPECT_TRUE(waitForFocus(TestAccess::titleField(editor))) << focusName();
    // And it stays there once the change's events are done.
    settle();
    EXPECT_EQ(QApplication::focusWidget(), TestAccess::titleField(editor)) << focusName();
}

INSTANTIATE_TEST_SUITE_P(SharedScope, NoteThePaneOpens,
    ::testing::Values(PaneHandOver { "ending", true }, PaneHandOver { "copying", false }),
    [](const ::testing::TestParamInfo<PaneHandOver> &param) { return std::string(param.param.name); });

} // namespace
} // namespace sidebarsharing
