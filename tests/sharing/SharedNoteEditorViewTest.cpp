// The shared-note editor on real share managers: loading, the delayed
// save on the manual clock, conflict copies, remote changes, the read-only,
// pending and gone views, the actions and the flush hooks.

#include "SharingViewTestSupport.h"
#include "app/ui/AppUITestAccess.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/StyledButton.h"
#include "notes/NoteBodyEdit.h"
#include "notes/NoteTitleField.h"
#include "notes/NotesTestAccess.h"
#include "sharing/ShareError.h"
#include "sharing/SharedNoteEditorView.h"
#include "sharing/SharedNotesList.h"
#include "sharing/SharingTestAccess.h"

#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLabel>
#include <QTextCursor>

#include <algorithm>
#include <vector>

namespace pellum::sharing::viewtest {
namespace {

using Showing = SharedNoteEditorView::Showing;
using SaveState = SharedNoteEditorView::SaveState;

// Fixture for the editor tests: it builds editors on a device's real share manager and records
// what the two callbacks report. GoogleTest makes a new fixture for each TEST_F, so `opened` and
// `gone` start empty there, but passes of a loop inside one test share them, as they share the
// devices, the server and the toast. That is why looping tests take a fresh baseline of the
// vault's size in each pass.
class SharedEditor : public SharingViews {
protected:
    // Note ids the editor asked to have opened, in call order. Tests look an id up in the vault to
    // see what was stored, and an empty list shows that no conflict copy was opened.
    std::vector<QString> opened;
    int gone = 0;

    // The callbacks capture the fixture, so a view must not outlive it; the tests keep it in a
    // local pointer for that reason. The view is sized but not shown: tests that click or check
    // the layout call show() themselves, the others work on the hidden widget.
    std::unique_ptr<SharedNoteEditorView> editor(Device &d, const QString &id)
    {
        auto view = std::make_unique<SharedNoteEditorView>(
            environment(d), id, [this](const QString &noteID) { opened.push_back(noteID); }, [this] { ++gone; });
        view->resize(900, 700);
        return view;
    }

    // Appends text as a user would, through the edit's own key handling. The cursor goes to the
    // end first, so a call adds to whatever the edit holds by then, including text adopted from
    // another device. sendEvent delivers directly, so the view's pending state can be checked as
    // soon as this returns.
    static void type(NoteBodyEdit *edit, const QString &text)
    {
        QTextCursor c = edit->textCursor();
        c.movePosition(QTextCursor::End);
        edit->setTextCursor(c);
        // Key by key, as typed (QTest's own clicks take ASCII only).
        for (const QChar ch : text) {
            // The character travels in the event's text and the key code is left unknown, which
            // lets letters such as ç and ü through. One event carries one UTF-16 unit, so a
            // character that needs two would arrive in halves.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(edit, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(edit, &release);
        }
    }

    // The path of one share's push. The server's request counts and scripted replies are looked up
    // by it, so both concern this share alone and not those left over from earlier passes of a
    // loop.
    std::string pushPath(const QString &id) const { return "/api/shares/" + id.toStdString() + "/push"; }

    // Waits for a running push to end, whatever its result. It does not move the manual clock, so
    // it suits saves that have already started; for a save still waiting for its delay use
    // saveByClock. The caller has to assert the result.
    bool settled(const SharedNoteEditorView &view)
    {
        return test::waitUntil([&] { return !view.isSaving(); });
    }

    // Runs the delayed save and waits for its outcome.
    void saveByClock(SharedNoteEditorView &view)
    {
        // 600 ms is the whole delay after the last key, so this starts the save even when the text
        // was typed just before the call.
        advance(600ms);
        // Both conditions are needed: between the timer and the push the view may not be saving
        // yet, and isSaving() alone would then end the wait too early. A failed ASSERT leaves this
        // helper but not the calling test, which goes on to its own checks.
        ASSERT_TRUE(test::waitUntil([&] { return view.saveState() != SaveState::pending && !view.isSaving(); }));
        QApplication::processEvents();
    }

