// The shared row of the sidebar, the window after sharing and the note a
// shared note's pane opens, on the application model's own share manager
// against the loopback server; Bob shares from a device of his own.

#include "app/model/AppModelTestSupport.h"

#include "app/model/UIState.h"
#include "app/shell/Scenes.h"
#include "app/ui/AppLook.h"
#include "app/ui/AppTheme.h"
#include "app/ui/StyledButton.h"
#include "mainwindow/DetailColumn.h"
#include "mainwindow/MainWindowTestAccess.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/Sidebar.h"
#include "mainwindow/SidebarWidgets.h"
#include "notes/NoteEditorView.h"
#include "notes/NoteTitleField.h"
#include "notes/NotesTestAccess.h"
#include "platform/UserDefaults.h"
#include "sharing/ShareManager.h"
#include "sharing/ShareNoteSheet.h"
#include "sharing/SharedNoteEditorView.h"
#include "sharing/SharingDevice.h"
#include "sharing/SharingTestAccess.h"
#include "support/KeyboardChecks.h"
#include "vault/VaultTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QSplitter>
#include <QTest>

using namespace pellum;
using namespace pellum::test;

namespace sidebarsharing {
namespace {

// Deferred deletions are sent by hand because processEvents() alone does not deliver them; without
// this a widget released with deleteLater() could still be found by the checks. It is a single
// pass: a deletion asked for while the other events run waits for the next call.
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

// Each test calls startAccountVault() before it touches shares(), and then drives the sidebar or
// window through ui, the same state object that its checks read back.
class SharedScope : public AppModelFixture {
protected:
    UIState ui { &clock };

    // The factory goes into the environment from the constructor, so it is in place before a test
    // body calls startAccountVault().
    SharedScope()
    {
        customize = [](AppModel::Environment &env) { env.features.shares = sharing::shareManagerFactory(); };
    }

    // Null when the model has no share manager or one of another type, which is why the tests
    // assert it before the first use.
    sharing::ShareManager *shares() { return dynamic_cast<sharing::ShareManager *>(model->shares()); }

    // Finds the row by its scope, not its position, and returns null when the sidebar has none.
    // The tests look it up again after a change instead of keeping the pointer, so they do not
    // depend on the button surviving an update.
    static const ScopeRowButton *sharedRow(const Sidebar &bar)
    {
        for (const ScopeRowButton *b : MainWindowTestAccess::scopeRowButtons(bar)) {
            if (b->row().scope == NoteScope::shared())
                return b;
        }
        return nullptr;
    }
};

// Follows one share through its life, with count and badge going from 0 and 0 to 0 and 1 when
// invited, 1 and 0 when accepted, and back to 0 and 0 when ended.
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
    // The lambda takes noteID and ada by reference, which holds because wait() blocks until the
    // queued work is done. The id it returns names the share on both sides: Ada accepts with it
    // and Bob ends with it.
    const QString id = wait(bob.shares->enqueue(
        [&]() { return bob.shares->createShare(noteID, ada, sharing::ShareRole::write); }));
    // Bob's change lies on the server until this account refreshes, so the refresh must come
    // before the row is checked.
    awaitTask(shares()->refresh());
    settle();
    ASSERT_TRUE(sharedRow(bar));
    EXPECT_EQ(sharedRow(bar)->row().badge, 1);
    EXPECT_EQ(sharedRow(bar)->row().count, 0);

    // Accepted: counted, no longer pending.
    wait(shares()->enqueue([&]() { return shares()->accept(id); }));
    // There is no refresh here: accepting is this account's own change, and the row has to follow
    // it from the manager's news alone.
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

// Goes the whole way through the interface: select the note, open the sheet from its editor, look
// the person up, share, and then see where the window has gone.
TEST_F(SharedScope, AfterSharingTheWindowShowsTheNewShare)
{
    startAccountVault();
    // Bob does nothing more in this test, but his account must exist for the sheet's lookup to
    // find his address.
    Peer bob(server, network, "bob@example.org");
    ASSERT_TRUE(shares());
    awaitTask(shares()->refresh());
    const Note note = model->vault()->createNote(QStringLiteral("Liste"), QStringLiteral("süt"));
    // With a second note left in the vault, the empty note selection checked at the end cannot
    // come merely from the list having run out of notes.
    model->vault()->createNote(QStringLiteral("Başka"), QStringLiteral("not"));
    MainWindowView window(*model, ui);
    window.resize(1200, 800);
    window.show();
    settle();
    ui.setSelectedNoteID(note.id);
    settle();
    auto *editor = qobject_cast<NoteEditorView *>(MainWindowTestAccess::view(MainWindowTestAccess::detailColumn(window)));
    ASSERT_TRUE(editor);
    editor->editor().shareWithPerson();
    settle();
    auto *page = window.findChild<sharing::ShareNoteSheet *>();
    ASSERT_TRUE(page);
    SharingTestAccess::emailField(page)->setText(QStringLiteral("bob@example.org"));
    SharingTestAccess::primaryButton(page)->click();
    // The primary button has two jobs in turn: the first click looks the address up, the second
    // shares. The second click therefore has to wait until a person has been found.
    ASSERT_TRUE(waitUntil([&] { return SharingTestAccess::found(page).has_value(); }));
    SharingTestAccess::primaryButton(page)->click();
    // Settling inside the condition lets the sheet's deferred deletions and the window's updates
    // run between one look and the next.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return ui.selectedShareID().has_value();
    }));
    settle();
    // Asserted rather than expected, because front() on an empty list is undefined.
    ASSERT_EQ(shares()->notes().size(), 1U);
    EXPECT_EQ(ui.selectedShareID(), shares()->notes().front().id);
    EXPECT_EQ(ui.scope(), NoteScope::shared());
    EXPECT_FALSE(ui.selectedNoteID());
    // Sharing takes the note out of the vault, so its old id finds nothing there and the selection
    // has to move to the share's id.
    EXPECT_FALSE(model->vault()->note(note.id));
}

