/*
 * Drives the password list, its header and the selection toolbar through clicks and keys, then
 * reads the outcome from the model, the list state, the UI state and the vault. The list body and
 * the toolbar are built on the same PasswordListState, so search, expansion and selection set
 * there reach the widgets without further calls. The vault has to be opened before entries are
 * added; a list built earlier starts out locked and empty. Gated actions are checked in two steps:
 * first the request with its reason, then the effect once the request is run.
 */
#include "PasswordViewTestSupport.h"

#include "app/ui/AppUITestAccess.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/StyledButton.h"
#include "passwords/PasswordListBody.h"
#include "passwords/PasswordListHeader.h"
#include "passwords/PasswordListState.h"
#include "passwords/PasswordRow.h"
#include "passwords/PasswordSelectionActions.h"
#include "passwords/PasswordsTestAccess.h"
#include "platform/ThreadPools.h"
#include "support/AsyncTest.h"
#include "support/PoolThreads.h"

#include <QAccessible>
#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace pellum::test {
namespace {

// The list is built on request by makeList(), not in a set-up step, so a test decides what the
// vault and the list state hold when the list first appears.
class PasswordListTest : public PasswordViewTest {
protected:
    // Size and show() matter: clickRow() needs rows that are laid out, and the scrolling test
    // needs more rows than 600 pixels can hold.
    void makeList()
    {
        body = std::make_unique<PasswordListBody>(host, ui, state);
        body->resize(360, 600);
        body->show();
    }
    // Headers read "g:" plus the group's key, entries "e:" plus their id, so one list of strings
    // shows kind, identity and order.
    QStringList rowIDs() const
    {
        QStringList ids;
        for (const auto &row : PasswordsTestAccess::rows(body->model()))
            ids.append(row.id());
        return ids;
    }
    // Clicks the row at its middle, or at x within it.
    void clickRow(int row, std::optional<int> x = std::nullopt)
    {
        PasswordListView *view = body->listView();
        const QRect r = view->visualRect(body->model()->index(row));
        // rowOf() gives -1 for an id without a row, and such an index has no valid rectangle. The
        // assertion leaves this helper before a click lands somewhere else; the calling test
        // itself runs on.
        ASSERT_TRUE(r.isValid());
        // x counts from the row's left edge. On a group header in selection mode, 20 falls on the
        // mark and kMarkWidth + 30 on the part that folds the group. The row has to be scrolled
        // into view, as the click goes to a viewport position.
        const QPoint at(r.left() + x.value_or(r.width() / 2), r.center().y());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    }
    // Gives -1 when the id has no row, which is how a test checks that an entry has left the list.
    int rowOf(const QString &id) const { return int(rowIDs().indexOf(id)); }
    // The rows the list should show now, built from the vault without the
    // list's index.
    std::vector<PasswordGroups::Row> rowsBuiltAfresh() const
    {
        std::vector<PasswordGroups::Row> rows;
        // Groups apply only in the site layout without search text, and a search of blanks counts
        // as none. Any real search gives flat rows, whatever layout is stored.
        if (body->bySite() && !hasSearchText(state.search()))
            return PasswordGroups::rows(PasswordGroups::build(vault->activePasswords()), state.expansion());
        // Flat rows belong to no header, hence nested is false; the equality check would notice a
        // difference.
        for (const PasswordEntry &e : UIState::passwords(*vault, state.search()))
            rows.push_back(PasswordGroups::Row::entryRow(e, false));
        return rows;
    }
    // Shared by two tests that differ only in how many threads the pools have.
    void keyManyNewEntriesOnThePool();