    // Goes ahead with the open confirmation by clicking the first of its buttons. The caller must
    // have opened the sheet before; without one the ASSERT fails and returns from this helper, not
    // from the test.
    static void pressConfirm(SharedNoteEditorView &view)
    {
        ConfirmSheet *sheet = SharingTestAccess::confirmation(view);
        ASSERT_TRUE(sheet);
        sheet->buttons().front()->click();
    }
};

TEST_F(SharedEditor, OpensWithTheSharedFieldsAndSendsNothing)
{
    const QString id = sharedWithBob();
    // Setting up the share makes requests of its own. Clearing them here means the count at the
    // end covers the time since the editor opened.
    server.clearRequests();
    auto view = editor(*bob, id);
    EXPECT_EQ(view->showing(), Showing::editable);
    EXPECT_EQ(NotesTestAccess::text(SharingTestAccess::titleField(view)), QStringLiteral("Liste"));
    EXPECT_EQ(view->bodyEdit()->rawText(), QStringLiteral("süt, ekmek"));
    EXPECT_EQ(SharingTestAccess::saveStateLabel(view)->text(), QStringLiteral("Kaydedildi"));
    EXPECT_EQ(SharingTestAccess::ownerLabel(view)->text(), QStringLiteral("alice@example.org"));
    EXPECT_FALSE(view->isDirty());
    // More than three times the 600 ms delay: if loading the fields were taken for an edit, its
    // save would have gone out by now.
    advance(2s);
    EXPECT_EQ(server.count("POST", pushPath(id)), 0U);
}

TEST_F(SharedEditor, SavesSixTenthsOfASecondAfterTheLastKey)
{
    const QString id = sharedWithBob();
    auto view = editor(*bob, id);
    server.clearRequests();
    type(view->bodyEdit(), QStringLiteral(", çay"));
    EXPECT_EQ(SharingTestAccess::saveStateLabel(view)->text(), QStringLiteral("Kaydediliyor…"));
    EXPECT_EQ(view->saveState(), SaveState::pending);
    // The two waits add up to 1000 ms since the first text but only 500 ms since the "!", which is
    // less than the 600 ms delay. A timer that was not restarted would have pushed after the first
    // 600 ms.
    advance(500ms);
    type(view->bodyEdit(), QStringLiteral("!"));
    advance(500ms);
    // Each key starts the wait again.
    EXPECT_FALSE(view->isSaving());
    EXPECT_EQ(server.count("POST", pushPath(id)), 0U);
    saveByClock(*view);
    // One push carries both edits, ", çay" and "!", since the first never went out by itself.
    EXPECT_EQ(server.count("POST", pushPath(id)), 1U);
    EXPECT_EQ(SharingTestAccess::saveStateLabel(view)->text(), QStringLiteral("Kaydedildi"));
    EXPECT_FALSE(view->isDirty());
    // After a save the editor has to build on the revision the save produced. With the old base,
    // the title edit below would look like a conflict with the editor's own push.
    EXPECT_EQ(SharingTestAccess::baseRev(view), bob->note(id).rev);
    alice->refresh();
    EXPECT_EQ(alice->note(id).body, QStringLiteral("süt, ekmek, çay!"));
    // The title saves the same way.
    QTest::keyClicks(SharingTestAccess::titleField(view), QStringLiteral(" 2"));
    // The share already holds the new body, so this round shows that an edit to the title alone is
    // enough to make the note dirty and start the delay.
    saveByClock(*view);
    alice->refresh();
    EXPECT_EQ(alice->note(id).title, QStringLiteral("Liste 2"));
}

TEST_F(SharedEditor, AConflictOpensTheCopyAndShowsTheSharedVersion)
{
    const QString id = sharedWithBob();
    auto view = editor(*alice, id);
    // Bob saves after Alice's editor has loaded, and Alice does not refresh. Her editor still has
    // the older base revision, so the server meets her push with a conflict.
    bob->save(id, QStringLiteral("Liste"), QStringLiteral("Bob'un metni"));
    type(view->bodyEdit(), QStringLiteral(" ve Alice"));
    saveByClock(*view);
    ASSERT_EQ(opened.size(), 1U);
    // The copy goes into Alice's own vault, and the id handed to the open callback is that of the
    // copy. The shared note keeps Bob's text, so neither version is lost.
    const std::optional<Note> copy = alice->vault->note(opened[0]);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->payload.title, QStringLiteral("Liste (çakışan kopya)"));
    EXPECT_EQ(copy->payload.body, QStringLiteral("süt, ekmek ve Alice"));
    // The editor has swapped Alice's text for the server's. Its state reads as saved because her
    // words now live in the copy and the share is owed nothing.
    EXPECT_EQ(view->bodyEdit()->rawText(), QStringLiteral("Bob'un metni"));
    EXPECT_EQ(SharingTestAccess::saveStateLabel(view)->text(), QStringLiteral("Kaydedildi"));
    const QString copied = QStringLiteral("Not bu arada değişmiş. Senin metnin \"Tüm notlar\"a kopya olarak kaydedildi.");
    EXPECT_EQ(toast(), copied);
    EXPECT_EQ(ui.toastKind(), UIState::ToastKind::confirmation);
    // 3400 ms leave the toast standing and 100 ms more remove it, so it lasts 3500 ms on the
    // manual clock, counted from the end of the save.
    advance(3400ms);
    EXPECT_EQ(toast(), copied);
    advance(100ms);
    EXPECT_FALSE(toast());
}

TEST_F(SharedEditor, TextTypedDuringAConflictingSaveGoesIntoTheCopy)
{
    const QString id = sharedWithBob();
    auto view = editor(*alice, id);
    // Makes the base of Alice's open editor stale, so that the push scripted below ends in a
    // conflict.
    bob->save(id, QStringLiteral("Liste"), QStringLiteral("Bob'un metni"));
    type(view->bodyEdit(), QStringLiteral(" A"));
    // The push waits on the server while the user goes on typing.
    server.script("POST", pushPath(id), ScriptedReply { std::nullopt, {}, "application/json", {}, 300ms });
    // Starts the push with " A" in it. The scripted reply has no status of its own, only a delay
    // of 300 ms: the server answers as it normally would, but late.
    advance(600ms);
    ASSERT_TRUE(view->isSaving());
    // This text is not in the request that is under way. If the copy were made from what was sent,
    // it would end in " A" and the "B" would be lost when the shared version replaces the text.
    type(view->bodyEdit(), QStringLiteral("B"));
    ASSERT_TRUE(settled(*view));
    // A single copy with both letters: the late text joins the conflict copy and does not become a
    // second one.
    ASSERT_EQ(opened.size(), 1U);
    const std::optional<Note> copy = alice->vault->note(opened[0]);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->payload.body, QStringLiteral("süt, ekmek AB"));
}

TEST_F(SharedEditor, AConflictWithoutAStoredCopyKeepsTheText)
{
    const QString id = sharedWithBob();
    auto view = editor(*alice, id);
    bob->save(id, QStringLiteral("Liste"), QStringLiteral("Bob'un metni"));
    // With no vault there is nowhere to put the conflict copy. The editor may then not load Bob's
    // version, since that would destroy the one place that holds Alice's text.
    alice->shares->currentVault = [] { return static_cast<Vault *>(nullptr); };
    type(view->bodyEdit(), QStringLiteral(" ve Alice"));
    saveByClock(*view);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(view->bodyEdit()->rawText(), QStringLiteral("süt, ekmek ve Alice"));
    // Still dirty, so the text remains owed to the share, and the label and the toast both report
    // the failure.
    EXPECT_TRUE(view->isDirty());
    EXPECT_EQ(SharingTestAccess::saveStateLabel(view)->text(), QStringLiteral("Kaydedilemedi"));
    EXPECT_EQ(toast(),
        QStringLiteral("Not bu arada değişmiş; senin metnin kopya olarak kaydedilemedi. Metnin burada duruyor."));
}

TEST_F(SharedEditor, ARemoteChangeIsAdoptedOnlyWhileClean)
{
    const QString id = sharedWithBob();
    auto view = editor(*alice, id);
    bob->save(id, QStringLiteral("Liste"), QStringLiteral("ikinci"));
    alice->refresh();
    // Nothing was typed yet, so the refresh may replace the text on show. The base revision moves
    // along with it; otherwise the next save would be taken for a conflict.
    EXPECT_EQ(view->bodyEdit()->rawText(), QStringLiteral("ikinci"));
    EXPECT_EQ(SharingTestAccess::baseRev(view), alice->note(id).rev);
    // Makes the editor dirty. The clock is not advanced, so the save stays pending while Bob's
    // third version arrives.
    type(view->bodyEdit(), QStringLiteral(" benim"));
    bob->save(id, QStringLiteral("Liste"), QStringLiteral("üçüncü"));
    alice->refresh();
    // The refresh has brought "üçüncü" to Alice's device, but the editor leaves it aside: adopting
    // it would wipe out " benim". The difference is settled when her save goes out.
    EXPECT_EQ(view->bodyEdit()->rawText(), QStringLiteral("ikinci benim"));
    EXPECT_TRUE(view->isDirty());
}

