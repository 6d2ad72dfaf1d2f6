/*
 * Drives the trash screen through its real widgets on a local vault and checks what is drawn as
 * well as what the vault holds afterwards. The usual path is to trash items through the vault,
 * show the view, let queued events run with settle(), then find labels and buttons by object name
 * and click them. An action that needs the gate leaves a request in the shared UIState, and the
 * tests play the passed gate by calling that request's action themselves. The day counts use a
 * clock the fixture owns, so the texts don't depend on when the tests run.
 */
#include "notes/TrashView.h"

#include "NoteCardTestSupport.h"
#include "app/model/UIState.h"
#include "app/ui/AppUITestAccess.h"
#include "app/ui/Callout.h"
#include "app/ui/MarkdownPainting.h"
#include "notes/NotesTestAccess.h"
#include "vault/PasswordPayload.h"

#include <QAbstractButton>
#include <QLabel>
#include "app/ui/ConfirmSheet.h"
#include <QTest>

using namespace pellum;
using namespace pellum::test;

namespace {

// Seconds in a day, as a double so that half days and negative offsets can be written as plain
// products.
constexpr double kDay = 86400;

// What is left of 30 days is rounded up to whole days and stops at zero. After 29 days and one
// second 86399 seconds remain, less than a day, and that still counts as 1; at exactly 30 days it
// is 0. There is no cap at the top: an item trashed 2 days in the future has 32 days.
TEST(TrashDaysLeft, CountsWholeDaysUpNeverBelowZero)
{
    // A fixed instant, so no case can change its day count between two readings of a clock.
    const Date now { 1'800'000'000.0 };
    struct Case {
        const char *name;
        double trashedAgo; // seconds before now
        qint64 days;
    };
    const std::vector<Case> cases = {
        { "just now", 0, 30 },
        { "29 days and one second ago", 29 * kDay + 1, 1 },
        { "exactly 30 days ago", 30 * kDay, 0 },
        { "45 days ago (an undated item still listed)", 45 * kDay, 0 },
        { "2 days in the future", -2 * kDay, 32 },
        { "half a day ago", 0.5 * kDay, 30 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The offset is subtracted from now, so the negative one lands in the future: minus 2 days
        // becomes now plus 2 days.
        EXPECT_EQ(trashDaysLeft(now.addingSeconds(-c.trashedAgo), now), c.days);
    }
    EXPECT_EQ(trashDaysLeftText(now, now), QString::fromUtf8("30 gün kaldı"));
}

// Owns the view and the UIState it reports to. The model comes from the base fixture, and the view
// works on both by reference, so it has to go first.
class TrashViewTest : public NoteViewsFixture {
protected:
    void SetUp() override
    {
        // Gives the model an open vault before the view is built on it; the helpers below use that
        // vault without a null check.
        startLocalVault();
        view = std::make_unique<TrashView>(*model, ui);
        // The lambda reads wall anew at each call, so a test that moves wall also moves the view's
        // clock without setting it again.
        NotesTestAccess::setNow(view, [this] { return wall; });
        view->resize(600, 800);
    }
    // Destroys the view here, while the model and the UIState it uses are still alive.
    void TearDown() override { view.reset(); }

    // For use while the vault is open. After model->lock() the model's pointer is null and there
    // is nothing to dereference.
    Vault &vault() { return *model->vault(); }

    // A PIN, set up just now: the gate's grace window is open.
    void passGate() { awaitTask(model->passwordGate().setPIN(QStringLiteral("739146"))); }

    // Creates a live note and then flags it deleted. The note stays in the vault and can be looked
    // up by the returned id until it is purged, which is how the tests tell a trashed note
    // (deleted is true) from a purged one (no value).
    QString trashedNote(const QString &title, const QString &body)
    {
        const Note note = vault().createNote(title, body, QStringLiteral("İş"));
        vault().setDeleted(note.id, true);
        return note.id;
    }

    // The same two steps for a password entry. An empty title is allowed and is drawn as a
    // placeholder.
    QString trashedPassword(const QString &title)
    {
        PasswordPayload p;
        p.title = title;
        p.password = QStringLiteral("gizli");
        const PasswordEntry entry = vault().addPassword(p);
        vault().setDeleted(entry.id, true);
        return entry.id;
    }

    // Handles what is queued and returns without waiting for timers. The second pass picks up work
    // that the first one queued, such as a redraw after a vault change.
    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Collects label texts in the order the labels sit in the widget tree. Comparing the whole
    // list therefore checks the order of the rows too, not just their presence.
    QStringList texts(const QString &objectName) const
    {
        QStringList out;
        for (QLabel *label : view->widget()->findChildren<QLabel *>(objectName))
            out.append(label->text());
        return out;
    }

    // Null when there is no such widget. Hidden widgets are found as well, so null means it was
    // not built at all.
    QWidget *find(const QString &objectName) const { return view->widget()->findChild<QWidget *>(objectName); }

    // Searches below one row, because the rows share the same object names for their buttons. The
    // callers click the result without a check, so the row must have that button.
    QAbstractButton *button(QWidget *row, const QString &objectName) const
    {
        return row->findChild<QAbstractButton *>(objectName);
    }

    // Ask again after each change to the list: a pointer kept from before may belong to a row that
    // has since been removed.
    QList<QWidget *> rows(const QString &objectName) const
    {
        return view->widget()->findChildren<QWidget *>(objectName);
    }

    // Declared before the view, so it outlives it. Tests read the pending gate request and the
    // toast from here.
    UIState ui;
    std::unique_ptr<TrashView> view;
};

// The empty text needs an open vault: a locked one must not be reported as an empty trash. The
// notice box stays in both cases, once.
TEST_F(TrashViewTest, EmptyTrashAndLockedVault)
{
    view->show();
    settle();
    EXPECT_EQ(texts(QStringLiteral("emptyText")), QStringList { QString::fromUtf8("Çöp kutusu boş.") });
    EXPECT_EQ(view->widget()->findChildren<Callout *>().size(), 1);

    // The view is already on screen and is not shown again, so it has to notice the lock by
    // itself.
    model->lock();
    settle();
    EXPECT_TRUE(texts(QStringLiteral("emptyText")).isEmpty());
    EXPECT_EQ(view->widget()->findChildren<Callout *>().size(), 1);
}

TEST_F(TrashViewTest, NoticeBoxDrawsItsSymbol)
{
    view->show();
    settle();
    auto *callout = view->widget()->findChild<Callout *>();
    ASSERT_TRUE(callout);
    const QImage image = callout->grab().toImage();
    // The metrics are in logical units while the grabbed image is in device pixels. At a ratio of
    // 2, an offset of 10 units is found at pixel 20.
    const qreal ratio = image.devicePixelRatio();
    // The aligned rectangle grows outward to whole pixels, so a fractional ratio cuts nothing off
    // the symbol's edge.
    const QRect icon = QRectF((painting::CalloutMetrics::paddingH) * ratio,
        (painting::CalloutMetrics::paddingV + painting::CalloutMetrics::iconTop) * ratio,
        painting::CalloutMetrics::iconSize * ratio, painting::CalloutMetrics::iconSize * ratio)
                           .toAlignedRect();
    const QColor tint = AppUITestAccess::tint(callout);
    int inTint = 0;
    // QRect's bottom() and right() name the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = icon.top(); y <= icon.bottom(); ++y)
        for (int x = icon.left(); x <= icon.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts when each channel is within 40 of the tint, which leaves room for
            // blended edges. This shows that something is drawn in that colour, not what shape it
            // has.
            if (std::abs(c.red() - tint.red()) < 40 && std::abs(c.green() - tint.green()) < 40
                && std::abs(c.blue() - tint.blue()) < 40)
                ++inTint;
        }
    EXPECT_GT(inTint, 10); // the trash can, in the tint colour
}

// An empty title is replaced by a placeholder, and an empty body leaves out the preview together
// with its separator dot.
TEST_F(TrashViewTest, NoteRowsShowTitleDaysAndPreviewNewestFirst)
{
    trashedNote(QString(), QStringLiteral("ilk satır"));
    // Moves the clock by far less than a day, so the older note still reads 30 days: 29 days and
    // 86340 seconds are rounded up.
    wall = wall.addingSeconds(60);
    trashedNote(QStringLiteral("Boş gövde"), QString());
    view->show();
    settle();
    EXPECT_EQ(texts(QStringLiteral("rowTitle")), (QStringList { QStringLiteral("Boş gövde"), QString::fromUtf8("Adsız not") }));
    EXPECT_EQ(texts(QStringLiteral("rowLine")),
        (QStringList { QString::fromUtf8("30 gün kaldı"), QString::fromUtf8("30 gün kaldı · ilk satır") }));
    // Two rows, one divider between them; no password section.
    EXPECT_EQ(find(QStringLiteral("noteBox"))->findChildren<QWidget *>(QStringLiteral("noteRow")).size(), 2);
    // With no password in the trash its box is not built, not merely hidden.
    EXPECT_EQ(find(QStringLiteral("closedPasswordBox")), nullptr);
    EXPECT_TRUE(texts(QStringLiteral("emptyText")).isEmpty());

    // "Geri al" on a note restores it at once, without the gate.
    button(rows(QStringLiteral("noteRow")).first(), QStringLiteral("restoreButton"))->click();
    settle();
    // The first row was the newer note, so the untitled one is left.
    EXPECT_EQ(texts(QStringLiteral("rowTitle")), QStringList { QString::fromUtf8("Adsız not") });
    EXPECT_FALSE(ui.gateRequest().has_value());
}

TEST_F(TrashViewTest, TheKeyboardStaysInTheListWhenARowGoes)
{
    trashedNote(QStringLiteral("Bir"), QString());
    trashedNote(QStringLiteral("İki"), QString());
    trashedNote(QStringLiteral("Üç"), QString());
    view->resize(600, 500);
    view->show();
    // Keyboard focus needs an active window; without it focusWidget() could be null and the key
    // clicks would have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    settle();
    ASSERT_EQ(rows(QStringLiteral("noteRow")).size(), 3);
    // Tab walks the rows' buttons; Space on "Geri al" restores the row and
    // the focus lands on the button now in its place.
    QAbstractButton *restore = button(rows(QStringLiteral("noteRow"))[1], QStringLiteral("restoreButton"));
    // The title is read from the row instead of assumed, since the three notes were trashed
    // without moving the clock. It is copied now because the row is gone after the restore.
    const QString restoredTitle = rows(QStringLiteral("noteRow"))[1]->findChild<QLabel *>(QStringLiteral("rowTitle"))->text();
    restore->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button(rows(QStringLiteral("noteRow"))[1], QStringLiteral("purgeRowButton")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), restore);
    QTest::keyClick(restore, Qt::Key_Space);
    settle();
    ASSERT_EQ(rows(QStringLiteral("noteRow")).size(), 2);
    EXPECT_FALSE(texts(QStringLiteral("rowTitle")).contains(restoredTitle));
    // Row 1 of three was restored, so the row that was at index 2 is now at 1, and its restore
    // button has the focus.
    EXPECT_EQ(QApplication::focusWidget(), button(rows(QStringLiteral("noteRow"))[1], QStringLiteral("restoreButton")));
    // The last row restored: the focus goes to the row above.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    ASSERT_EQ(rows(QStringLiteral("noteRow")).size(), 1);
    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    // Which button gets the focus is left open; it must not fall out of the view.
    EXPECT_TRUE(view->isAncestorOf(focus));
}

TEST_F(TrashViewTest, PurgeConfirmationNamesTheItemAndOnlyTheDestructiveButtonDeletes)
{
    const QString id = trashedNote(QStringLiteral("Plan"), QString());
    view->show();
    settle();

    button(rows(QStringLiteral("noteRow")).first(), QStringLiteral("purgeRowButton"))->click();
    ASSERT_NE(NotesTestAccess::purgeDialog(view), nullptr);
    EXPECT_EQ(
        AppUITestAccess::title(NotesTestAccess::purgeDialog(view)), QString::fromUtf8("\"Plan\" kalıcı olarak silinsin mi?"));
    EXPECT_EQ(AppUITestAccess::message(NotesTestAccess::purgeDialog(view)),
        QString::fromUtf8("Bu işlem geri alınamaz ve tüm cihazlarından silinir."));
    NotesTestAccess::purgeDialog(view)->findChild<QAbstractButton *>(QStringLiteral("cancelButton"))->click();
    settle();
    // Cancelling forgets the target, and the note is still in the vault.
    EXPECT_FALSE(NotesTestAccess::purgeTarget(view).has_value());
    EXPECT_TRUE(vault().note(id).has_value());

    // Opens the same confirmation directly, without going through the row's button.
    NotesTestAccess::askPurgeNote(view, id, QStringLiteral("Plan"));
    NotesTestAccess::purgeDialog(view)->findChild<QAbstractButton *>(QStringLiteral("purgeButton"))->click();
    settle();
    EXPECT_FALSE(NotesTestAccess::purgeTarget(view).has_value());
    // A purged note has no value at all, unlike a trashed one, which is still there with its
    // deleted flag set.
    EXPECT_FALSE(vault().note(id).has_value());
    EXPECT_EQ(texts(QStringLiteral("emptyText")), QStringList { QString::fromUtf8("Çöp kutusu boş.") });
}

TEST_F(TrashViewTest, RefusedRestoreOrDeleteSaysSoAndKeepsTheNote)
{
    const QString id = trashedNote(QStringLiteral("Plan"), QStringLiteral("metin"));
    view->show();
    settle();
    // Stays on to the end of the test, so the restore and the delete both meet a file system that
    // refuses to rename.
    fileSystem.failRename = true;
    button(rows(QStringLiteral("noteRow")).first(), QStringLiteral("restoreButton"))->click();
    settle();
    EXPECT_EQ(ui.toast(), QString::fromUtf8("Kaydedilemedi."));
    // The note in memory must not run ahead of what could be saved: it is still deleted, and its
    // row is still listed.
    EXPECT_TRUE(vault().note(id)->deleted);
    EXPECT_EQ(texts(QStringLiteral("rowTitle")), QStringList { QStringLiteral("Plan") });

    // Empties the toast between the two failures, so the text read further down comes from the
    // delete.
    ui.showToast(QString(), 0);
    button(rows(QStringLiteral("noteRow")).first(), QStringLiteral("purgeRowButton"))->click();
    ASSERT_NE(NotesTestAccess::purgeDialog(view), nullptr);
    NotesTestAccess::purgeDialog(view)->findChild<QAbstractButton *>(QStringLiteral("purgeButton"))->click();
    settle();
    EXPECT_EQ(ui.toast(), QString::fromUtf8("Silinemedi."));
    ASSERT_TRUE(vault().note(id).has_value());
    EXPECT_EQ(vault().note(id)->payload.body, QStringLiteral("metin"));
}

TEST_F(TrashViewTest, PasswordsStayClosedAndEveryPasswordActionAsksTheGate)
{
    const QString id = trashedPassword(QString());
    view->show();
    settle();
    // Closed: the count, no titles.
    EXPECT_EQ(texts(QStringLiteral("passwordCount")), QStringList { QString::fromUtf8("Çöp kutusunda 1 parola var.") });
    // Closed means the rows are not built; hidden ones would be found here.
    EXPECT_TRUE(rows(QStringLiteral("passwordRow")).isEmpty());
    EXPECT_FALSE(NotesTestAccess::passwordsOpen(view));

    // "Göster" asks first; the action opens the list.
    qobject_cast<QAbstractButton *>(find(QStringLiteral("revealButton")))->click();
    ASSERT_TRUE(ui.gateRequest().has_value());
    EXPECT_EQ(ui.gateRequest()->reason, QString::fromUtf8("Çöp kutusundaki parolaları görmek için doğrula."));
    EXPECT_FALSE(NotesTestAccess::passwordsOpen(view));
    // Plays the passed gate. Until this call the list is closed, so the click alone reveals
    // nothing.
    ui.gateRequest()->action();
    settle();
    EXPECT_TRUE(NotesTestAccess::passwordsOpen(view));
    ASSERT_EQ(rows(QStringLiteral("passwordRow")).size(), 1);
    EXPECT_EQ(texts(QStringLiteral("rowTitle")), QStringList { QString::fromUtf8("Adsız") });

    // The delete icon asks with its own reason; only the gate's action opens
    // the confirmation.
    ui.setGateRequest(std::nullopt);
    button(rows(QStringLiteral("passwordRow")).first(), QStringLiteral("purgeRowButton"))->click();
    // The earlier request was cleared first, so a value here can only come from this click.
    ASSERT_TRUE(ui.gateRequest().has_value());
    EXPECT_EQ(ui.gateRequest()->reason, QString::fromUtf8("Parolayı kalıcı silmek için doğrula."));
    EXPECT_EQ(NotesTestAccess::purgeDialog(view), nullptr);
    ui.gateRequest()->action();
    ASSERT_TRUE(NotesTestAccess::purgeTarget(view).has_value());
    // The target carries the placeholder the row shows, not the stored empty title, so the
    // confirmation has a name to print.
    EXPECT_EQ(*NotesTestAccess::purgeTarget(view), (TrashView::PurgeTarget { id, QString::fromUtf8("Adsız"), true }));
    NotesTestAccess::cancelPurge(view);

    // "Geri al" on a password asks too, and restores on the vault it was drawn
    // from once the gate lets it through.
    ui.setGateRequest(std::nullopt);
    button(rows(QStringLiteral("passwordRow")).first(), QStringLiteral("restoreButton"))->click();
    ASSERT_TRUE(ui.gateRequest().has_value());
    EXPECT_EQ(ui.gateRequest()->reason, QString::fromUtf8("Parolayı geri almak için doğrula."));
    // The click has changed nothing yet; the restore happens inside the action.
    ASSERT_TRUE(vault().password(id)->deleted);
    ui.gateRequest()->action();
    EXPECT_FALSE(vault().password(id)->deleted);
}

TEST_F(TrashViewTest, WithinTheGraceWindowPasswordActionsRunAtOnce)
{
    const QString id = trashedPassword(QStringLiteral("Banka"));
    // Has to come before show(): the view opens the list as it is shown if the grace window is
    // open by then.
    passGate();
    view->show();
    settle();
    // Opening the trash shortly after a check shows the list at once.
    EXPECT_TRUE(NotesTestAccess::passwordsOpen(view));
    ASSERT_EQ(rows(QStringLiteral("passwordRow")).size(), 1);
    button(rows(QStringLiteral("passwordRow")).first(), QStringLiteral("restoreButton"))->click();
    EXPECT_FALSE(ui.gateRequest().has_value());
    EXPECT_FALSE(vault().password(id)->deleted);
}

TEST_F(TrashViewTest, GoingToTheBackgroundAndLeavingCloseThePasswords)
{
    trashedPassword(QStringLiteral("Banka"));
    passGate();
    view->show();
    settle();
    ASSERT_TRUE(NotesTestAccess::passwordsOpen(view));
    model->scenePhaseChanged(ForegroundPhase::background);
    settle();
    EXPECT_FALSE(NotesTestAccess::passwordsOpen(view));
    EXPECT_TRUE(rows(QStringLiteral("passwordRow")).isEmpty());

    // Going to the background ended the grace window as well: revealing now leaves a request
    // instead of opening the list at once.
    NotesTestAccess::revealPasswords(view);
    ASSERT_TRUE(ui.gateRequest().has_value());
    ui.gateRequest()->action();
    ASSERT_TRUE(NotesTestAccess::passwordsOpen(view));
    view->hide();
    // Checked without settle(): hiding the view closes the passwords before hide() returns.
    EXPECT_FALSE(NotesTestAccess::passwordsOpen(view));
}

TEST_F(TrashViewTest, GateActionAfterTheVaultClosedTouchesNothing)
{
    const QString id = trashedPassword(QStringLiteral("Banka"));
    view->show();
    settle();
    NotesTestAccess::revealPasswords(view);
    ui.gateRequest()->action();
    settle();
    button(rows(QStringLiteral("passwordRow")).first(), QStringLiteral("restoreButton"))->click();
    // Copied before the lock, so the action can still be called whatever becomes of the request
    // held in ui.
    const GateRequest request = *ui.gateRequest();
    model->lock();
    settle();
    request.action(); // must not reach the closed vault
    EXPECT_EQ(model->vault(), nullptr);
    // The confirmation's button does nothing without a vault.
    NotesTestAccess::askPurgeNote(view, id, QStringLiteral("x"));
    NotesTestAccess::purgeConfirmed(view);
    // The target is dropped even though there was no vault to delete from.
    EXPECT_FALSE(NotesTestAccess::purgeTarget(view).has_value());
}

} // namespace