    // Declared before body, so it is destroyed after it: the list is built on this state and must
    // not outlive it.
    PasswordListState state;
    std::unique_ptr<PasswordListBody> body;
};

TEST_F(PasswordListTest, RowTextsOfBlankTitlesHostsAndMarks)
{
    // The fields up to review describe the entry; the rest is what its row should say.
    struct Case {
        const char *name;
        QString title, url, username, otpauth;
        bool review;
        QString shownTitle, initial, subtitle;
        bool codeMark;
    };
    const std::vector<Case> cases = {
        { "no title, no address", {}, {}, {}, {}, false, QStringLiteral("Adsız"), QStringLiteral("A"), {}, false },
        { "host stands in on both lines", {}, QStringLiteral("https://WWW.Example.COM/x"), {}, {}, false,
            QStringLiteral("example.com"), QStringLiteral("E"), QStringLiteral("example.com"), false },
        { "Turkish dotted capital", QStringLiteral("iş bankası"), {}, QStringLiteral("ayşe"), {}, true,
            QStringLiteral("iş bankası"), QStringLiteral("İ"), QStringLiteral("ayşe"), false },
        { "spaces are shown as they are", QStringLiteral(" boşluk"), QStringLiteral("a.com"), QStringLiteral("  "),
            QStringLiteral(" "), false, QStringLiteral(" boşluk"), QStringLiteral(" "), QStringLiteral("  "), true },
        { "right-to-left title", QStringLiteral("שלום"), {}, {}, {}, false, QStringLiteral("שלום"),
            QStringLiteral("ש"), {}, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No vault or list is needed, since the row texts are derived from the entry alone.
        PasswordEntry e;
        e.payload.title = c.title;
        e.payload.url = c.url;
        e.payload.username = c.username;
        e.payload.otpauth = c.otpauth;
        e.payload.needsReview = c.review;
        const PasswordRowTexts t = PasswordRowTexts::of(e);
        EXPECT_EQ(t.title, c.shownTitle);
        EXPECT_EQ(t.initial, c.initial);
        EXPECT_EQ(t.subtitle, c.subtitle);
        EXPECT_EQ(t.badge, c.review);
        EXPECT_EQ(t.codeMark, c.codeMark);
    }
}

TEST_F(PasswordListTest, ARowMeasuresOnlyWhatItsWidthCanShow)
{
    // One character outside the basic plane, so it takes two UTF-16 units in a QString and could
    // be cut in half.
    const QString emoji = QStringLiteral("\U0001F511");
    struct Case {
        const char *name;
        QString text;
        qreal width;
        QString shown;
    };
    // The expected cuts fit one unit for each pixel plus eight: width 20 keeps 28, width 0 keeps
    // 8, then comes the ellipsis. With 27 letters before the emoji, a cut at 28 would fall between
    // its two halves, so the result ends at 27. A text within the limit comes back without an
    // ellipsis.
    const std::vector<Case> cases = {
        { "short text as it is", QStringLiteral("Banka"), 300, QStringLiteral("Banka") },
        { "empty", QString(), 300, QString() },
        { "cut after the width and a few more", QString(40, u'x'), 20, QString(28, u'x') + QChar(0x2026) },
        { "a letter of two halves is not split", QString(27, u'x') + emoji + emoji, 20,
            QString(27, u'x') + QChar(0x2026) },
        { "no width at all", QString(100, u'x'), 0, QString(8, u'x') + QChar(0x2026) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rowFittingText(c.text, c.width), c.shown);
    }

    // An entry whose title and user name run to many megabytes (an import
    // of old) paints as the same entry with its texts cut does.
    openVault();
    const QString longTitle = QStringLiteral("Uzun ") + QString(2'000'000, u'a');
    const QString longUser = QString(2'000'000, u'k');
    vault->addPassword(entry(longTitle, QStringLiteral("https://uzun.com"), longUser));
    // This copy never enters the vault; it is painted directly. Its 2,000 characters are still far
    // more than a row of 360 pixels can show, so cutting there must not change the picture.
    PasswordEntry cut;
    cut.payload = entry(longTitle.first(2'000), QStringLiteral("https://uzun.com"), longUser.first(2'000));
    makeList();
    // The row is waited for rather than expected at once, because the list may not have it yet
    // when makeList() returns.
    ASSERT_TRUE(waitUntil([&] { return !PasswordsTestAccess::rows(body->model()).empty(); }));
    QImage painted(360, 60, QImage::Format_ARGB32);
    QImage expected(360, 60, QImage::Format_ARGB32);
    // Both images start from the same size and white ground, so the comparison below is pixel by
    // pixel and any difference comes from the entry's texts.
    for (QImage *image : { &painted, &expected }) {
        image->fill(Qt::white);
        QPainter p(image);
        PasswordRowDelegate::paintRow(p, QRectF(0, 0, 360, 60),
            image == &painted ? vault->activePasswords().front() : cut, false, body.get());
    }
    EXPECT_TRUE(painted == expected);
    // Paints the real list once more with the full-length entry in it, beyond the direct call of
    // the delegate.
    EXPECT_FALSE(body->listView()->viewport()->grab().isNull());
}

TEST_F(PasswordListTest, RowsOfLockedEmptyGroupedFlatAndSearch)
{
    // Built while the vault is still locked, so the later steps also show that an existing list
    // picks up the vault and the entries added to it.
    makeList();
    EXPECT_TRUE(rowIDs().isEmpty()); // locked: only the toolbar
    click(PasswordsTestAccess::selectButton(body));
    EXPECT_TRUE(state.selection().active);

    openVault();
    EXPECT_TRUE(rowIDs().isEmpty());

    vault->addPassword(entry(QStringLiteral("GitHub iş"), QStringLiteral("https://github.com"), QStringLiteral("a")));
    vault->addPassword(entry(QStringLiteral("GitHub ev"), QStringLiteral("github.com/login"), QStringLiteral("b")));
    vault->addPassword(entry(QStringLiteral("Banka"), QStringLiteral("https://banka.com.tr")));
    ASSERT_EQ(rowIDs().size(), 2); // a group of two stays collapsed, the single entry is one row
    // banka.com.tr sorts before github.com, so the single entry comes first and the closed group
    // second.
    EXPECT_TRUE(rowIDs()[0].startsWith(QStringLiteral("e:")));
    EXPECT_TRUE(rowIDs()[1].startsWith(QStringLiteral("g:")));

    // Spaces and tabs only: still grouped, the layout control enabled.
    state.setSearch(QStringLiteral(" \t "));
    EXPECT_EQ(rowIDs().size(), 2);
    EXPECT_TRUE(body->bySiteButton()->isEnabled());

    state.setSearch(QStringLiteral("github"));
    // Two matches give two rows, the same number as the grouped view had. The prefix check below
    // is what tells flat search results from groups.
    EXPECT_EQ(rowIDs().size(), 2);
    for (const QString &id : rowIDs())
        EXPECT_TRUE(id.startsWith(QStringLiteral("e:")));
    EXPECT_FALSE(body->bySiteButton()->isEnabled());
    EXPECT_TRUE(body->bySiteButton()->isChecked()); // the stored layout stays

    state.setSearch(QStringLiteral("yok"));
    EXPECT_TRUE(rowIDs().isEmpty());

    state.setSearch({});
    click(body->flatButton());
    // The switch is the application's segmented control: one side at a time.
    EXPECT_TRUE(body->flatButton()->isChecked());
    EXPECT_FALSE(body->bySiteButton()->isChecked());
    EXPECT_EQ(body->bySiteButton()->parentWidget(), PasswordsTestAccess::layoutSwitch(body));
    // Three entries give three rows: the flat layout has no header and hides nothing.
    EXPECT_EQ(rowIDs().size(), 3);
    // The layout is written to the settings as well as applied to the list.
    EXPECT_EQ(host.settings.boolean(QStringLiteral("passwordListBySite")), false);
}

TEST_F(PasswordListTest, GroupsOpenByReviewMarkAndToggleKeepsSelection)
{
    openVault();
    const QString a = vault->addPassword(entry(QStringLiteral("A"), QStringLiteral("https://site.com"))).id;
    PasswordPayload review = entry(QStringLiteral("B"), QStringLiteral("https://site.com"));
    // The only reason for the group to start open; without a mark, a group of two starts closed.
    review.needsReview = true;
    const QString b = vault->addPassword(review).id;
    makeList();
    // A group holding an entry to review starts open.
    ASSERT_EQ(rowIDs(), (QStringList { QStringLiteral("g:site.com"), QStringLiteral("e:") + a, QStringLiteral("e:") + b }));

    click(PasswordsTestAccess::selectButton(body));
    // The button that starts selection mode hides once the mode is on, so it cannot be used to
    // leave it.
    EXPECT_FALSE(PasswordsTestAccess::selectButton(body)->isVisible());
    clickRow(rowOf(QStringLiteral("e:") + a));
    EXPECT_EQ(state.selection().ids, QSet<QString> { a });
    EXPECT_FALSE(ui.selectedPasswordID()); // selecting opens nothing
    // The mark depends on selected and total: 1 of 2 shows the minus, 2 of 2 the check, 0 of 2 the
    // empty circle.
    EXPECT_EQ(groupMarkSymbol(1, 2), QStringLiteral("circle-minus-filled"));

    // Collapsing hides the nested rows and keeps their selection.
    clickRow(0, PasswordRowDelegate::kMarkWidth + 30);
    EXPECT_EQ(rowIDs(), QStringList { QStringLiteral("g:site.com") });
    // The click stores an explicit false, which from now on outweighs the review mark that opened
    // the group by default.
    EXPECT_EQ(state.expansion().value(QStringLiteral("site.com")), false);
    EXPECT_EQ(state.selection().ids, QSet<QString> { a });

    // The mark selects the whole group, pressed again deselects it.
    clickRow(0, 20);
    // One of the two was selected already, so the first press completes the group instead of
    // clearing it. It works on the closed group too, whose entries have no rows at this point.
    EXPECT_EQ(state.selection().ids, (QSet<QString> { a, b }));
    EXPECT_EQ(groupMarkSymbol(2, 2), QStringLiteral("circle-check-filled"));
    clickRow(0, 20);
    EXPECT_TRUE(state.selection().ids.isEmpty());
    EXPECT_EQ(groupMarkSymbol(0, 2), QStringLiteral("circle"));

    // Open again: the user's choice, not the default.
    clickRow(0, PasswordRowDelegate::kMarkWidth + 30);
    EXPECT_EQ(state.expansion().value(QStringLiteral("site.com")), true);
    EXPECT_EQ(rowIDs().size(), 3);
}

TEST_F(PasswordListTest, ClickOpensOutsideSelectionAndHighlightFollows)
{
    openVault();
    const QString a = vault->addPassword(entry(QStringLiteral("Alfa"), QStringLiteral("https://alfa.com"))).id;
    const QString b = vault->addPassword(entry(QStringLiteral("Beta"), QStringLiteral("https://beta.com"))).id;
    makeList();
    clickRow(rowOf(QStringLiteral("e:") + b));
    EXPECT_EQ(ui.selectedPasswordID(), b);
    // In selection mode the highlighted entry is selected, the detail stays.
    click(PasswordsTestAccess::selectButton(body));
    // b is already open, so this click shows two things at once: it adds b to the selection and
    // does not close or change the detail.
    clickRow(rowOf(QStringLiteral("e:") + b));
    EXPECT_EQ(ui.selectedPasswordID(), b);
    EXPECT_EQ(state.selection().ids, QSet<QString> { b });
    Q_UNUSED(a);
}

TEST_F(PasswordListTest, ArrowsReturnAndSpaceWalkTheList)
{
    openVault();
    const QString a = vault->addPassword(entry(QStringLiteral("A"), QStringLiteral("https://site.com"))).id;
    const QString b = vault->addPassword(entry(QStringLiteral("B"), QStringLiteral("https://site.com"))).id;
    const QString c = vault->addPassword(entry(QStringLiteral("Cep"), QStringLiteral("https://cep.com"))).id;
    makeList();
    // Focus and key handling need an active window, so the test waits for that before it sends
    // keys.
    ASSERT_TRUE(QTest::qWaitForWindowActive(body.get()));
    PasswordListView *view = body->listView();
    view->setFocus();
    // Neither entry of site.com needs review, so the group starts closed and the walk begins with
    // two rows.
    ASSERT_EQ(rowIDs(), (QStringList { QStringLiteral("e:") + c, QStringLiteral("g:site.com") }));
    const auto key = [view](int k) { QTest::keyClick(view, Qt::Key(k)); };
    // With no current row the index is -1, and value() then gives an empty string instead of
    // failing.
    const auto current = [&] { return rowIDs().value(view->currentIndex().row()); };

    // Taking the focus, the list makes its first row current.
    EXPECT_EQ(current(), QStringLiteral("e:") + c);
    key(Qt::Key_Return);
    EXPECT_EQ(ui.selectedPasswordID(), c);
    // Return on a group opens it; the keyboard stays on its header.
    key(Qt::Key_Down);
    EXPECT_EQ(current(), QStringLiteral("g:site.com"));
    key(Qt::Key_Return);
    // The two rows from before plus the two entries of the opened group.
    EXPECT_EQ(rowIDs().size(), 4);
    EXPECT_EQ(current(), QStringLiteral("g:site.com"));
    key(Qt::Key_Down);
    EXPECT_EQ(current(), QStringLiteral("e:") + a);
    key(Qt::Key_Enter);
    EXPECT_EQ(ui.selectedPasswordID(), a);
    // Two steps up from a: over the header, which is a stop of its own, to c.
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(current(), QStringLiteral("e:") + c);
    // Walking and opening entries must leave the focus on the list, or the next key would go
    // elsewhere.
    EXPECT_EQ(view->focusWidget(), view);

    // Outside selection mode Space selects nothing.
    key(Qt::Key_Space);
    EXPECT_TRUE(state.selection().ids.isEmpty());
    // In selection mode Space selects an entry, and on a header the whole
    // group; Return on an entry selects it as a click does.
    PasswordsTestAccess::selectButton(body)->setFocus();
    // Selection mode is started from the keyboard as well, so the whole walk needs no mouse.
    QTest::keyClick(PasswordsTestAccess::selectButton(body), Qt::Key_Space);
    EXPECT_TRUE(state.selection().active);
    view->setFocus();
    key(Qt::Key_Space);
    // The list kept c as its current row while the button had the focus, so Space acts on c right
    // after the focus returns.
    EXPECT_EQ(state.selection().ids, QSet<QString> { c });
    key(Qt::Key_Down);
    key(Qt::Key_Space);
    // On the header Space adds both entries of the group to c. Pressed again below, it takes out
    // those two and leaves c, which lies outside the group.
    EXPECT_EQ(state.selection().ids, (QSet<QString> { a, b, c }));
    key(Qt::Key_Space);
    EXPECT_EQ(state.selection().ids, QSet<QString> { c });
    key(Qt::Key_Down);
    // One step below the header is a. Return selects it here, whereas outside selection mode the
    // same key opened it.
    key(Qt::Key_Return);
    EXPECT_EQ(state.selection().ids, (QSet<QString> { a, c }));
    EXPECT_EQ(ui.selectedPasswordID(), a); // selecting opens nothing
}

TEST_F(PasswordListTest, AssistiveTechnologyHearsSelectionGroupBoxesAndCodeMarks)
{
    openVault();
    PasswordPayload coded = entry(QStringLiteral("A"), QStringLiteral("https://site.com"));
    coded.otpauth = QStringLiteral("otpauth://totp/A?secret=JBFHX9CSUMMI2IFV");
    const QString a = vault->addPassword(coded).id;
    const QString b = vault->addPassword(entry(QStringLiteral("B"), QStringLiteral("https://site.com"))).id;
    // Set before the list is built: no entry here needs review, so the group would otherwise start
    // closed and its two entry cells would be absent.
    state.setExpansion({ { QStringLiteral("site.com"), true } });
    makeList();
    ASSERT_EQ(rowIDs(), (QStringList { QStringLiteral("g:site.com"), QStringLiteral("e:") + a, QStringLiteral("e:") + b }));
    // The checks go through the interface that a screen reader asks, not through the model, so
    // they also cover the view's own accessibility code.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(body->listView());
    ASSERT_TRUE(list);
    QAccessibleTableInterface *table = list->tableInterface();
    ASSERT_TRUE(table);
    // Fetched again at each use, so a check made after a click reads the row as it is then. The
    // list has a single column, hence 0.
    const auto cell = [&](int row) { return table->cellAt(row, 0); };

    // Outside selection mode: the header is its expand button, the coded
    // entry tells its one-time-code mark.
    EXPECT_EQ(cell(0)->text(QAccessible::Name), QStringLiteral("site.com, 2 kayıt"));
    // The description tells that the group is open; the name above carries the site and the number
    // of entries.
    EXPECT_EQ(cell(0)->text(QAccessible::Description), QStringLiteral("Açık"));
    EXPECT_FALSE(cell(0)->state().checkable);
    EXPECT_EQ(cell(1)->text(QAccessible::Description), QStringLiteral("Tek kullanımlık kod"));
    EXPECT_TRUE(cell(2)->text(QAccessible::Description).isEmpty());

    // Selection mode: the header leads with its select-all box, checked by
    // how much of the group is selected; selected entries are selected.
    click(PasswordsTestAccess::selectButton(body));
    EXPECT_EQ(cell(0)->text(QAccessible::Name), QStringLiteral("site.com grubunun tümünü seç"));
    EXPECT_TRUE(cell(0)->state().checkable);
    EXPECT_FALSE(cell(0)->state().checked);
    clickRow(rowOf(QStringLiteral("e:") + a));
    EXPECT_TRUE(cell(1)->state().selected);
    EXPECT_FALSE(cell(2)->state().selected);
    // One of two entries is selected, so the box is neither checked nor empty. The model's role is
    // read here because it carries the third state.
    EXPECT_EQ(body->model()->index(0).data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    // x 20 falls on the select-all box, and the press completes the half-selected group.
    clickRow(0, 20);
    EXPECT_TRUE(cell(0)->state().checked);
    EXPECT_TRUE(cell(1)->state().selected);
    EXPECT_TRUE(cell(2)->state().selected);
    // Leaving selection mode leaves nothing selected.
    PasswordSelection off;
    // A default selection is inactive and has no ids, so setting it both ends the mode and clears
    // what was selected.
    state.setSelection(off);
    EXPECT_FALSE(cell(1)->state().selected);
    EXPECT_FALSE(cell(0)->state().checkable);
}

TEST_F(PasswordListTest, AChangedEntryIsAppliedInPlaceKeepingScroll)
{
    openVault();
    std::vector<QString> ids;
    // Sixty sites with one entry each give sixty rows without a header. The zero-padded titles
    // keep 2 before 10, and the check on row 30 below relies on the rows being in the order of
    // adding.
    for (int i = 0; i < 60; ++i)
        ids.push_back(vault->addPassword(entry(QStringLiteral("Kayıt %1").arg(i, 2, 10, QLatin1Char('0')),
                                             QStringLiteral("https://s%1.com").arg(i)))
                          .id);
    makeList();
    body->listView()->verticalScrollBar()->setValue(400);
    // The spies are set up after the scrolling, so they count only what the change of the entry
    // causes. A reset or removed rows could disturb the scroll position; a plain data change does
    // not.
    QSignalSpy resets(body->model(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(body->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(body->model(), &QAbstractItemModel::dataChanged);
    vault->updatePassword(ids[30], [](PasswordPayload &p) { p.username = QStringLiteral("yeni"); });
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    // Exactly one signal, because an entry alone at its site has no header to refresh. In an open
    // group the same edit gives two.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(body->listView()->verticalScrollBar()->value(), 400);
    EXPECT_EQ(body->model()->row(30).entry->payload.username, QStringLiteral("yeni"));

    vault->setDeleted(ids[5], true);
    // A trashed entry does leave the list, and its row goes with it.
    EXPECT_EQ(rowIDs().size(), 59);
    EXPECT_EQ(rowOf(QStringLiteral("e:") + ids[5]), -1);
}

// What the list's rows say, entry titles and user names included (never a
// password), for failure output.
QString describeRows(const std::vector<PasswordGroups::Row> &rows)
{
    // A header reads id=label/count with + or - for open or closed, an entry id=title/username
    // with > when nested. The text leaves out other payload fields, so equal descriptions do not
    // prove equal rows.
    QStringList parts;
    for (const PasswordGroups::Row &r : rows) {
        if (r.kind == PasswordGroups::Row::Kind::header)
            parts.append(r.id() + u'=' + r.group.label + u'/' + QString::number(r.group.entries.size())
                + (r.expanded ? QStringLiteral("+") : QStringLiteral("-")));
        else
            parts.append(r.id() + u'=' + r.entry->payload.title + u'/' + r.entry->payload.username
                + (r.nested ? QStringLiteral(">") : QStringLiteral("")));
    }
    return parts.join(u' ');
}

// The list keeps its rows up to date one change at a time; after every kind
// of change they are exactly the rows built afresh from the vault, in the
// grouped layout, the flat one and under a search.
TEST_F(PasswordListTest, RowsKeptUpToDateMatchRowsBuiltAfresh)
{
    openVault();
    struct Seed {
        const char *title, *url, *username;
        bool review;
    };
    // The steps below address these seeds by position, for instance edit(5) or ids[3]. New seeds
    // belong at the end, and a reordering means adapting the steps.
    const Seed seeds[] = {
        { "GitHub iş", "https://github.com", "a", false },
        { "GitHub ev", "https://github.com/login", "b", false },
        { "github", "", "", false }, // joins github.com through its title
        { "Banka", "https://banka.com.tr", "", true },
        { "Banka", "https://internet.banka.com.tr", "c", false },
        { "İş", "", "", false },
        { "ılık", "", "", false },
        { "  ", "", "", false },
        { "Okul", "http://okul.gen.tr", "", false },
        { "Posta", "mailto:posta@ornek.org", "", false },
        { "Çiçek", "https://cicek.com", "", false },
    };
    std::vector<QString> ids;
    for (const Seed &s : seeds) {
        PasswordPayload p = entry(QString::fromUtf8(s.title), QString::fromUtf8(s.url), QString::fromUtf8(s.username));
        // The review mark on the first "Banka" makes its group start open, so nested rows are
        // covered from the beginning.
        p.needsReview = s.review;
        ids.push_back(vault->addPassword(p).id);
    }
    makeList();
    // Counts over all modes and steps, so switching the layout and typing a search must manage
    // without a reset too.
    QSignalSpy resets(body->model(), &QAbstractItemModel::modelReset);

    const auto expected = [&] { return rowsBuiltAfresh(); };
    // Takes the position of a seed, not an id, and changes the entry through the vault, so the
    // list learns of it as it would in use.
    const auto edit
        = [&](std::size_t n, std::function<void(PasswordPayload &)> change) { vault->updatePassword(ids[n], change); };

    struct Mode {
        const char *name;
        bool bySite;
        QString search;
    };
    const Mode modes[] = {
        { "grouped", true, {} },
        { "flat", false, {} },
        { "search", true, QStringLiteral("banka") },
    };
    // Goes into the texts the steps write. In the second round "Zeytin 1" becomes "Zeytin 2";
    // without the number the later rounds would write values that are already there and change
    // nothing.
    int round = 0;
    // Vault, ids and expansion carry over from one mode to the next, so the later modes start from
    // what the earlier steps left behind.
    for (const Mode &mode : modes) {
        ++round;
        body->setBySite(mode.bySite);
        state.setSearch(mode.search);
        const QString tag = QString::number(round);
        struct Step {
            const char *name;
            std::function<void()> change;
        };
        // Order matters: "moved back" undoes the step before it, and "restored" brings back what
        // "trashed" took. The review step flips the mark, so it sets it in one round and clears it
        // in the next.
        const Step steps[] = {
            { "title renamed",
                [&] { edit(5, [&](PasswordPayload &p) { p.title = QStringLiteral("Zeytin ") + tag; }); } },
            { "title renamed to sort first",
                [&] { edit(10, [&](PasswordPayload &p) { p.title = QStringLiteral("Aa ") + tag; }); } },
            { "user name changed",
                [&] { edit(1, [&](PasswordPayload &p) { p.username = QStringLiteral("yeni") + tag; }); } },
            { "moved to another site",
                [&] { edit(0, [&](PasswordPayload &p) { p.url = QStringLiteral("https://banka.com.tr/") + tag; }); } },
            { "moved back",
                [&] { edit(0, [](PasswordPayload &p) { p.url = QStringLiteral("https://github.com"); }); } },
            { "an address given",
                [&] {
                    // Entry 6 was grouped by its title so far; the address moves it to a site of
                    // its own. The number gives another site in each round.
                    edit(6, [&](PasswordPayload &p) {
                        p.url = QStringLiteral("https://ilik") + tag + QStringLiteral(".com");
                    });
                } },
            { "marked for review", [&] { edit(1, [](PasswordPayload &p) { p.needsReview = !p.needsReview; }); } },
            { "a second site with the same first label",
                [&] {
                    // Until the first such entry, github.com is the one site whose first label is
                    // "github", and the entry with that title joins it. With github.io there are
                    // two candidates, so that entry has to stand apart. The new id goes to the
                    // end, which leaves the seeds' positions untouched.
                    ids.push_back(
                        vault->addPassword(entry(QStringLiteral("Kurum ") + tag, QStringLiteral("https://github.io")))
                            .id);
                } },
            { "banka matched by a new title",
                [&] { edit(9, [&](PasswordPayload &p) { p.title = QStringLiteral("banka ") + tag; }); } },
            { "trashed", [&] { vault->setDeleted(ids[3], true); } },
            { "restored", [&] { vault->setDeleted(ids[3], false); } },
            { "deleted for good", [&] { vault->deleteForever(ids[8]); } },
            { "group closed",
                [&] {
                    // In the flat and search modes there are no headers to close, so this step and
                    // the next must leave the rows as they are.
                    state.setExpansion({ { QStringLiteral("banka.com.tr"), false } });
                } },
            { "group opened",
                [&] {
                    state.setExpansion({ { QStringLiteral("banka.com.tr"), true } });
                } },
        };
        for (const Step &step : steps) {
            step.change();
            // Built after the change and straight from the vault, so a mistake in the list's own
            // bookkeeping cannot show up on both sides.
            const std::vector<PasswordGroups::Row> want = expected();
            // The text comparison makes a failure readable; the comparison of the rows themselves
            // below also covers what the text leaves out.
            EXPECT_EQ(describeRows(PasswordsTestAccess::rows(body->model())), describeRows(want))
                << mode.name << ": " << step.name;
            EXPECT_TRUE(PasswordsTestAccess::rows(body->model()) == want) << mode.name << ": " << step.name;
        }
    }
    // Rows must have been inserted, removed, moved or changed one by one through all rounds. A
    // reset would make views drop their current row.
    EXPECT_EQ(resets.count(), 0);
}

// An import of many entries is keyed and grouped on the job pool: the old
// rows stay until then, a change and a search meanwhile are applied once it
// is done, and the rows are those built afresh.
void PasswordListTest::keyManyNewEntriesOnThePool()
{
    openVault();
    const QString first = vault->addPassword(entry(QStringLiteral("Banka"), QStringLiteral("https://banka.com.tr"))).id;
    makeList();
    // A copy, not a reference: it is compared later with rows that the model may have replaced by
    // then.
    const std::vector<PasswordGroups::Row> before = PasswordsTestAccess::rows(body->model());
    const auto expected = [&] { return rowsBuiltAfresh(); };
    std::vector<PasswordEntry> added;
    // 700 entries over 90 sites, so a site holds 7 or 8 of them, and each title occurs twice. That
    // gives the sorting ties to settle by user name.
    for (int i = 0; i < 700; ++i) {
        PasswordPayload p = entry(QStringLiteral("Site %1").arg(i % 350), QStringLiteral("https://site%1.com.tr").arg(i % 90),
            QStringLiteral("kullanıcı %1").arg(i));
        // The padded number makes the ids unique and known in advance, so the whole batch can be
        // built first and stored in one call.
        added.push_back(PasswordEntry { QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 10, QLatin1Char('0')),
            p, false });
    }
    // One call for all 700, so the list sees one large change rather than 700 small ones, each of
    // which it would apply at once.
    vault->storePassword(added, {});
    // No event loop has run since the call, so the old rows must still be there; new ones would
    // mean the work was done on the calling thread.
    EXPECT_TRUE(PasswordsTestAccess::rows(body->model()) == before) << "keyed in the call that changed the vault";
    // Meanwhile: an entry changed and a search typed.
    vault->updatePassword(first, [](PasswordPayload &p) { p.title = QStringLiteral("Site banka"); });
    // The search would normally take effect at once. While the batch is being keyed it has to
    // wait, which the next check confirms by finding the old rows still in place.
    state.setSearch(QStringLiteral("site 34"));
    EXPECT_TRUE(PasswordsTestAccess::rows(body->model()) == before);
    // The target is built again at each try from the vault and the current search, so it includes
    // the renamed entry and the typed text. If the wait fails, the rows reached so far are
    // printed.
    ASSERT_TRUE(waitUntil([&] { return PasswordsTestAccess::rows(body->model()) == expected(); }))
        << describeRows(PasswordsTestAccess::rows(body->model())).toStdString();
    for (const bool bySite : { true, false }) {
        // From here on nothing is waited for: with the batch keyed, clearing the search and
        // switching the layout must show in the same call.
        state.setSearch({});
        body->setBySite(bySite);
        EXPECT_EQ(describeRows(PasswordsTestAccess::rows(body->model())), describeRows(expected())) << bySite;
        // Grouped, there are 90 closed groups plus the single row of the first entry, 91 in all.
        // Flat, it is 700 plus 1.
        EXPECT_EQ(body->model()->rowCount(), bySite ? 91 : 701);
    }
}

TEST_F(PasswordListTest, ManyNewEntriesAreKeyedOnThePoolAndMatchRowsBuiltAfresh)
{
    keyManyNewEntriesOnThePool();
}

// The keying job splits its work: on a machine with one core it still ends.
TEST_F(PasswordListTest, ManyNewEntriesAreKeyedWithOneThreadPerPool)
{
    // Set before the list and its job exist, so the whole run works with one thread in each pool.
    // A job that needed a second thread to finish would show up as a failed wait in the helper.
    const PoolThreads oneCore({ { platform::jobPool(), 1 }, { platform::partPool(), 1 } });
    keyManyNewEntriesOnThePool();
}

TEST_F(PasswordListTest, AChangedEntryUpdatesItsRowAndKeepsTheSelection)
{
    openVault();
    const QString a
        = vault->addPassword(entry(QStringLiteral("Alfa"), QStringLiteral("https://site.com"), QStringLiteral("a"))).id;
    const QString b
        = vault->addPassword(entry(QStringLiteral("Beta"), QStringLiteral("https://site.com"), QStringLiteral("b"))).id;
    const QString c = vault->addPassword(entry(QStringLiteral("Gama"), QStringLiteral("https://gama.com"))).id;
    // Opens the group beforehand, so b has a row that can be clicked and later updated.
    state.setExpansion({ { QStringLiteral("site.com"), true } });
    makeList();
    // c is open in the detail while b is the entry that will change, so the check further down
    // shows that the update does not switch the detail.
    ui.setSelectedPasswordID(c);
    click(PasswordsTestAccess::selectButton(body));
    clickRow(rowOf(QStringLiteral("e:") + b));
    clickRow(rowOf(QStringLiteral("e:") + c));
    const QSet<QString> selected { b, c };
    ASSERT_EQ(state.selection().ids, selected);
    const QStringList before = rowIDs();

    // Set up after the clicks, so the counts below come from the vault's change alone.
    QSignalSpy resets(body->model(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(body->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(body->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(body->model(), &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(body->model(), &QAbstractItemModel::dataChanged);
    vault->updatePassword(b, [](PasswordPayload &p) { p.username = QStringLiteral("yeni"); });

    EXPECT_EQ(rowIDs(), before);
    // Summed, as all four have to be zero: an update of a user name that moves nothing must not
    // touch the structure of the list.
    EXPECT_EQ(resets.count() + removed.count() + inserted.count() + moved.count(), 0);
    // The entry's row and its group's header, which holds the entry.
    EXPECT_EQ(changed.count(), 2);
    const int row = rowOf(QStringLiteral("e:") + b);
    // The row's second line is derived from the stored entry, so this shows that the model holds
    // the new payload and not just a changed signal.
    EXPECT_EQ(PasswordRowTexts::of(*body->model()->row(row).entry).subtitle, QStringLiteral("yeni"));
    EXPECT_EQ(body->model()->data(body->model()->index(row), Qt::DisplayRole).toString(), QStringLiteral("Beta"));
    EXPECT_EQ(state.selection().ids, selected);
    EXPECT_TRUE(state.selection().active);
    EXPECT_EQ(ui.selectedPasswordID(), c);
    EXPECT_FALSE(body->listView()->viewport()->grab().isNull());

    // The selection still works on the updated row.
    clickRow(row);
    // b was selected, so the click takes it out. That the right entry goes shows that the updated
    // row still carries its id.
    EXPECT_EQ(state.selection().ids, QSet<QString> { c });
    Q_UNUSED(a);
}

TEST_F(PasswordListTest, ARenamedSiteMovesTheRowToItsNewGroup)
{
    openVault();
    const QString a1 = vault->addPassword(entry(QStringLiteral("A1"), QStringLiteral("https://alfa.com"))).id;
    const QString a2 = vault->addPassword(entry(QStringLiteral("A2"), QStringLiteral("https://alfa.com"))).id;
    const QString a3 = vault->addPassword(entry(QStringLiteral("A3"), QStringLiteral("https://alfa.com"))).id;
    const QString b1 = vault->addPassword(entry(QStringLiteral("B1"), QStringLiteral("https://beta.com"))).id;
    const QString b2 = vault->addPassword(entry(QStringLiteral("B2"), QStringLiteral("https://beta.com"))).id;
    // Both groups are open, so the entry's row can be followed from one to the other.
    state.setExpansion({ { QStringLiteral("alfa.com"), true }, { QStringLiteral("beta.com"), true } });
    makeList();
    click(PasswordsTestAccess::selectButton(body));
    clickRow(rowOf(QStringLiteral("e:") + a2));
    const QString e = QStringLiteral("e:");
    ASSERT_EQ(rowIDs(),
        (QStringList {
            QStringLiteral("g:alfa.com"), e + a1, e + a2, e + a3, QStringLiteral("g:beta.com"), e + b1, e + b2 }));

    QSignalSpy resets(body->model(), &QAbstractItemModel::modelReset);
    vault->updatePassword(a2, [](PasswordPayload &p) { p.url = QStringLiteral("https://www.beta.com/giris"); });
    // a2 leaves the middle of alfa.com and becomes the first in beta.com, because "A2" sorts
    // before "B1".
    EXPECT_EQ(rowIDs(),
        (QStringList {
            QStringLiteral("g:alfa.com"), e + a1, e + a3, QStringLiteral("g:beta.com"), e + a2, e + b1, e + b2 }));
    EXPECT_TRUE(body->model()->row(rowOf(e + a2)).nested);
    // The headers carry their entries too, so both groups must have been updated: alfa.com is down
    // from 3 to 2, beta.com up from 2 to 3.
    EXPECT_EQ(body->model()->row(0).group.entries.size(), 2U);
    EXPECT_EQ(body->model()->row(3).group.entries.size(), 3U);
    EXPECT_EQ(resets.count(), 0);
    // The selection holds ids, not rows, so it follows the entry to its new place.
    EXPECT_EQ(state.selection().ids, QSet<QString> { a2 });

    // A rename that only moves one row among the others moves it: nothing
    // is removed or inserted.
    body->setBySite(false);
    ASSERT_EQ(rowIDs(), (QStringList { e + a1, e + a2, e + a3, e + b1, e + b2 }));
    // Created after the switch to the flat layout, which may insert and remove rows. The spy for
    // resets is older and covers the switch as well.
    QSignalSpy removed(body->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(body->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(body->model(), &QAbstractItemModel::rowsMoved);
    // "A1" becomes "C1" and goes from the first row to the last.
    vault->updatePassword(a1, [](PasswordPayload &p) { p.title = QStringLiteral("C1"); });
    EXPECT_EQ(rowIDs(), (QStringList { e + a2, e + a3, e + b1, e + b2, e + a1 }));
    // "B2" becomes "A0" and goes from the fourth row to the first, so both directions of a move
    // are covered.
    vault->updatePassword(b2, [](PasswordPayload &p) { p.title = QStringLiteral("A0"); });
    EXPECT_EQ(rowIDs(), (QStringList { e + b2, e + a2, e + a3, e + b1, e + a1 }));
    // One move for each of the two renames. A removal followed by an insertion would show the same
    // order but lose what a view keeps for the row.
    EXPECT_EQ(moved.count(), 2);
    EXPECT_EQ(removed.count() + inserted.count() + resets.count(), 0);
    EXPECT_EQ(body->model()->data(body->model()->index(4), Qt::DisplayRole).toString(), QStringLiteral("C1"));
    EXPECT_EQ(state.selection().ids, QSet<QString> { a2 });
}

TEST_F(PasswordListTest, ASearchStillAppliesAfterAChange)
{
    openVault();
    const QString bank = vault->addPassword(entry(QStringLiteral("Banka"), QStringLiteral("https://banka.com.tr"))).id;
    const QString mail = vault->addPassword(entry(QStringLiteral("Posta"), QStringLiteral("https://posta.com"))).id;
    const QString shop = vault->addPassword(entry(QStringLiteral("Dükkan"), QStringLiteral("https://dukkan.com"))).id;
    makeList();
    state.setSearch(QStringLiteral("banka"));
    const QString e = QStringLiteral("e:");
    ASSERT_EQ(rowIDs(), QStringList { e + bank });

    // The search reads the user name too, so this entry enters the results although neither its
    // title nor its address changed.
    vault->updatePassword(mail, [](PasswordPayload &p) { p.username = QStringLiteral("banka@posta.com"); });
    EXPECT_EQ(rowIDs(), (QStringList { e + bank, e + mail }));
    vault->updatePassword(bank, [](PasswordPayload &p) { p.title = QStringLiteral("Kredi"); });
    EXPECT_EQ(rowIDs(), (QStringList { e + bank, e + mail })); // its address still matches
    // Now no field says "banka" any more, and the entry drops out of the results.
    vault->updatePassword(bank, [](PasswordPayload &p) { p.url = QStringLiteral("https://kredi.com"); });
    EXPECT_EQ(rowIDs(), QStringList { e + mail });
    vault->updatePassword(shop, [](PasswordPayload &p) { p.title = QStringLiteral("Banka şubesi"); });
    // "Banka şubesi" sorts before "Posta": an entry that enters the results takes its sorted place
    // rather than the end.
    EXPECT_EQ(rowIDs(), (QStringList { e + shop, e + mail }));
    EXPECT_FALSE(body->bySiteButton()->isEnabled());

    // Cleared, the grouped layout returns with every entry.
    state.setSearch({});
    EXPECT_EQ(rowIDs().size(), 3);
}

// ---- Selection actions -------------------------------------------------------

class SelectionTest : public PasswordListTest {
protected:
    // Builds the toolbar alone. body stays null in these tests unless makeList() is called, so the
    // row helpers of the base class must not be used with it.
    void makeBar()
    {
        bar = std::make_unique<PasswordSelectionActions>(host, ui, state);
        bar->show();
    }
    // Gives the ids in the order of adding, so a test can name an entry by its position. Each
    // entry has a site of its own.
    std::vector<QString> addEntries(int n)
    {
        std::vector<QString> ids;
        for (int i = 0; i < n; ++i)
            ids.push_back(vault->addPassword(entry(QStringLiteral("K%1").arg(i), QStringLiteral("https://x%1.com").arg(i)))
                              .id);
        return ids;
    }
    // Replaces the whole selection and turns the mode on, even for an empty list of ids. It goes
    // through the shared state, as the toolbar reads its count from there.
    void select(const std::vector<QString> &ids)
    {
        PasswordSelection s;
        s.active = true;
        s.ids = QSet<QString>(ids.begin(), ids.end());
        state.setSelection(s);
    }
    // A member of the derived class, so it is destroyed before the list state in the base class
    // that it was built on.
    std::unique_ptr<PasswordSelectionActions> bar;
};

TEST_F(SelectionTest, SilIsDrawnInTheDangerColourInBothAppearances)
{
    openVault();
    const std::vector<QString> ids = addEntries(2);
    makeBar();
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        setForcedAppearance(bar.get(), appearance);
        // Needed in both passes, because the first one ends with nothing selected.
        select(ids);
        ASSERT_TRUE(PasswordsTestAccess::deleteButton(bar)->isEnabled());
        const ButtonLook look = PasswordsTestAccess::deleteButton(bar)->currentLook();
        EXPECT_EQ(look.label, Palette::of(appearance).danger);
        // Only the label takes the danger colour; the background stays that of an ordinary
        // surface.
        EXPECT_EQ(look.background, Palette::of(appearance).surface);
        // With nothing selected it fades like every disabled button.
        select({});
        EXPECT_FALSE(PasswordsTestAccess::deleteButton(bar)->isEnabled());
        EXPECT_LT(PasswordsTestAccess::deleteButton(bar)->currentLook().label.alphaF(), 0.5);
    }
}

TEST_F(SelectionTest, CountAndButtonsBy1_2_20_21Selected)
{
    openVault();
    const std::vector<QString> ids = addEntries(21);
    makeBar();
    struct Case {
        int selected;
        bool deletes, merges;
        bool alert;
    };
    // Deleting needs one entry and merging two. Above 20 the merge button stays enabled, so that
    // the click can explain the limit instead of leaving a dead button.
    for (const Case &c : { Case { 1, true, false, false }, Case { 2, true, true, false },
             Case { 20, true, true, false }, Case { 21, true, true, true } }) {
        SCOPED_TRACE(c.selected);
        // Each pass starts from an open gate, since the previous one may have closed it for its
        // merge click.
        passGate();
        select(std::vector<QString>(ids.begin(), ids.begin() + c.selected));
        EXPECT_EQ(PasswordsTestAccess::countLabel(bar)->text(), QString::number(c.selected) + QStringLiteral(" seçili"));
        EXPECT_EQ(PasswordsTestAccess::deleteButton(bar)->isEnabled(), c.deletes);
        EXPECT_EQ(PasswordsTestAccess::mergeButton(bar)->isEnabled(), c.merges);
        // The merge button is disabled here, so there is no click to follow up.
        if (!c.merges)
            continue;
        closeGate();
        click(PasswordsTestAccess::mergeButton(bar));
        if (c.alert) {
            EXPECT_EQ(state.alert(), QStringLiteral("En çok 20 kayıt birleştirilebilir."));
            // The limit is checked before the gate: nobody is asked to authenticate for a merge
            // that cannot happen.
            EXPECT_FALSE(ui.gateRequest());
            ASSERT_TRUE(PasswordsTestAccess::alertSheet(bar));
            EXPECT_EQ(
                AppUITestAccess::message(PasswordsTestAccess::alertSheet(bar)), QStringLiteral("En çok 20 kayıt birleştirilebilir."));
            click(AppUITestAccess::cancelButton(PasswordsTestAccess::alertSheet(bar)));
            // Dismissing the sheet clears the alert in the state as well, so it does not come up
            // again.
            EXPECT_FALSE(state.alert());
        } else {
            EXPECT_EQ(gateReason(), QStringLiteral("Birleştirmek için doğrula."));
            // The ids are those of the click, whatever the selection is now.
            state.endSelection();
            // Runs the waiting request after the selection has ended. The merge still gets all its
            // ids, so they were taken when the button was clicked.
            ASSERT_TRUE(runGateRequest());
            ASSERT_TRUE(state.mergeRequest());
            EXPECT_EQ(state.mergeRequest()->ids.size(), c.selected);
            // Cleared by hand so that the next pass starts without a request of this one.
            state.setMergeRequest(std::nullopt);
        }
    }
}

TEST_F(SelectionTest, EntriesTrashedElsewhereAreNeitherCountedNorSent)
{
    openVault();
    const std::vector<QString> ids = addEntries(3);
    makeBar();
    select(ids);
    // Goes past the toolbar, so the selection still holds three ids. The count and the ids below
    // are therefore filtered against the vault's live entries.
    vault->setDeleted(ids[1], true); // a sync trashed it
    EXPECT_EQ(PasswordsTestAccess::countLabel(bar)->text(), QStringLiteral("2 seçili"));
    EXPECT_EQ(PasswordsTestAccess::selectedIDs(bar), (QStringList { ids[0], ids[2] }));
    passGate();
    // Opens one of the entries about to be trashed, so the test can see the detail close
    // afterwards.
    ui.setSelectedPasswordID(ids[0]);
    click(PasswordsTestAccess::deleteButton(bar));
    ASSERT_TRUE(PasswordsTestAccess::confirmation(bar));
    // The number is that of the filtered ids, 2, not of the 3 in the selection.
    EXPECT_EQ(AppUITestAccess::title(PasswordsTestAccess::confirmation(bar)),
        QStringLiteral("2 parola çöp kutusuna taşınacak. 30 gün içinde geri alabilirsin."));
    // The first button of the sheet is the one that confirms.
    click(PasswordsTestAccess::confirmation(bar)->buttons().front());
    EXPECT_EQ(vault->activePasswords().size(), 0u);
    EXPECT_EQ(ui.toast(), QStringLiteral("2 parola çöp kutusuna taşındı."));
    EXPECT_FALSE(ui.selectedPasswordID()); // the open entry went to the trash
    EXPECT_FALSE(state.selection().active);
}

TEST_F(SelectionTest, ToastCountsWhatTheVaultTrashed)
{
    openVault();
    const std::vector<QString> ids = addEntries(2);
    makeBar();
    select(ids);
    // Still listed, but gone from the store: the vault trashes one.
    store->file.items.eraseIf([&](const StoredItem &i) { return i.id == ids[0]; });
    // The item was taken out of the file directly, so the index has to be rebuilt to match what is
    // left.
    store->rebuildIndex();
    passGate();
    // Called directly, without the gate or the confirmation, as this test is about the count in
    // the message alone.
    PasswordsTestAccess::trashSelected(bar);
    // Two were selected, but the vault could trash one. The message follows what was done, not
    // what was asked.
    EXPECT_EQ(ui.toast(), QStringLiteral("1 parola çöp kutusuna taşındı."));
}

TEST_F(SelectionTest, FailedTrashAlertsAndKeepsTheSelection)
{
    openVault();
    const std::vector<QString> ids = addEntries(2);
    makeBar();
    select(ids);
    // Comes after the entries are stored, as adding them needs saves that work.
    failSaves();
    PasswordsTestAccess::trashSelected(bar);
    EXPECT_EQ(state.alert(), QStringLiteral("Silinemedi."));
    // Mode and ids both survive the failure, so the user can try again without selecting anew. The
    // entries stay live, and no message claims success.
    EXPECT_TRUE(state.selection().active);
    EXPECT_EQ(state.selection().ids.size(), 2);
    EXPECT_EQ(vault->activePasswords().size(), 2u);
    EXPECT_FALSE(ui.toast());
}

TEST_F(SelectionTest, CancelledGateChangesNothingAndSelectAllFollowsTheSearch)
{
    openVault();
    const QString kept = vault->addPassword(entry(QStringLiteral("Posta"), QStringLiteral("https://mail.com"))).id;
    const QString g1 = vault->addPassword(entry(QStringLiteral("GitHub"), QStringLiteral("https://github.com"))).id;
    const QString g2 = vault->addPassword(entry(QStringLiteral("Gitlab"), QStringLiteral("https://gitlab.com"))).id;
    vault->addPassword(entry(QStringLiteral("Banka"), QStringLiteral("https://banka.com")));
    makeBar();
    // Selected before the search and not matched by it, so it shows whether selecting all replaces
    // the selection or adds to it.
    select({ kept });
    state.setSearch(QStringLiteral("git"));
    click(PasswordsTestAccess::selectAllButton(bar));
    // The two matches of "git" are added to the hidden entry, which still counts. "Banka" does not
    // match and stays out.
    EXPECT_EQ(state.selection().ids, (QSet<QString> { kept, g1, g2 }));
    EXPECT_EQ(PasswordsTestAccess::countLabel(bar)->text(), QStringLiteral("3 seçili"));

    closeGate();
    click(PasswordsTestAccess::deleteButton(bar));
    EXPECT_EQ(gateReason(), QStringLiteral("Silmek için doğrula."));
    ui.setGateRequest(std::nullopt); // cancelled
    // The confirmation comes after the gate, so a cancelled gate must leave neither the flag nor
    // the sheet behind.
    EXPECT_FALSE(state.confirmDelete());
    EXPECT_FALSE(PasswordsTestAccess::confirmation(bar));
    EXPECT_TRUE(state.selection().active);

    click(PasswordsTestAccess::cancelButton(bar));
    EXPECT_FALSE(state.selection().active);
    EXPECT_TRUE(state.selection().ids.isEmpty());
    // The toolbar hides itself when selection mode ends.
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(SelectionTest, MergeRequestOpensTheSheetAndItsOutcomeOpensTheSurvivor)
{
    openVault();
    const std::vector<QString> ids = addEntries(3);
    makeBar();
    QSet<QString> asked;
    std::function<void(PasswordMergeOutcome)> finish;
    // The factory keeps the ids it is given and the callback for the outcome. The test can then
    // play the end of the merge itself, without merging anything in the vault.
    bar->setMergeSheetFactory([&](const QSet<QString> &set, std::function<void(PasswordMergeOutcome)> done, QWidget *) {
        asked = set;
        finish = std::move(done);
        return new QDialog;
    });
    select(ids);
    // The open entry is one that the merge removes, so the detail has to switch to the survivor.
    ui.setSelectedPasswordID(ids[2]);
    passGate();
    click(PasswordsTestAccess::mergeButton(bar));
    ASSERT_TRUE(PasswordsTestAccess::mergeSheet(bar));
    EXPECT_EQ(asked.size(), 3);
    // Reports ids[0] as the survivor and two entries in the trash, the numbers the message
    // repeats.
    finish(PasswordMergeOutcome { ids[0], 2 });
    EXPECT_EQ(ui.selectedPasswordID(), ids[0]);
    EXPECT_EQ(ui.toast(), QStringLiteral("Birleştirildi. 1 kayıt kaldı, 2 kayıt çöp kutusunda."));
    EXPECT_FALSE(state.selection().active);
    // The request outlives the outcome and is cleared when the dialog closes.
    PasswordsTestAccess::mergeSheet(bar)->reject();
    EXPECT_FALSE(state.mergeRequest());
}

// ---- Header ------------------------------------------------------------------

TEST_F(PasswordListTest, HeaderCaptionCountsLiveEntriesAndReviews)
{
    // Built before the vault is opened, so the caption must cope with no vault and then follow the
    // vault once it is there.
    PasswordListHeader header(host, ui, false);
    EXPECT_EQ(PasswordsTestAccess::caption(header), QStringLiteral("0 parola"));
    openVault();
    std::vector<QString> ids;
    for (int i = 0; i < 6; ++i) {
        PasswordPayload p = entry(QStringLiteral("K%1").arg(i), {});
        p.needsReview = i < 3;
        ids.push_back(vault->addPassword(p).id);
    }
    vault->setDeleted(ids[0], true); // a trashed entry to review is not counted
    // Six entries less the trashed one make 5. Three were marked, but the first of them is the
    // trashed one, which leaves 2.
    EXPECT_EQ(PasswordsTestAccess::caption(header), QStringLiteral("5 parola · 2 gözden geçirilecek"));
    // Starts at 1, since entry 0 is in the trash. With both reviewed, the second part of the
    // caption goes away instead of reading zero.
    for (int i = 1; i < 3; ++i)
        vault->markPasswordReviewed(ids[std::size_t(i)]);
    EXPECT_EQ(PasswordsTestAccess::caption(header), QStringLiteral("5 parola"));
}

TEST_F(PasswordListTest, HeaderGatesAddAndImportButExportAlwaysAsks)
{
    openVault();
    PasswordListHeader header(host, ui, false);
    header.resize(400, 80);
    header.show();
    passGate();
    click(PasswordsTestAccess::addButton(header));
    ASSERT_TRUE(ui.passwordForm().draft);
    // A draft without an entry id is a new entry, not an edit of an existing one.
    EXPECT_FALSE(ui.passwordForm().draft->entryID);
    EXPECT_FALSE(ui.gateRequest());
    // Puts the form back, so the following checks start with nothing open.
    ui.setPasswordForm({});

    // Within the grace window export still asks, and forgets the success.
    click(PasswordsTestAccess::exportButton(header));
    EXPECT_EQ(gateReason(), QStringLiteral("Parolaları dışa aktarmak için doğrula."));
    EXPECT_FALSE(ui.showPasswordExport());
    // Asking for an export has dropped the earlier success, so the gate demands authentication
    // again. The import cases below rely on that to see a request.
    EXPECT_NE(gate.requirement(), PasswordGate::Requirement::none());
    ASSERT_TRUE(runGateRequest());
    EXPECT_TRUE(ui.showPasswordExport());

    struct Case {
        const char *button;
        QString reason;
        // A pointer to the getter of the flag that this choice sets, so one loop can check both
        // kinds of import.
        bool (UIState::*flag)() const;
    };
    for (const Case &c : { Case { "codes", QStringLiteral("Kodları içe aktarmak için doğrula."), &UIState::showOTPImport },
             Case { "passwords", QStringLiteral("CSV içe aktarmak için doğrula."), &UIState::showImporter } }) {
        SCOPED_TRACE(c.button);
        click(PasswordsTestAccess::importButton(header));
        ASSERT_TRUE(PasswordsTestAccess::importChoice(header));
        EXPECT_EQ(AppUITestAccess::title(PasswordsTestAccess::importChoice(header)), QStringLiteral("Neyi içe aktaralım?"));
        // Both long labels are shown whole, inside the sheet.
        ConfirmSheet *sheet = PasswordsTestAccess::importChoice(header);
        // Settles the layout first; positions and widths read before that could be outdated.
        sheet->layout()->activate();
        for (QAbstractButton *b : sheet->buttons()) {
            EXPECT_TRUE(sheet->rect().contains(QRect(b->mapTo(sheet, QPoint()), b->size()))) << b->text().toStdString();
            // A button narrower than its size hint would cut its label short.
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        }
        // Found by object name, so neither the order of the buttons nor their wording matters.
        QAbstractButton *choice = nullptr;
        for (QAbstractButton *b : PasswordsTestAccess::importChoice(header)->buttons())
            if (b->objectName() == QLatin1String(c.button))
                choice = b;
        click(choice);
        EXPECT_EQ(gateReason(), c.reason);
        EXPECT_FALSE((ui.*c.flag)()); // nothing before the gate
        // Dropping the request is the cancellation. The flag stays unset, and the next pass starts
        // without a waiting request.
        ui.setGateRequest(std::nullopt); // cancelled
        EXPECT_FALSE((ui.*c.flag)());
    }
    // "Vazgeç" sets nothing and asks nothing.
    click(PasswordsTestAccess::importButton(header));
    click(AppUITestAccess::cancelButton(PasswordsTestAccess::importChoice(header)));
    EXPECT_FALSE(ui.gateRequest());
    EXPECT_FALSE(ui.showImporter());
}

TEST_F(PasswordListTest, NarrowHeaderTradesTheLabelledImportForAnIcon)
{
    PasswordListHeader header(host, ui, false);
    header.resize(600, 80);
    header.show();
    EXPECT_FALSE(PasswordsTestAccess::isNarrow(header));
    EXPECT_TRUE(PasswordsTestAccess::importButton(header)->isVisible());
    // The same header is resized while shown, so the change of form has to happen on resize and
    // not just at construction. The switch lies somewhere between 600 and 200.
    header.resize(200, 80);
    EXPECT_TRUE(PasswordsTestAccess::isNarrow(header));
    EXPECT_TRUE(PasswordsTestAccess::narrowImportButton(header)->toolTip().isEmpty());
    EXPECT_EQ(PasswordsTestAccess::exportButton(header)->toolTip(), QStringLiteral("CSV olarak dışa aktar"));
}

} // namespace
} // namespace pellum::test