TEST_F(SharedEditor, ReadOnlyPendingAndOwnerViews)
{
    struct Case {
        const char *name;
        ShareRole role;
        bool accepted;
        bool asOwner;
        Showing showing;
        // The last six values of a row follow this order. The reader's true, false, false, true,
        // false, true thus means that the notice, the copy button and the leave button are
        // visible, and the banner, the save row and the end button are not.
        bool notice, banner, saveRow, copy, end, leave;
    };
    // The pending writer shows that the role alone does not decide: until the invitation is
    // accepted the note is read-only and offers the banner instead of the notice, with no copy or
    // leave button. The owner can end the share but not leave it.
    const std::vector<Case> cases = {
        { "reader", ShareRole::read, true, false, Showing::readOnly, true, false, false, true, false, true },
        { "writer", ShareRole::write, true, false, Showing::editable, false, false, true, true, false, true },
        { "pending writer", ShareRole::write, false, false, Showing::readOnly, false, true, false, false, false,
            false },
        { "owner", ShareRole::write, true, true, Showing::editable, false, false, true, true, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The empty title is deliberate: it brings out the untitled text in the read-only heading
        // and the placeholder in the editable field, both checked below.
        const QString id = sharedWithBob(c.role, c.accepted, QString());
        auto view = editor(c.asOwner ? *alice : *bob, id);
        view->show();
        EXPECT_EQ(view->showing(), c.showing);
        // isVisibleTo asks whether the widget would show if the view did, so the answer does not
        // depend on whether the window itself is on the screen.
        EXPECT_EQ(SharingTestAccess::readOnlyNotice(view)->isVisibleTo(view.get()), c.notice);
        EXPECT_EQ(SharingTestAccess::banner(view)->isVisibleTo(view.get()), c.banner);
        EXPECT_EQ(SharingTestAccess::saveStateRow(view)->isVisibleTo(view.get()), c.saveRow);
        EXPECT_EQ(SharingTestAccess::copyButton(view)->isVisibleTo(view.get()), c.copy);
        EXPECT_EQ(SharingTestAccess::endButton(view)->isVisibleTo(view.get()), c.end);
        EXPECT_EQ(SharingTestAccess::leaveButton(view)->isVisibleTo(view.get()), c.leave);
        // The title is an input field when the note can be edited and a plain heading when it
        // cannot, so exactly one of the two applies to a row.
        EXPECT_EQ(SharingTestAccess::titleField(view)->isVisibleTo(view.get()), c.showing == Showing::editable);
        EXPECT_EQ(view->bodyEdit()->isReadOnly(), c.showing == Showing::readOnly);
        if (c.showing == Showing::readOnly)
            EXPECT_EQ(SharingTestAccess::readOnlyTitle(view)->text(), QStringLiteral("Adsız not"));
        else
            EXPECT_EQ(SharingTestAccess::titleField(view)->placeholderText(), QStringLiteral("Başlık"));
        // The owner is told that the share is their own; the other side sees the owner's address
        // as Bob's device lists it.
        EXPECT_EQ(SharingTestAccess::ownerLabel(view)->text(),
            c.asOwner ? QStringLiteral("Sen paylaştın") : bob->note(id).ownerEmail);
    }
}

TEST_F(SharedEditor, TheBannerBoldsTheServersAddressAsPlainText)
{
    // The server's address reaches the banner as it is: no markup.
    const QString id = sharedWithBob(ShareRole::write, false);
    // An unaccepted invitation is what brings up the banner. The role is part of its sentence,
    // here as "düzenleyebilir" for a writer.
    auto view = editor(*bob, id);
    EXPECT_EQ(SharingTestAccess::text(SharingTestAccess::bannerText(view)),
        QStringLiteral("alice@example.org bu notu seninle paylaştı (düzenleyebilir)."));
    EXPECT_EQ(SharingTestAccess::boldPart(SharingTestAccess::bannerText(view)), QStringLiteral("alice@example.org"));
    // Narrow: the buttons move under the message.
    view->resize(900, 600);
    // The banner picks its arrangement from its real width, so the view must be shown and its
    // pending layout events handled before the check.
    view->show();
    QApplication::processEvents();
    EXPECT_FALSE(SharingTestAccess::bannerStacked(view));
    view->resize(380, 600);
    QApplication::processEvents();
    EXPECT_TRUE(SharingTestAccess::bannerStacked(view));
}

TEST_F(SharedEditor, TheInvitationButtonsStayInsideTheBanner)
{
    const QString id = sharedWithBob(ShareRole::write, false);
    auto view = editor(*bob, id);
    view->show();
    // Goes through 57 widths, from 360 to 1200 in steps of 15, so that both banner arrangements
    // and the change between them are covered, not just the two widths of the test above.
    for (int width = 360; width <= 1200; width += 15) {
        view->resize(width, 600);
        QApplication::processEvents();
        const QWidget *banner = SharingTestAccess::banner(view);
        const QWidget *accept = SharingTestAccess::acceptButton(view);
        // The button may sit inside nested layouts, so its position is converted to the banner's
        // coordinates before the two are compared.
        const QRect button(accept->mapTo(banner, QPoint(0, 0)), accept->size());
        EXPECT_LE(banner->geometry().right(), view->width() - 1) << width;
        // QRect::right() is the last pixel column inside the rectangle. For a banner 300 wide the
        // button may reach column 284, which leaves the 15 columns from 285 to 299 free beside it.
        EXPECT_LE(button.right(), banner->width() - 16) << width;
    }
}

TEST_F(SharedEditor, AGoneShareShowsItsPlaceholder)
{
    // An id that no share has: the editor must open on the placeholder and not fail when there is
    // no note to load.
    auto view = editor(*bob, QStringLiteral("no-such-share"));
    EXPECT_EQ(view->showing(), Showing::gone);
    EXPECT_EQ(SharingTestAccess::placeholderTitle(view), QStringLiteral("Bu paylaşım artık yok."));
    // A share that goes while it is on show.
    const QString id = sharedWithBob();
    auto open = editor(*bob, id);
    EXPECT_TRUE(SharingTestAccess::placeholderTitle(open).isEmpty());
    // Alice ends the share on the server, and Bob's device learns of it with the refresh on the
    // next line. His open editor must then switch by itself, without being built again.
    wait(alice->shares->endShare(id));
    bob->refresh();
    EXPECT_EQ(SharingTestAccess::placeholderTitle(open), QStringLiteral("Bu paylaşım artık yok."));
}

TEST_F(SharedEditor, AcceptAndDeclineAnInvitation)
{
    const QString id = sharedWithBob(ShareRole::write, false);
    auto view = editor(*bob, id);
    view->show();
    click(SharingTestAccess::acceptButton(view));
    // The click starts a request and returns, so the busy state can be seen before the answer.
    // Both buttons are shut meanwhile, so that an invitation cannot be accepted and declined at
    // once.
    EXPECT_TRUE(SharingTestAccess::isBusy(view));
    EXPECT_FALSE(SharingTestAccess::acceptButton(view)->isEnabled());
    EXPECT_FALSE(SharingTestAccess::declineButton(view)->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !SharingTestAccess::isBusy(view); }));
    EXPECT_EQ(toast(), QStringLiteral("Davet kabul edildi."));
    EXPECT_FALSE(SharingTestAccess::banner(view)->isVisibleTo(view.get()));
    // Accepting turns the same view from read-only to editable; the pane stays, so the gone
    // callback is not called.
    EXPECT_EQ(view->showing(), Showing::editable);
    EXPECT_EQ(gone, 0);

    // A second share, since the first is accepted by now. Its reader role also shows that
    // declining does not depend on the right to edit.
    const QString other = sharedWithBob(ShareRole::read, false, QStringLiteral("İkinci"));
    auto invitation = editor(*bob, other);
    invitation->show();
    click(SharingTestAccess::declineButton(invitation));
    ASSERT_TRUE(test::waitUntil([&] { return !SharingTestAccess::isBusy(invitation); }));
    EXPECT_EQ(toast(), QStringLiteral("Davet reddedildi."));
    // Declining removes the note from Bob's device, so the pane has nothing left to show and says
    // so once through the callback.
    EXPECT_EQ(gone, 1);
    EXPECT_FALSE(bob->shares->note(other));
}

