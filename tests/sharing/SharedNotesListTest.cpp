// The shared-notes list on Bob's real share manager: grouping, captions,
// the empty state, the card texts and choosing a card.

#include "SharingViewTestSupport.h"
#include "sharing/SharedNotesList.h"
#include "sharing/SharingTestAccess.h"

#include <QListView>

#include <algorithm>
#include <array>

namespace pellum::sharing::viewtest {
namespace {

// The rows as text: "caption:…" in the shown capitals, "note:<title>".
QStringList shownRows(const SharedNotesList &list)
{
    // The rows are read from the model the view holds, in view order, so a test sees what the list
    // would draw. Any row that is not a caption is written as a note.
    QStringList rows;
    const QAbstractItemModel *model = SharingTestAccess::listView(list)->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex i = model->index(r, 0);
        const bool caption = i.data(SharedNotesModel::KindRole).toInt() == int(SharedListRow::Kind::caption);
        rows << (caption ? QStringLiteral("caption:") : QStringLiteral("note:")) + i.data(Qt::DisplayRole).toString();
    }
    return rows;
}

TEST_F(SharingViews, ListGroupsInvitationsBeforeNotes)
{
    // `accepted` drives the setup and `rows` is the whole expected list, top to bottom. For {
    // true, false, true } the second share stays an invitation and comes first under its caption,
    // then "NOTLAR" heads notes 3 and 1. Without an invitation no caption is expected at all.
    struct Case {
        const char *name;
        std::vector<bool> accepted; // one share per entry, in creation order
        QStringList rows;
    };
    const std::vector<Case> cases = {
        { "only invitations", { false, false },
            { QStringLiteral("caption:SENİNLE PAYLAŞILANLAR · 2 DAVET"), QStringLiteral("note:Not 2"),
                QStringLiteral("note:Not 1") } },
        { "one invitation", { false },
            { QStringLiteral("caption:SENİNLE PAYLAŞILANLAR · 1 DAVET"), QStringLiteral("note:Not 1") } },
        { "only accepted", { true, true }, { QStringLiteral("note:Not 2"), QStringLiteral("note:Not 1") } },
        { "both", { true, false, true },
            { QStringLiteral("caption:SENİNLE PAYLAŞILANLAR · 1 DAVET"), QStringLiteral("note:Not 2"),
                QStringLiteral("caption:NOTLAR"), QStringLiteral("note:Not 3"), QStringLiteral("note:Not 1") } },
    };
    // Each case takes two seeds, so the four cases use 10 to 17. The tag is read before the first
    // increment, so owner and member of a case share it: owner10 and member10, then owner12 and
    // member12. All cases run on one server, so the addresses must not repeat.
    std::uint8_t seed = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Two fresh accounts per case.
        const std::string tag = std::to_string(seed);
        Device owner(server, network, "owner" + tag + "@example.org", test::testKey(seed++));
        Device member(server, network, "member" + tag + "@example.org", test::testKey(seed++));
        owner.refresh();
        member.refresh();
        const ShareManager::Person person = owner.lookup(member.email);
        for (std::size_t i = 0; i < c.accepted.size(); ++i) {
            // Newest modification first: each note a minute later.
            owner.clock = owner.clock.addingSeconds(60);
            const QString id = owner.share(owner.newNote(QStringLiteral("Not %1").arg(i + 1), QStringLiteral("x")), person);
            // The member's own manager has to fetch the new share before it can accept it.
            member.refresh();
            if (c.accepted[i])
                member.accept(id);
        }
        // The list is built only after the shares are in place, so this covers the first fill;
        // ListFollowsPublishedChanges covers updates to a list that already exists.
        SharedNotesList list(environment(member));
        EXPECT_EQ(shownRows(list), c.rows);
        EXPECT_TRUE(SharingTestAccess::emptyText(list).isEmpty());
    }
}

TEST_F(SharingViews, ListEmptyStateShowsTheProblemOrTheHint)
{
    SharedNotesList list(environment(*bob));
    EXPECT_TRUE(shownRows(list).isEmpty());
    EXPECT_EQ(SharingTestAccess::emptyText(list),
        QStringLiteral("Henüz paylaşılan not yok. Bir notu paylaşmak için notun üstündeki paylaş düğmesine bas."));
    // The list itself is never shown here, so isVisible() would be false in any case. isHidden()
    // is true only if the view was hidden explicitly.
    EXPECT_TRUE(SharingTestAccess::listView(list)->isHidden());
    // A closed manager (lock, a vault without an account) names its problem.
    bob->shares->close();
    // No event loop runs between close() and this check, so the new text has to be there as soon
    // as close() returns.
    EXPECT_EQ(SharingTestAccess::emptyText(list), QStringLiteral("Paylaşmak için Pellum hesabı gerekir."));
}