TEST_F(SharedScope, AnInvitationsButtonsStayInsideTheWindowAtEveryColumnWidth)
{
    // Invitations in the main window on a laptop's screen: a long inviter's
    // address with a long title, and a short pair. The detail column at
    // every width the splitter allows (the sidebar and the list from their
    // narrowest to their widest) and alone in focus mode: the banner's
    // buttons stand whole inside the banner, the banner and the pane inside
    // the window.
    // In the program's own fonts and look.
    static platform::InMemoryUserDefaults themeDefaults;
    // Static, so the theme is built once and lives on for later tests in the same process. The
    // defaults are declared before it and are therefore destroyed after it.
    static std::unique_ptr<AppTheme> theme = startInterface(themeDefaults, false);
    startAccountVault();
    ASSERT_TRUE(shares());
    struct Invitation {
        const char *inviter;
        QString title;
    };
    const Invitation invitations[] = {
        { "ayse.kocabiyik-yildirimoglu.muhasebe@karadeniz-teknik-danismanlik.com.tr",
            QStringLiteral("Mahalle dayanışma derneğinin yıllık genel kurul toplantısı için hazırlık listesi ve görev "
                           "dağılımı (gözden geçirilmiş ikinci taslak)") },
        { "bo@ex.org", QStringLiteral("Liste") },
    };
    std::vector<QString> ids;
    // The devices stay alive until the test ends. Holding them by pointer keeps each Peer at its
    // address when the vector grows.
    std::vector<std::unique_ptr<Peer>> peers;
    for (const Invitation &invitation : invitations) {
        peers.push_back(std::make_unique<Peer>(server, network, invitation.inviter));
        Peer &peer = *peers.back();
        const QString noteID = peer.vault->createNote(invitation.title, QStringLiteral("süt")).id;
        const sharing::ShareManager::Person ada = awaitTask(peer.shares->lookup(QStringLiteral("ada@example.org")));
        ids.push_back(
            wait(peer.shares->enqueue([&]() { return peer.shares->createShare(noteID, ada, sharing::ShareRole::write); })));
    }
    awaitTask(shares()->refresh());
    // Both invitations must still be pending, since the accept and decline buttons measured below
    // belong to an unanswered one.
    ASSERT_EQ(shares()->pendingCount(), 2);

    Scenes scenes(*model, ui);
    MainWindow &window = *scenes.openMainWindow();
    window.resize(MainWindow::kDefaultSize);
    settle();
    ui.setScope(NoteScope::shared());
    auto *view = window.findChild<MainWindowView *>();
    ASSERT_TRUE(view);
    QSplitter *splitter = MainWindowTestAccess::splitter(*view);
    // A failed ASSERT inside the lambda leaves only the lambda, so the remaining widths are still
    // tried; the text in where tells which one failed. The pane is fetched anew each time, as the
    // column may have put up another view.
    const auto check = [&](const std::string &where) {
        settle();
        auto *pane = qobject_cast<sharing::SharedNoteEditorView *>(MainWindowTestAccess::view(MainWindowTestAccess::detailColumn(*view)));
        ASSERT_TRUE(pane) << where;
        const QRect inWindow(QPoint(0, 0), window.size());
        const QWidget *banner = SharingTestAccess::banner(pane);
        ASSERT_TRUE(banner->isVisible()) << where;
        const QRect bannerRect(banner->mapTo(&window, QPoint(0, 0)), banner->size());
        const QRect paneRect(pane->mapTo(&window, QPoint(0, 0)), pane->size());
        EXPECT_TRUE(inWindow.contains(paneRect)) << where << ": pane to " << paneRect.right() << " of "
                                                 << window.width();
        EXPECT_TRUE(inWindow.contains(bannerRect)) << where << ": banner to " << bannerRect.right();
        const QWidget *buttons[] = { SharingTestAccess::acceptButton(pane), SharingTestAccess::declineButton(pane) };
        for (const QWidget *button : buttons) {
            const QRect r(button->mapTo(&window, QPoint(0, 0)), button->size());
            // The buttons must also keep 16 pixels from the banner's sides: in a banner from 500
            // to 1099 they may reach from 516 to 1083.
            EXPECT_TRUE(bannerRect.adjusted(16, 0, -16, 0).contains(r))
                << where << ": " << button->accessibleName().toStdString() << " to " << r.right() << " in a banner to "
                << bannerRect.right();
            // A button squeezed by the layout would still lie inside the banner, so its width is
            // compared with what its label asks for.
            EXPECT_GE(button->width(), button->sizeHint().width()) << where;
        }
    };
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ui.setSelectedShareID(ids[i]);
        check(std::string(invitations[i].inviter) + " as it opens");
        for (const int sidebar : { 220, 248, 320 }) {
            for (int list = 280; list <= 460; list += 20) {
                // Ten list widths for each of three sidebar widths. The detail column gets the
                // rest: of 1200 pixels, 700 at 220+280 and 420 at 320+460. The splitter itself
                // evens out the handles, which are not subtracted here.
                splitter->setSizes({ sidebar, list, view->width() - sidebar - list });
                check(std::string(invitations[i].inviter) + " at " + std::to_string(sidebar) + "+"
                    + std::to_string(list));
            }
        }
        ui.setFocusMode(true);
        check(std::string(invitations[i].inviter) + " in focus mode");
        // Focus mode is left again so that the next invitation's widths are tried with all the
        // columns showing.
        ui.setFocusMode(false);
        settle();
    }
}