TEST_F(SharedEditor, LeavingAsksFirstAndEndsWithOnGone)
{
    const QString id = sharedWithBob();
    auto view = editor(*bob, id);
    view->show();
    click(SharingTestAccess::leaveButton(view));
    // The click alone must not leave the share. It just opens the sheet, and the request waits for
    // the confirmation.
    ASSERT_TRUE(SharingTestAccess::confirmation(view));
    EXPECT_EQ(AppUITestAccess::title(SharingTestAccess::confirmation(view)),
        QStringLiteral("Paylaşımdan ayrılınca not bu hesaptan kalkar. Ayrılsın mı?"));
    // Cancelling changes nothing.
    AppUITestAccess::cancelButton(SharingTestAccess::confirmation(view))->click();
    // Lets the closing of the sheet finish, so that the second click on the leave button opens a
    // new sheet and pressConfirm does not find the cancelled one.
    QApplication::processEvents();
    EXPECT_FALSE(SharingTestAccess::isBusy(view));
    EXPECT_TRUE(bob->shares->note(id));
    click(SharingTestAccess::leaveButton(view));
    pressConfirm(*view);
    EXPECT_TRUE(SharingTestAccess::isBusy(view));
    // While it runs the other actions stay shut; copying does not.
    EXPECT_FALSE(SharingTestAccess::leaveButton(view)->isEnabled());
    // Copying reads the note into the vault and does not touch the membership, so it need not wait
    // for the leave request.
    EXPECT_TRUE(SharingTestAccess::copyButton(view)->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !SharingTestAccess::isBusy(view); }));
    EXPECT_EQ(toast(), QStringLiteral("Paylaşımdan ayrıldın."));
    // The count is exactly one: cancelling the first sheet must not have reported the pane as
    // gone.
    EXPECT_EQ(gone, 1);
}

TEST_F(SharedEditor, EndingSavesFirstAndOpensTheReturnedNote)
{
    const QString id = sharedWithBob();
    auto view = editor(*alice, id);
    view->show();
    // The clock is not moved, so this edit is still waiting for its delay when the share is ended.
    // Ending has to push it first, or the note that comes back would lack it.
    type(view->bodyEdit(), QStringLiteral(", son"));
    click(SharingTestAccess::endButton(view));
    EXPECT_EQ(AppUITestAccess::title(SharingTestAccess::confirmation(view)),
        QStringLiteral("Paylaşım bitsin mi? Not senin notlarına geri döner, öteki kişilerde kalkar."));
    pressConfirm(*view);
    ASSERT_TRUE(test::waitUntil([&] { return !SharingTestAccess::isBusy(view); }));
    EXPECT_EQ(toast(), QStringLiteral("Paylaşım bitti, not notlarına geri döndü."));
    // Ending moves the note back among Alice's own notes, and the callback gets its id there, so
    // that the user stays with the text.
    ASSERT_EQ(opened.size(), 1U);
    const std::optional<Note> back = alice->vault->note(opened[0]);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->payload.body, QStringLiteral("süt, ekmek, son"));
}

TEST_F(SharedEditor, CopyingPutsTheNoteIntoTheVault)
{
    // A reader is enough: making a copy of one's own needs no right to edit the shared note.
    const QString id = sharedWithBob(ShareRole::read);
    auto view = editor(*bob, id);
    view->show();
    click(SharingTestAccess::copyButton(view));
    // Waits for the open callback and not for the busy state, because the callback delivers the id
    // that the next lines look up.
    ASSERT_TRUE(test::waitUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(toast(), QStringLiteral("Notlarına kopyalandı."));
    const std::optional<Note> copy = bob->vault->note(opened[0]);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->payload.body, QStringLiteral("süt, ekmek"));
    // The copy stands beside the share; Bob remains a member.
    EXPECT_TRUE(bob->shares->note(id));
}

TEST_F(SharedEditor, AFailedActionToastsAndFreesTheButtons)
{
    const QString id = sharedWithBob();
    auto view = editor(*bob, id);
    view->show();
    // Scripts a failure for the membership request alone, so the other calls of the test are
    // answered as usual.
    server.script("DELETE", "/api/shares/" + id.toStdString() + "/membership",
        ScriptedReply { 500, R"({"error":"server_error"})" });
    click(SharingTestAccess::leaveButton(view));
    pressConfirm(*view);
    ASSERT_TRUE(test::waitUntil([&] { return !SharingTestAccess::isBusy(view); }));
    // The wording of the failure is left open here. What counts is that something is said and that
    // it is not the success message.
    EXPECT_TRUE(toast());
    EXPECT_NE(toast(), QStringLiteral("Paylaşımdan ayrıldın."));
    // A failure is drawn as one, not with the success mark.
    EXPECT_EQ(ui.toastKind(), UIState::ToastKind::failure);
    // Bob is still a member, so the pane must stay, with its button enabled for another try.
    EXPECT_EQ(gone, 0);
    EXPECT_TRUE(SharingTestAccess::leaveButton(view)->isEnabled());
}

TEST_F(SharedEditor, ABackgroundFlushSavesAtOnceAndMovesTheBaseOn)
{
    const QString id = sharedWithBob();
    auto view = editor(*bob, id);
    type(view->bodyEdit(), QStringLiteral(", çay"));
    // Runs the flush hooks that open editors have registered with the device. No clock is
    // involved: the pending text is handed over now and not after the 600 ms.
    bob->runHooks();
    // Clean before the push has been answered, as the text is now in the share manager's hands. If
    // the push fails, the editor has to take this back, which the next test shows.
    EXPECT_FALSE(view->isDirty());
    ASSERT_TRUE(settled(*view));
    // The flush finishes outside the delayed save's path, but its new revision must reach the
    // editor all the same.
    EXPECT_EQ(SharingTestAccess::baseRev(view), bob->note(id).rev);
    EXPECT_EQ(SharingTestAccess::saveStateLabel(view)->text(), QStringLiteral("Kaydedildi"));
    // The next edit builds on the flushed revision: no conflict copy.
    type(view->bodyEdit(), QStringLiteral(" ve su"));
    saveByClock(*view);
    EXPECT_TRUE(opened.empty());
    alice->refresh();
    EXPECT_EQ(alice->note(id).body, QStringLiteral("süt, ekmek, çay ve su"));
}