TEST_F(SharingViews, ListFollowsPublishedChanges)
{
    // Built while Bob has no shares, the list can only get its rows from what his manager
    // publishes later.
    SharedNotesList list(environment(*bob));
    const QString id = sharedWithBob(ShareRole::read, false);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(shownRows(list),
        (QStringList { QStringLiteral("caption:SENİNLE PAYLAŞILANLAR · 1 DAVET"), QStringLiteral("note:Liste") }));
    bob->accept(id);
    EXPECT_EQ(shownRows(list), QStringList { QStringLiteral("note:Liste") });
    // lock() closes the manager and drops the vault; the rows must go with them, leaving no title
    // on screen.
    bob->lock();
    EXPECT_TRUE(shownRows(list).isEmpty());
    EXPECT_FALSE(SharingTestAccess::emptyText(list).isEmpty());
}

TEST_F(SharingViews, ClickingACardSelectsItsShare)
{
    const QString first = sharedWithBob(ShareRole::write, true, QStringLiteral("Bir"));
    // The later time puts "İki" in row 0 and "Bir" in row 1, the indexes used below.
    alice->clock = alice->clock.addingSeconds(60);
    const QString second = sharedWithBob(ShareRole::write, true, QStringLiteral("İki"));
    SharedNotesList list(environment(*bob));
    list.resize(320, 600);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QListView *view = SharingTestAccess::listView(list);
    const QModelIndex firstRow = view->model()->index(1, 0);
    ASSERT_EQ(firstRow.data(SharedNotesModel::IDRole).toString(), first);
    // visualRect() is in viewport coordinates and an item view takes its mouse events there, so
    // the click goes to the viewport and not to the view.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(firstRow).center());
    EXPECT_EQ(ui.selectedShareID(), first);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
    EXPECT_EQ(ui.selectedShareID(), second);
    // Two cards, each at least as tall as its three lines.
    EXPECT_GT(view->visualRect(firstRow).height(), 60);
}

TEST_F(SharingViews, TheKeyboardWalksTheCardsPastTheCaptions)
{
    const QString accepted = sharedWithBob(ShareRole::write, true, QStringLiteral("Bir"));
    alice->clock = alice->clock.addingSeconds(60);
    const QString invited = sharedWithBob(ShareRole::read, false, QStringLiteral("İki"));
    SharedNotesList list(environment(*bob));
    list.resize(320, 600);
    list.show();
    // Exposure is not enough here: a widget gets the keyboard focus only in an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    QListView *view = SharingTestAccess::listView(list);
    ASSERT_EQ(shownRows(list).size(), 4); // caption, invitation, caption, note
    const auto currentID = [view] { return view->currentIndex().data(SharedNotesModel::IDRole).toString(); };
    // Taking the focus, the list makes its first card current; Down goes
    // from card to card, the captions are never current.
    view->setFocus();
    EXPECT_EQ(currentID(), invited);
    // From the invitation in row 1, Down has to skip the caption in row 2 and land on the note in
    // row 3.
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(currentID(), accepted);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(ui.selectedShareID(), accepted);
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(currentID(), invited);
    // Only the caption in row 0 lies above the first card, so Up must leave the current card as it
    // is.
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(currentID(), invited);
    // Key_Enter is the keypad's key, separate from Key_Return, and has to choose a card too.
    QTest::keyClick(view, Qt::Key_Enter);
    EXPECT_EQ(ui.selectedShareID(), invited);
    // Choosing a card must not take the focus from the list, or the arrows would stop working
    // after the first choice.
    EXPECT_EQ(QApplication::focusWidget(), view);
}