// The pane hands over to a note of the vault (the share ended by its
// owner, a copy made by a member): the note opens, and the keyboard that
// pressed the pane's button goes on in the note's title, not on the first
// control of the list that replaced the shared one.
struct PaneHandOver {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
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
        // Accepted first, so that the pane shows a member's note with its copy button and not an
        // invitation.
        wait(shares()->enqueue([&]() { return shares()->accept(id); }));
    }
    installAppKeyboard();
    MainWindowView window(*model, ui);
    window.resize(1200, 800);
    window.show();
    window.activateWindow();
    // Qt reports a focus widget only while the application has an active window, so the focus
    // checks below would mean nothing without this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ui.setScope(NoteScope::shared());
    ui.setSelectedShareID(id);
    settle();
    auto *pane = qobject_cast<sharing::SharedNoteEditorView *>(MainWindowTestAccess::view(MainWindowTestAccess::detailColumn(window)));
    ASSERT_TRUE(pane);

    QAbstractButton *button = owner ? SharingTestAccess::endButton(pane) : SharingTestAccess::copyButton(pane);
    ASSERT_TRUE(button->isVisible());
    // The button gets the focus and is pressed from the keyboard, because the test is about where
    // the focus goes when the pane holding it is replaced.
    button->setFocus(Qt::TabFocusReason);
    pressKey(Qt::Key_Space);
    if (owner) {
        ASSERT_TRUE(waitUntil([&] { return SharingTestAccess::confirmation(pane) != nullptr; }));
        // Ending asks for confirmation, copying does not. From here on pane and button may be gone
        // and must not be used.
        SharingTestAccess::confirmation(pane)->buttons().front()->click();
    }
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return ui.scope() == NoteScope::all() && ui.selectedNoteID().has_value();
    }));
    settle();
    auto *editor = qobject_cast<NoteEditorView *>(MainWindowTestAccess::view(MainWindowTestAccess::detailColumn(window)));
    ASSERT_TRUE(editor);
    // Names the focused widget for the failure messages; "none" stands for no focus at all.
    const auto focusName = [] {
        QWidget *f = QApplication::focusWidget();
        return f ? f->metaObject()->className() + std::string(" ") + f->accessibleName().toStdString()
                 : std::string("none");
    };
    EXPECT_TRUE(waitForFocus(NotesTestAccess::titleField(editor))) << focusName();
    // And it stays there once the change's events are done.
    settle();
    EXPECT_EQ(QApplication::focusWidget(), NotesTestAccess::titleField(editor)) << focusName();
}

INSTANTIATE_TEST_SUITE_P(SharedScope, NoteThePaneOpens,
    ::testing::Values(PaneHandOver { "ending", true }, PaneHandOver { "copying", false }),
    [](const ::testing::TestParamInfo<PaneHandOver> &param) { return std::string(param.param.name); });

} // namespace
} // namespace sidebarsharing