TEST_F(SharedEditor, AFailedFlushLeavesTheTextUnsaved)
{
    const QString id = sharedWithBob();
    auto view = editor(*bob, id);
    type(view->bodyEdit(), QStringLiteral(", çay"));
    // One scripted failure, used up by the flush.
    server.script("POST", pushPath(id), ScriptedReply { 500, R"({"error":"server_error"})" });
    bob->runHooks();
    ASSERT_TRUE(settled(*view));
    // The flush had marked the editor clean on handing over. A failed push has to make it dirty
    // again, or the refresh below would replace text that the server does not have.
    EXPECT_TRUE(view->isDirty());
    EXPECT_EQ(SharingTestAccess::saveStateLabel(view)->text(), QStringLiteral("Kaydedilemedi"));
    // A remote change does not replace the unsaved text.
    alice->save(id, QStringLiteral("Liste"), QStringLiteral("Alice'in metni"));
    bob->refresh();
    EXPECT_EQ(view->bodyEdit()->rawText(), QStringLiteral("süt, ekmek, çay"));
}

TEST_F(SharedEditor, AFlushDuringASaveStillHandsTheNewTextOver)
{
    const QString id = sharedWithBob();
    auto view = editor(*bob, id);
    type(view->bodyEdit(), QStringLiteral(" A"));
    server.script("POST", pushPath(id), ScriptedReply { std::nullopt, {}, "application/json", {}, 300ms });
    // The first push leaves with " A" and is held for 300 ms, so the "B" and the flush both fall
    // into the time it runs.
    advance(600ms);
    ASSERT_TRUE(view->isSaving());
    type(view->bodyEdit(), QStringLiteral("B"));
    bob->runHooks();
    // Two pushes are expected: the delayed one with "A" and the flushed one with "AB". Waiting for
    // isSaving() alone could end between them.
    ASSERT_TRUE(test::waitUntil([&] { return server.count("POST", pushPath(id)) == 2U && !view->isSaving(); }));
    QApplication::processEvents();
    // The flushed text reached the share or, its base being older, a copy.
    bool kept = bob->note(id).body == QStringLiteral("süt, ekmek AB");
    for (const Note &n : bob->vault->notes())
        kept = kept || n.payload.body == QStringLiteral("süt, ekmek AB");
    EXPECT_TRUE(kept);
}

TEST_F(SharedEditor, ALockFlushKeepsTheTextForTheNextUnlock)
{
    const QString id = sharedWithBob();
    {
        auto view = editor(*bob, id);
        type(view->bodyEdit(), QStringLiteral(", kilit"));
        // The device locks with the edit pending, and the view is destroyed after that, at the end
        // of the scope. The text can then no longer come from a pane; it must have been kept by
        // the flush.
        bob->lock();
    }
    QApplication::processEvents();
    bob->open();
    bob->refresh();
    // Right after unlocking the share may not be loaded yet, so the note is checked for existence
    // before its body is read.
    ASSERT_TRUE(test::waitUntil([&] {
        QApplication::processEvents();
        return bob->shares->note(id) && bob->shares->note(id)->body == QStringLiteral("süt, ekmek, kilit");
    }));
}

TEST_F(SharedEditor, LeavingThePaneHandsUnsavedTextOver)
{
    const QString id = sharedWithBob();
    auto view = editor(*bob, id);
    type(view->bodyEdit(), QStringLiteral(", son"));
    // Destroying the view is the hand-over. The clock has not moved, so the push that follows
    // cannot come from the delayed save.
    view.reset();
    // The view must take its flush hook away as it goes; a hook left behind would run on a
    // destroyed editor.
    EXPECT_TRUE(bob->hooks.empty());
    ASSERT_TRUE(test::waitUntil([&] { return server.count("POST", pushPath(id)) == 1U; }));
    ASSERT_TRUE(test::waitUntil([&] { return bob->note(id).body == QStringLiteral("süt, ekmek, son"); }));
}

TEST_F(SharedEditor, AnEditThatCouldNotBeSavedOutlivesItsPane)
{
    // The server cannot be reached while Bob types and then opens another
    // note; the pane goes with the text unsaved.
    struct Case {
        const char *name;
        bool pushRunsWhenThePaneGoes;
        bool serverMovesOn;
    };
    const Case cases[] = {
        { "failed, then the pane goes", false, false },
        { "the pane goes while the push runs", true, false },
        { "the server moved on meanwhile", false, true },
    };
    const ScriptedReply down { 503, R"({"error":"unavailable"})" };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = sharedWithBob();
        // The vault keeps the copies of earlier passes, so the baseline is taken again for each
        // case.
        const std::size_t copies = bob->vault->notes().size();
        auto view = editor(*bob, id);
        type(view->bodyEdit(), QStringLiteral(", çay"));
        if (c.pushRunsWhenThePaneGoes) {
            // The same failure, but 300 ms late, so the pane can be closed while the push is still
            // under way and its failure arrives without an editor.
            ScriptedReply slow = down;
            slow.delay = 300ms;
            server.script("POST", pushPath(id), slow);
            advance(600ms);
            ASSERT_TRUE(view->isSaving());
        } else {
            // Two failures are needed here: one for the delayed save and one for the push tried
            // when the pane goes.
            server.script("POST", pushPath(id), down, 2);
            saveByClock(*view);
            EXPECT_EQ(SharingTestAccess::saveStateLabel(view)->text(), QStringLiteral("Kaydedilemedi"));
        }
        view.reset();
        // The failed text now sits in the share manager's cache instead of a widget. The cases
        // start from here: the server has not accepted it, and the pane is gone.
        ASSERT_TRUE(test::waitUntil([&] {
            QApplication::processEvents();
            return !SharingTestAccess::cache(bob->shares)->heldSaves.empty();
        }));

        if (c.serverMovesOn) {
            // Alice edits meanwhile; the held text comes back as a copy when
            // the server answers again.
            alice->save(id, QStringLiteral("Liste"), QStringLiteral("Alice'in metni"));
            // The refresh sends the held text again. Alice has moved the share on since, so the
            // push meets a conflict and the text becomes a note in Bob's vault.
            bob->refresh();
            ASSERT_TRUE(test::waitUntil([&] {
                QApplication::processEvents();
                return SharingTestAccess::cache(bob->shares)->heldSaves.empty();
            }));
            ASSERT_EQ(bob->vault->notes().size(), copies + 1);
            EXPECT_EQ(bob->vault->notes().back().payload.body, QStringLiteral("süt, ekmek, çay"));
            EXPECT_EQ(bob->vault->notes().back().payload.title, QStringLiteral("Liste (çakışan kopya)"));
            // Nobody waited for it: the user is told, and the toast opens it.
            EXPECT_EQ(toast(), shareText::conflictCopied);
            EXPECT_EQ(ui.toastNoteID(), bob->vault->notes().back().id);
            continue;
        }
        // Coming back to the share: the text is there, unsaved, and goes out.
        auto again = editor(*bob, id);
        // The new editor takes the held text over the share's own, and it counts as dirty, because
        // the server still lacks it.
        EXPECT_EQ(again->bodyEdit()->rawText(), QStringLiteral("süt, ekmek, çay"));
        EXPECT_TRUE(again->isDirty());
        EXPECT_NE(SharingTestAccess::saveStateLabel(again)->text(), QStringLiteral("Kaydedildi"));
        // Nothing is typed this time: opening with held text is enough to have a save waiting for
        // the clock.
        saveByClock(*again);
        EXPECT_EQ(SharingTestAccess::saveStateLabel(again)->text(), QStringLiteral("Kaydedildi"));
        EXPECT_TRUE(SharingTestAccess::cache(bob->shares)->heldSaves.empty());
        alice->refresh();
        EXPECT_EQ(alice->note(id).body, QStringLiteral("süt, ekmek, çay"));
        // The share had not moved on, so the text went into the share itself and no conflict copy
        // was added.
        EXPECT_EQ(bob->vault->notes().size(), copies);
    }
}