TEST(SharedCardTexts, ShowWhatTheNoteHolds)
{
    auto member = [](const char *email) {
        ShareManager::Member m;
        m.email = QString::fromLatin1(email);
        return m;
    };
    ShareManager::SharedNote base;
    base.id = QStringLiteral("s1");
    base.title = QStringLiteral("Plan");
    // The preview drops the heading and list marks and joins the lines with a space, giving "Yarın
    // süt".
    base.body = QStringLiteral("# Yarın\n- süt");
    base.ownerEmail = QStringLiteral("alice@example.org");
    base.role = ShareRole::write;
    base.status = ShareStatus::accepted;
    base.modifiedAt = test::at("2024-06-01T09:30:00Z");
    struct Case {
        const char *name;
        std::function<void(ShareManager::SharedNote &)> change;
        std::array<const char *, 5> shown; // title, date, preview, first pill, second pill
    };
    const std::vector<Case> cases = {
        { "writer", [](auto &) {},
            std::array<const char *, 5> { "Plan", "09:30", "Yarın süt", "alice@example.org", "Düzenleyebilir" } },
        { "reader", [](auto &n) { n.role = ShareRole::read; },
            std::array<const char *, 5> { "Plan", "09:30", "Yarın süt", "alice@example.org", "Okuyabilir" } },
        { "owner with two others",
            [&](auto &n) {
                n.role = ShareRole::owner;
                // The list counts the owner as well, so three members read as "2 kişiyle". None of
                // them has the owner's address, so the count cannot rest on matching it. The next
                // case has no list and must give 0, not -1.
                n.members = std::vector { member("a@x.org"), member("b@x.org"), member("c@x.org") };
            },
            std::array<const char *, 5> { "Plan", "09:30", "Yarın süt", "2 kişiyle", "Sahip" } },
        { "owner without a member list", [](auto &n) { n.role = ShareRole::owner; },
            std::array<const char *, 5> { "Plan", "09:30", "Yarın süt", "0 kişiyle", "Sahip" } },
        { "empty title and body",
            [](auto &n) {
                n.title.clear();
                // The body is not an empty string, but nothing readable is left once the fence
                // marks are gone, so the placeholder is due.
                n.body = QStringLiteral("```\n```");
            },
            std::array<const char *, 5> { "Adsız not", "09:30", "Metin yok", "alice@example.org", "Düzenleyebilir" } },
        { "broken", [](auto &n) { n.broken = true; },
            std::array<const char *, 5> { "Açılamayan not", "09:30", "Bu paylaşılan not açılamadı.", "alice@example.org", "Düzenleyebilir" } },
        { "markup shown as it is",
            [](auto &n) {
                // Unlike the body, the title and the address keep their marks and tags character
                // for character.
                n.title = QStringLiteral("<b>kalın</b> & **yıldız**");
                n.ownerEmail = QStringLiteral("<i>x</i>@example.org");
            },
            std::array<const char *, 5> { "<b>kalın</b> & **yıldız**", "09:30", "Yarın süt", "<i>x</i>@example.org", "Düzenleyebilir" } },
    };
    DateContext dates;
    // A fixed zone and a fixed "now" on the note's own day make the date read "09:30" on any
    // machine.
    dates.zone = QTimeZone::utc();
    dates.now = [] { return test::at("2024-06-01T12:00:00Z"); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes a copy, so no change carries over to the next case.
        ShareManager::SharedNote n = base;
        c.change(n);
        const SharedCardTexts t = sharedCardTexts(n, dates);
        EXPECT_EQ(t.title, QString::fromUtf8(c.shown[0]));
        EXPECT_EQ(t.date, QString::fromUtf8(c.shown[1]));
        EXPECT_EQ(t.preview, QString::fromUtf8(c.shown[2]));
        EXPECT_EQ(t.ownerPill, QString::fromUtf8(c.shown[3]));
        EXPECT_EQ(t.rolePill, QString::fromUtf8(c.shown[4]));
    }
}

TEST_F(SharingViews, ARefusedShareIsToldAboveTheList)
{
    // Bob's share goes back to a key version older than the one he holds.
    const QString noteID = alice->newNote(QStringLiteral("Liste"), QStringLiteral("süt"));
    const QString id = alice->share(noteID, alice->lookup(QStringLiteral("bob@example.org")));
    Device carol(server, network, "carol@example.org", test::testKey(3));
    carol.refresh();
    const ShareManager::Person person = alice->lookup(carol.email);
    wait(alice->shares->enqueue([&]() { return alice->shares->addMember(id, person, ShareRole::write); }));
    // Carol is added only to be removed again; both changes must be finished, in this order,
    // before Bob refreshes and takes up the newer key version.
    wait(alice->shares->enqueue([&]() { return alice->shares->removeMember(id, carol.userId); }));
    bob->refresh();
    SharedNotesList list(environment(*bob));
    EXPECT_TRUE(SharingTestAccess::refusedText(list).isEmpty());
    server.rollBackShare(id.toStdString());
    // The refresh fails as a whole, yet the list must still learn which share was refused.
    EXPECT_ANY_THROW(bob->refresh());
    // The notice names the share; its card is marked.
    EXPECT_EQ(SharingTestAccess::refusedText(list),
        QStringLiteral("\"Liste\" güncellenemedi: Sunucudan beklenmeyen bir yanıt geldi."));
    // Bob never accepted, so the rows are the invitation caption and the card; the refusal must
    // not remove the card.
    EXPECT_EQ(shownRows(list).size(), 2);
    const std::vector<SharedListRow> &rows = list.rowsModel()->rows();
    const auto card = std::find_if(rows.begin(), rows.end(), [&](const SharedListRow &r) { return r.id == id; });
    ASSERT_NE(card, rows.end());
    EXPECT_EQ(card->card.mark, QStringLiteral("Güncellenemedi"));
    // The model's rows follow rows() one to one, so the position found there serves as the index.
    // A screen reader hears the mark after the title.
    EXPECT_EQ(SharingTestAccess::listView(list)->model()->index(int(card - rows.begin()), 0).data(Qt::AccessibleTextRole),
        QStringLiteral("Liste, Güncellenemedi"));
}

} // namespace
} // namespace pellum::sharing::viewtest