TEST_F(SharedEditor, TextTypedWhileTheRightToEditWentBecomesACopyAtOnce)
{
    // Alice makes Bob a reader while he types; his save has not gone out,
    // or goes out before his device knows and is refused.
    for (const bool refusedFirst : { false, true }) {
        SCOPED_TRACE(refusedFirst ? "the save is refused first" : "before the save");
        const QString id = sharedWithBob();
        auto view = editor(*bob, id);
        type(view->bodyEdit(), QStringLiteral(", çay"));
        const std::size_t before = bob->vault->notes().size();
        // The role changes on the server through Alice's queue, and Bob's device is not told. The
        // lambda captures locals by reference, which holds because wait() blocks until the task
        // has run.
        wait(alice->shares->enqueue([&]() { return alice->shares->changeRole(id, bob->userId, ShareRole::read); }));
        if (refusedFirst) {
            // Bob's device still believes that he may write, so it pushes and is refused. The
            // refusal alone makes no copy; the text stays in the editor as unsaved.
            saveByClock(*view);
            EXPECT_EQ(SharingTestAccess::saveStateLabel(view)->text(), QStringLiteral("Kaydedilemedi"));
            EXPECT_EQ(bob->vault->notes().size(), before);
        }
        // Removes the toast of the refused save, so that the one checked below comes from the
        // refresh.
        ui.setToast(std::nullopt);
        bob->refresh();
        ASSERT_TRUE(bob->note(id).readOnly);
        // The pane shows the share's own text, read-only; the edit is a copy
        // among the notes, and the toast says so and opens it.
        ASSERT_EQ(bob->vault->notes().size(), before + 1);
        const Note copy = bob->vault->notes().back();
        EXPECT_EQ(copy.payload.title, QStringLiteral("Liste (çakışan kopya)"));
        EXPECT_EQ(copy.payload.body, QStringLiteral("süt, ekmek, çay"));
        EXPECT_EQ(view->showing(), Showing::readOnly);
        EXPECT_EQ(view->bodyEdit()->rawText(), QStringLiteral("süt, ekmek"));
        // Clean, because the copy holds the text. That is also why closing the pane below has
        // nothing to hand over.
        EXPECT_FALSE(view->isDirty());
        EXPECT_EQ(toast(), shareText::conflictCopied);
        EXPECT_EQ(ui.toastNoteID(), copy.id);
        // Leaving the pane makes no second copy.
        view.reset();
        EXPECT_EQ(bob->vault->notes().size(), before + 1);
    }
}

TEST_F(SharedEditor, ACopyMadeAfterThePaneWentIsTold)
{
    // Bob leaves the pane with unsaved text: the share moved on meanwhile
    // (his hand-over meets the conflict), or Alice ended it.
    for (const bool ended : { false, true }) {
        SCOPED_TRACE(ended ? "the share ended" : "the share moved on");
        const QString id = sharedWithBob();
        auto view = editor(*bob, id);
        type(view->bodyEdit(), QStringLiteral(", çay"));
        const std::size_t before = bob->vault->notes().size();
        if (ended) {
            wait(alice->shares->endShare(id));
            bob->refresh();
            // The pane shows the placeholder, but the edit typed before is still owed. Closing the
            // pane must save it even though there is no share to push it to.
            ASSERT_EQ(view->showing(), Showing::gone);
        } else {
            // Bob does not refresh, so neither he nor his editor knows of the newer revision until
            // his hand-over is pushed.
            alice->save(id, QStringLiteral("Liste"), QStringLiteral("Alice'in metni"));
        }
        // Starts with no toast, so the one awaited below must have been raised after the pane
        // went.
        ui.setToast(std::nullopt);
        view.reset();
        ASSERT_TRUE(test::waitUntil([&] {
            QApplication::processEvents();
            // Waits for the copy and the toast together, since the one being there does not prove
            // that the other is.
            return bob->vault->notes().size() == before + 1 && toast();
        }));
        const Note copy = bob->vault->notes().back();
        EXPECT_EQ(copy.payload.title, QStringLiteral("Liste (çakışan kopya)"));
        EXPECT_EQ(copy.payload.body, QStringLiteral("süt, ekmek, çay"));
        EXPECT_EQ(toast(), shareText::conflictCopied);
        EXPECT_EQ(ui.toastNoteID(), copy.id);
    }
}

// Keeps a pane's save outcomes in the event queue: the pane goes before the
// loop hands them over, as when it closes in the turn they arrive.
class OutcomesHeldBack : public QObject {
public:
    // Collects the watchers that exist under the pane at this moment, so it has to be built while
    // the save is running; a watcher made later would be missed. The cast relies on the pane's
    // watchers all carrying a SaveOutcome.
    explicit OutcomesHeldBack(QWidget &pane)
    {
        for (QFutureWatcherBase *w : pane.findChildren<QFutureWatcherBase *>()) {
            w->installEventFilter(this);
            watchers_.push_back(static_cast<QFutureWatcher<ShareManager::SaveOutcome> *>(w));
        }
    }
    // Asks the futures and not the watchers, because the watchers are kept from hearing about the
    // result. With no watcher found it returns false, where all_of alone would say true, so a test
    // that holds nothing back times out. It must not be called after the pane is destroyed, as the
    // watchers go with it.
    bool arrived() const
    {
        return !watchers_.empty()
            && std::all_of(watchers_.begin(), watchers_.end(), [](const auto *w) { return w->future().isFinished(); });
    }

protected:
    // QFutureWatcher learns of results through FutureCallOut events sent to itself. Returning true
    // stops such an event here, so the pane's handlers do not run; other events pass.
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::FutureCallOut; }

private:
    std::vector<QFutureWatcher<ShareManager::SaveOutcome> *> watchers_;
};

TEST_F(SharedEditor, AnOutcomeThatArrivesAsThePaneGoesIsToldAndKept)
{
    // Bob's save (the delayed one, or a flush) has its outcome when the
    // pane goes, before the pane could take it: a conflict copy is told
    // with its note, a failed push leaves the text held for the share.
    struct Case {
        const char *name;
        bool flush;
        bool serverMovesOn;
    };
    // Both ways of starting a save are paired with both outcomes, since a delayed save and a flush
    // must each survive the pane's going.
    const Case cases[] = {
        { "a delayed save's copy", false, true },
        { "a flush's copy", true, true },
        { "a delayed save that failed", false, false },
        { "a flush that failed", true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = sharedWithBob();
        const std::size_t notes = bob->vault->notes().size();
        auto view = editor(*bob, id);
        type(view->bodyEdit(), QStringLiteral(", çay"));
        // The answer takes a moment: the pane is still waiting when its
        // outcomes are held back.
        if (c.serverMovesOn) {
            // Bob's editor opened before this save, so its push meets a conflict. The server's own
            // answer is just delayed by 200 ms.
            alice->save(id, QStringLiteral("Liste"), QStringLiteral("Alice'in metni"));
            server.script("POST", pushPath(id), ScriptedReply { std::nullopt, {}, "application/json", {}, 200ms });
        } else {
            server.script(
                "POST", pushPath(id), ScriptedReply { 503, R"({"error":"unavailable"})", "application/json", {}, 200ms }, 2);
        }
        ui.setToast(std::nullopt);
        if (c.flush)
            bob->runHooks();
        else
            advance(600ms);
        // Must hold before the watchers are collected on the next line: with no save running there
        // would be no outcome to hold back.
        ASSERT_TRUE(view->isSaving());
        OutcomesHeldBack held(*view);
        ASSERT_TRUE(test::waitUntil([&] { return held.arrived(); }));
        // The result exists, but the pane has not seen it. Whatever is told or kept from here on
        // must come from the closing of the pane or from the share manager.
        view.reset();
        if (c.serverMovesOn) {
            ASSERT_TRUE(test::waitUntil([&] {
                QApplication::processEvents();
                return toast().has_value();
            }));
            // One copy and no more: closing the pane must not hand over again a text that the
            // conflict has already stored.
            ASSERT_EQ(bob->vault->notes().size(), notes + 1);
            const Note copy = bob->vault->notes().back();
            EXPECT_EQ(copy.payload.title, QStringLiteral("Liste (çakışan kopya)"));
            EXPECT_EQ(copy.payload.body, QStringLiteral("süt, ekmek, çay"));
            EXPECT_EQ(toast(), shareText::conflictCopied);
            EXPECT_EQ(ui.toastNoteID(), copy.id);
            continue;
        }
        ASSERT_TRUE(test::waitUntil([&] {
            QApplication::processEvents();
            // Also waits until the share manager is idle, so that no failing push is still running
            // when the next editor opens and saves.
            return !SharingTestAccess::cache(bob->shares)->heldSaves.empty() && !SharingTestAccess::busy(bob->shares);
        }));
        EXPECT_EQ(bob->vault->notes().size(), notes);
        // Coming back to the share: the text is there and goes out.
        auto again = editor(*bob, id);
        EXPECT_EQ(again->bodyEdit()->rawText(), QStringLiteral("süt, ekmek, çay"));
        saveByClock(*again);
        EXPECT_EQ(SharingTestAccess::saveStateLabel(again)->text(), QStringLiteral("Kaydedildi"));
        alice->refresh();
        EXPECT_EQ(alice->note(id).body, QStringLiteral("süt, ekmek, çay"));
    }
}

TEST_F(SharedEditor, AFailedSaveGoesOutAgainWhenTheServerAnswers)
{
    const QString id = sharedWithBob();
    auto view = editor(*bob, id);
    type(view->bodyEdit(), QStringLiteral(", çay"));
    const ScriptedReply down { 503, R"({"error":"unavailable"})" };
    // Two failures: the first answers the delayed save, the second the first automatic retry.
    // After them the server answers normally.
    server.script("POST", pushPath(id), down, 2);
    saveByClock(*view);
    EXPECT_EQ(SharingTestAccess::saveStateLabel(view)->text(), QStringLiteral("Kaydedilemedi"));
    EXPECT_EQ(ui.toastKind(), UIState::ToastKind::failure);
    // Clears the first failure's toast so that a repeated one would be noticed after the retry.
    ui.setToast(std::nullopt);
    server.clearRequests();
    // Tried again by itself; a second failure says nothing new.
    advance(std::chrono::milliseconds(SharedNoteEditorView::kRetryMilliseconds));
    ASSERT_TRUE(test::waitUntil([&] { return server.count("POST", pushPath(id)) == 1U && !view->isSaving(); }));
    QApplication::processEvents();
    EXPECT_EQ(SharingTestAccess::saveStateLabel(view)->text(), QStringLiteral("Kaydedilemedi"));
    EXPECT_FALSE(toast());
    // The next try waits twice as long, and the server answers.
    advance(std::chrono::milliseconds(SharedNoteEditorView::kRetryMilliseconds));
    QApplication::processEvents();
    EXPECT_EQ(server.count("POST", pushPath(id)), 1U);
    advance(std::chrono::milliseconds(SharedNoteEditorView::kRetryMilliseconds));
    ASSERT_TRUE(test::waitUntil([&] { return server.count("POST", pushPath(id)) == 2U && !view->isSaving(); }));
    QApplication::processEvents();
    EXPECT_EQ(SharingTestAccess::saveStateLabel(view)->text(), QStringLiteral("Kaydedildi"));
    EXPECT_FALSE(view->isDirty());
    alice->refresh();
    EXPECT_EQ(alice->note(id).body, QStringLiteral("süt, ekmek, çay"));
    EXPECT_TRUE(opened.empty());
    // A refusal is no failure of the way: it is not tried again.
    server.script("POST", pushPath(id), ScriptedReply { 403, R"({"error":"forbidden"})" });
    type(view->bodyEdit(), QStringLiteral(" ve su"));
    saveByClock(*view);
    EXPECT_EQ(SharingTestAccess::saveStateLabel(view)->text(), QStringLiteral("Kaydedilemedi"));
    server.clearRequests();
    // A 403 means that the server was reached and said no, so repeating the push would not help.
    // Even this long a wait brings no request.
    advance(std::chrono::milliseconds(SharedNoteEditorView::kRetryMaxMilliseconds));
    EXPECT_EQ(server.count("POST", pushPath(id)), 0U);
    // Leaving the pane hands the text over once more; the server takes it.
    view.reset();
    ASSERT_TRUE(test::waitUntil([&] {
        QApplication::processEvents();
        return bob->note(id).body == QStringLiteral("süt, ekmek, çay ve su");
    }));
}

TEST_F(SharedEditor, AHeldTextGoesOutWhenTheServerAnswersAgain)
{
    const QString id = sharedWithBob();
    {
        auto view = editor(*bob, id);
        type(view->bodyEdit(), QStringLiteral(", çay"));
        // Two failures again: one for the delayed save, one for the hand-over when the view is
        // destroyed at the end of the scope.
        server.script("POST", pushPath(id), ScriptedReply { 503, R"({"error":"unavailable"})" }, 2);
        saveByClock(*view);
    }
    ASSERT_TRUE(test::waitUntil([&] {
        QApplication::processEvents();
        return !SharingTestAccess::cache(bob->shares)->heldSaves.empty();
    }));
    // The next refresh (after a sync run) pushes it; nobody opened the pane.
    bob->refresh();
    ASSERT_TRUE(test::waitUntil([&] {
        QApplication::processEvents();
        return SharingTestAccess::cache(bob->shares)->heldSaves.empty();
    }));
    alice->refresh();
    EXPECT_EQ(alice->note(id).body, QStringLiteral("süt, ekmek, çay"));
    // The vault began empty, as a shared note does not count among its notes. Still empty, it
    // shows that the held text went into the share and was not turned into a copy.
    EXPECT_EQ(bob->vault->notes().size(), 0U);
}

TEST_F(SharedEditor, HandingTheSameTextOverDuringItsSaveMakesNoCopy)
{
    // A flush, and leaving the pane, while the push of that very text runs.
    for (const bool leave : { false, true }) {
        SCOPED_TRACE(leave ? "leave" : "flush");
        const QString id = sharedWithBob();
        const std::size_t before = bob->vault->notes().size();
        auto view = editor(*bob, id);
        type(view->bodyEdit(), QStringLiteral(", çay"));
        server.clearRequests();
        server.script("POST", pushPath(id), ScriptedReply { std::nullopt, {}, "application/json", {}, 300ms });
        // The push of ", çay" is now under way with a delayed answer. Nothing more is typed, so
        // what the flush or the closing pane hands over equals what is being sent.
        advance(600ms);
        ASSERT_TRUE(view->isSaving());
        if (leave)
            view.reset();
        else
            bob->runHooks();
        ASSERT_TRUE(test::waitUntil([&] {
            QApplication::processEvents();
            return server.count("POST", pushPath(id)) >= 1U && bob->note(id).body == QStringLiteral("süt, ekmek, çay");
        }));
        // In the "leave" pass the view is already destroyed, so its state can be read in the
        // "flush" pass only.
        if (view) {
            ASSERT_TRUE(settled(*view));
        }
        QApplication::processEvents();
        // Still one push: a second one with the same text would build on the revision from before
        // the first, and could meet it as a conflict and leave a needless copy.
        EXPECT_EQ(server.count("POST", pushPath(id)), 1U);
        EXPECT_EQ(bob->vault->notes().size(), before);
        EXPECT_TRUE(opened.empty());
        if (view) {
            EXPECT_FALSE(view->isDirty());
        }
    }
}

TEST_F(SharedEditor, AnOwnerWithoutAnAddressIsNamedAsADeletedAccount)
{
    const QString id = sharedWithBob(ShareRole::write, false);
    // Empties the address that the server lists for Alice; Bob's device sees the change with the
    // refresh that follows.
    server.swapListedEmail(alice->userId.toStdString(), "");
    bob->refresh();
    ASSERT_EQ(bob->note(id).ownerEmail, QString());
    auto view = editor(*bob, id);
    EXPECT_EQ(SharingTestAccess::text(SharingTestAccess::bannerText(view)),
        QStringLiteral("Silinmiş hesap bu notu seninle paylaştı (düzenleyebilir)."));
    EXPECT_EQ(SharingTestAccess::boldPart(SharingTestAccess::bannerText(view)), QStringLiteral("Silinmiş hesap"));
    EXPECT_EQ(SharingTestAccess::ownerLabel(view)->text(), QStringLiteral("Silinmiş hesap"));
    // The card in the list of shared notes must name the owner in the same way as the editor.
    EXPECT_EQ(sharedCardTexts(bob->note(id), environment(*bob).dates).ownerPill, QStringLiteral("Silinmiş hesap"));

    // A deleted account takes its shares with it.
    server.clearSharingHooks();
    test::awaitTask(alice->client->deleteAccount(QStringLiteral("auth")));
    EXPECT_EQ(server.shareCount(), 0U);
    bob->refresh();
    // The refresh takes the vanished share off Bob's device, and the view that is still open
    // changes to the placeholder by itself.
    EXPECT_FALSE(bob->shares->note(id));
    EXPECT_EQ(SharingTestAccess::placeholderTitle(view), QStringLiteral("Bu paylaşım artık yok."));
}

TEST_F(SharedEditor, ATooLongBodyIsRefusedAndKept)
{
    const QString id = sharedWithBob();
    auto view = editor(*bob, id);
    const QString body = bob->note(id).body;
    QTextCursor c = view->bodyEdit()->textCursor();
    c.movePosition(QTextCursor::End);
    // Title and body together one unit over the limit, in lines of a usual
    // length (one line of half a million characters costs the layout
    // minutes in the sanitizer build).
    const qsizetype length = ShareManager::kMaxNoteLength - body.size() - QStringLiteral("Liste").size() + 1;
    QString added;
    added.reserve(length);
    // Puts a line break after every 79 letters.
    while (added.size() < length)
        added += (added.size() % 80 == 79) ? u'\n' : u'x';
    // Inserted in one step, as key events for so much text would be far too slow. The cursor ends
    // up behind the new text, which the single-character edits below rely on.
    c.insertText(added);
    saveByClock(*view);
    EXPECT_EQ(toast(), QStringLiteral("Bu not paylaşmak için çok uzun."));
    EXPECT_EQ(ui.toastKind(), UIState::ToastKind::failure);
    EXPECT_EQ(SharingTestAccess::saveStateLabel(view)->text(), QStringLiteral("Kaydedilemedi"));
    EXPECT_TRUE(view->isDirty());
    // The title's 5 units count against the limit, so the body alone is 4 units under it. The
    // refused text is still complete in the editor.
    EXPECT_EQ(view->bodyEdit()->rawText().size(), ShareManager::kMaxNoteLength - 5 + 1);
    // The state follows the text: without the one character too many it
    // goes out; typed back to the saved text, nothing is owed.
    c.deletePreviousChar();
    saveByClock(*view);
    EXPECT_EQ(SharingTestAccess::saveStateLabel(view)->text(), QStringLiteral("Kaydedildi"));
    // One unit over the limit again, this time starting from a saved state.
    c.insertText(QStringLiteral("x"));
    saveByClock(*view);
    EXPECT_EQ(SharingTestAccess::saveStateLabel(view)->text(), QStringLiteral("Kaydedilemedi"));
    c.deletePreviousChar();
    // The clock is not advanced here, so no save can have run. The label turns back because the
    // text equals what was last saved, and the pending failure is dropped with it.
    QApplication::processEvents();
    EXPECT_EQ(SharingTestAccess::saveStateLabel(view)->text(), QStringLiteral("Kaydedildi"));
    EXPECT_FALSE(view->isDirty());
}

} // namespace
} // namespace pellum::sharing::viewtest
