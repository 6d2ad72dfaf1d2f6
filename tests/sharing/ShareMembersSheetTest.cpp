// The members sheet on Alice's real share manager: status lines, dividers,
// one open code, role changes, removals with their confirmation, busy
// controls and the error notice.

#include "SharingViewTestSupport.h"
#include "app/ui/AppUITestAccess.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/StyledButton.h"
#include "sharing/SafetyCodeView.h"
#include "sharing/ShareCrypto.h"
#include "sharing/ShareMembersSheet.h"
#include "sharing/ShareNoteSheet.h"
#include "sharing/SharingTestAccess.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>

namespace pellum::sharing::viewtest {
namespace {

// Exercises the members sheet as a user would: a share is set up through Alice's, Bob's and
// sometimes Carol's devices, which all talk to one test server, then a sheet is built on Alice's
// environment and its buttons are clicked. Results are read back from the sheet's rows, its error
// line, the toast and the requests the server received. The share's id has to be set before a
// sheet is built on it, and the sheet has to be shown before its rows are read. Carol's device
// stays null until a test creates it.
class MembersSheet : public SharingViews {
protected:
    std::unique_ptr<Device> carol;
    QString id;

    // Leaves a share of three entries: Alice as owner, Bob, and Carol with the write role. Carol
    // does not accept here, so her row reads "Bekliyor". Her device is created and refreshed
    // before Alice looks her address up, the same order as in the other additions below.
    void withCarol()
    {
        id = sharedWithBob();
        carol = std::make_unique<Device>(server, network, "carol@example.org", test::testKey(3));
        carol->refresh();
        const ShareManager::Person person = alice->lookup(QStringLiteral("carol@example.org"));
        // The lambda captures by reference, so the wait has to finish before person goes out of
        // scope.
        wait(alice->shares->enqueue([&]() { return alice->shares->addMember(id, person, ShareRole::write); }));
        alice->refresh();
    }

    // One "address | status" string for each existing row, in list order with the owner first, so
    // index 1 is Bob in the tests that share with him alone.
    static QStringList statuses(const ShareMembersSheet &sheet)
    {
        QStringList out;
        for (const auto &row : SharingTestAccess::rows(sheet))
            out << row.email->text() + QStringLiteral(" | ") + row.status->text();
        return out;
    }

    // Finds a row by its whole address. The tests call it again after a click or refresh instead
    // of keeping the reference, because the sheet may have changed its rows by then.
    static const ShareMembersSheet::Row &row(const ShareMembersSheet &sheet, const QString &email)
    {
        for (const auto &r : SharingTestAccess::rows(sheet))
            if (r.email->text() == email)
                return r;
        // A reference has to be returned even when nothing matches, and static keeps that empty
        // row alive after the call. ADD_FAILURE records the failure without returning, as the
        // ASSERT macros only work in functions that return void.
        static const ShareMembersSheet::Row none;
        ADD_FAILURE() << "no row for " << email.toStdString();
        return none;
    }

    // Waits for the running operation to end, then handles the events it left queued, so the
    // checks that follow see the updated widgets. A timeout fails the test but returns only from
    // this helper, not from the calling test.
    static void settle(const ShareMembersSheet &sheet)
    {
        ASSERT_TRUE(test::waitUntil([&] { return !SharingTestAccess::isBusy(sheet); }));
        QApplication::processEvents();
    }

    // Only the rows in view exist: the sheet is shown at a size that holds
    // a few of them.
    static void show(ShareMembersSheet &sheet, QSize size = QSize(600, 700))
    {
        sheet.resize(size);
        sheet.show();
        QApplication::processEvents();
    }
};

TEST_F(MembersSheet, AnInvitationAcceptedMeanwhileShowsAsTheSheetOpens)
{
    // Bob accepts on his device; Alice's device has not refreshed since.
    id = sharedWithBob(ShareRole::write, false);
    // Refreshing before Bob accepts leaves Alice's device with the pending state. The test asks
    // for no refresh afterwards, so "Kabul etti" can only appear through what opening the sheet
    // sets off, which is why the status is polled.
    alice->refresh();
    bob->accept(id);
    ShareMembersSheet sheet(environment(*alice), id);
    show(sheet);
    ASSERT_TRUE(test::waitUntil([&] {
        QApplication::processEvents();
        return statuses(sheet).at(1) == QStringLiteral("bob@example.org | Kabul etti");
    })) << statuses(sheet).join(QLatin1Char('\n')).toStdString();
}

TEST_F(MembersSheet, StatusLinesAndDividers)
{
    id = sharedWithBob(ShareRole::write, false);
    alice->refresh();
    ShareMembersSheet sheet(environment(*alice), id);
    show(sheet);
    EXPECT_EQ(statuses(sheet),
        (QStringList { QStringLiteral("alice@example.org | Sen · sahip"), QStringLiteral("bob@example.org | Bekliyor") }));
    // The owner's row carries no controls; only rows before the last have a divider.
    EXPECT_FALSE(SharingTestAccess::rows(sheet)[0].picker);
    EXPECT_FALSE(SharingTestAccess::rows(sheet)[0].remove);
    EXPECT_TRUE(SharingTestAccess::rows(sheet)[0].divider);
    EXPECT_FALSE(SharingTestAccess::rows(sheet)[1].divider);
    EXPECT_TRUE(SharingTestAccess::rows(sheet)[1].picker);
    EXPECT_TRUE(SharingTestAccess::rows(sheet)[1].remove);
    EXPECT_TRUE(SharingTestAccess::addButton(sheet)->isEnabled());

    bob->accept(id);
    // The key comes from Bob's own device, so Alice marks the key he really uses as compared. The
    // refresh after it brings in his acceptance, and the status line then joins both facts with a
    // dot.
    test::awaitTask(alice->shares->setVerified(
        QStringLiteral("bob@example.org"), *SharingTestAccess::cache(bob->shares)->publicKey, true));
    alice->refresh();
    EXPECT_EQ(statuses(sheet).at(1), QStringLiteral("bob@example.org | Kabul etti · kod karşılaştırıldı"));
}

// Three clicks cover the cases: Bob's code opens, Carol's opens and closes Bob's, and a second
// click on Carol's closes it and leaves none open.
TEST_F(MembersSheet, OneCodeIsOpenAtATime)
{
    withCarol();
    ShareMembersSheet sheet(environment(*alice), id);
    show(sheet);
    ASSERT_TRUE(row(sheet, QStringLiteral("bob@example.org")).code);
    row(sheet, QStringLiteral("bob@example.org")).code->click();
    EXPECT_TRUE(row(sheet, QStringLiteral("bob@example.org")).codeView);
    row(sheet, QStringLiteral("carol@example.org")).code->click();
    EXPECT_FALSE(row(sheet, QStringLiteral("bob@example.org")).codeView);
    EXPECT_TRUE(row(sheet, QStringLiteral("carol@example.org")).codeView);
    row(sheet, QStringLiteral("carol@example.org")).code->click();
    EXPECT_FALSE(SharingTestAccess::openCode(sheet));
    for (const auto &r : SharingTestAccess::rows(sheet))
        EXPECT_FALSE(r.codeView);
}

TEST_F(MembersSheet, ChangingARoleWaitsForThePublishedShare)
{
    id = sharedWithBob();
    alice->refresh();
    ShareMembersSheet sheet(environment(*alice), id);
    show(sheet);
    // Drops the requests made while setting up, so the count of 0 below speaks only for the click
    // on the role Bob already has.
    server.clearRequests();
    // The role it already has: nothing is sent.
    SharingTestAccess::writeButton(row(sheet, QStringLiteral("bob@example.org")).picker)->click();
    EXPECT_FALSE(SharingTestAccess::isBusy(sheet));
    EXPECT_EQ(server.count("PUT", "/api/shares/" + id.toStdString() + "/members"), 0U);
    SharingTestAccess::readButton(row(sheet, QStringLiteral("bob@example.org")).picker)->click();
    // Checked right after the click with no events handled in between: the sheet has to be busy by
    // the time click() returns, or a second operation could be started.
    EXPECT_TRUE(SharingTestAccess::isBusy(sheet));
    // While it runs: pickers, removals and adding are shut; the code is not.
    EXPECT_EQ(SharingTestAccess::role(row(sheet, QStringLiteral("bob@example.org")).picker), ShareRole::write);
    EXPECT_FALSE(row(sheet, QStringLiteral("bob@example.org")).picker->isEnabled());
    EXPECT_FALSE(row(sheet, QStringLiteral("bob@example.org")).remove->isEnabled());
    EXPECT_FALSE(SharingTestAccess::addButton(sheet)->isEnabled());
    EXPECT_TRUE(row(sheet, QStringLiteral("bob@example.org")).code->isEnabled());
    EXPECT_TRUE(SharingTestAccess::doneButton(sheet)->isEnabled());
    settle(sheet);
    EXPECT_EQ(toast(), QStringLiteral("bob@example.org: Okuyabilir"));
    EXPECT_EQ(SharingTestAccess::role(row(sheet, QStringLiteral("bob@example.org")).picker), ShareRole::read);
    // Moves the time on far enough for the toast to have gone.
    advance(1800ms);
    EXPECT_FALSE(toast());
}

TEST_F(MembersSheet, RemovalAsksFirstAndARefusalShowsTheNotice)
{
    withCarol();
    ShareMembersSheet sheet(environment(*alice), id);
    show(sheet);
    row(sheet, QStringLiteral("carol@example.org")).remove->click();
    ASSERT_TRUE(SharingTestAccess::confirmation(sheet));
    EXPECT_EQ(AppUITestAccess::title(SharingTestAccess::confirmation(sheet)),
        QStringLiteral("carol@example.org çıkarılsın mı? Şimdiye kadar gördüğünü görmeye devam edebilir, sonraki "
                       "değişiklikleri göremez."));
    // Cancelling must start nothing: the sheet is not busy and Alice, Bob and Carol are all still
    // listed.
    AppUITestAccess::cancelButton(SharingTestAccess::confirmation(sheet))->click();
    QApplication::processEvents();
    EXPECT_FALSE(SharingTestAccess::isBusy(sheet));
    EXPECT_EQ(SharingTestAccess::memberCount(sheet), 3);

    // Makes the next change of members fail with a 500. The second removal below sets no script of
    // its own and is expected to succeed.
    server.script("PUT", "/api/shares/" + id.toStdString() + "/members",
        ScriptedReply { 500, R"({"error":"server_error"})" });
    row(sheet, QStringLiteral("carol@example.org")).remove->click();
    // The first button of the confirmation is the one that goes ahead with the removal.
    SharingTestAccess::confirmation(sheet)->buttons().front()->click();
    settle(sheet);
    EXPECT_FALSE(SharingTestAccess::error(sheet).isEmpty());
    EXPECT_FALSE(toast());
    // A refused removal leaves the list as it was, with the error line in place of a toast.
    EXPECT_EQ(SharingTestAccess::memberCount(sheet), 3);

    row(sheet, QStringLiteral("carol@example.org")).remove->click();
    SharingTestAccess::confirmation(sheet)->buttons().front()->click();
    // The next operation clears the notice when it starts.
    EXPECT_TRUE(SharingTestAccess::error(sheet).isEmpty());
    settle(sheet);
    EXPECT_EQ(toast(), QStringLiteral("carol@example.org çıkarıldı."));
    EXPECT_EQ(SharingTestAccess::memberCount(sheet), 2);
}

TEST_F(MembersSheet, AddingSwapsInTheShareSheetAndCancelComesBack)
{
    id = sharedWithBob();
    alice->refresh();
    ShareMembersSheet sheet(environment(*alice), id);
    show(sheet);
    SharingTestAccess::addButton(sheet)->click();
    ASSERT_TRUE(SharingTestAccess::isAdding(sheet));
    EXPECT_EQ(sheet.shareSheet()->titleLabel()->text(), QStringLiteral("Kişi ekle"));
    SharingTestAccess::cancelButton(sheet.shareSheet())->click();
    // The sheet is given time to swap back after the cancel. Nobody was added, so no toast may
    // follow.
    ASSERT_TRUE(test::waitUntil([&] { return !SharingTestAccess::isAdding(sheet); }));
    EXPECT_FALSE(toast());
}

// The count includes the owner. At 50 entries, Alice and 49 others, one more person can still be
// added; at 51, Alice and 50 others, the button is shut.
TEST_F(MembersSheet, AddingStopsOnceTheListHoldsFiftyOneEntries)
{
    // A server that takes more than 50, so the sheet alone keeps the limit.
    server.setShareMemberLimit(60);
    id = sharedWithBob();
    ShareMembersSheet sheet(environment(*alice), id);
    show(sheet);
    int next = 3; // Alice and Bob are the first two entries
    // Adds people until the list holds the given number of entries. next is captured by reference
    // and carries on between calls: addUpTo(50) adds kisi3 to kisi50, 48 people, and leaves next
    // at 51, so addUpTo(51) adds only kisi51.
    const auto addUpTo = [&](int entries) {
        for (; next <= entries; ++next) {
            const std::string mail = "kisi" + std::to_string(next) + "@example.org";
            // The device is a temporary that lives just long enough to refresh, which comes before
            // Alice's lookup. next also picks the test key, so each person added here gets a
            // different one.
            Device(server, network, mail, test::testKey(static_cast<std::uint8_t>(next))).refresh();
            // Lookups (two for each addition) are limited per minute.
            if (next % 10 == 0)
                server.advanceClock(std::chrono::seconds(61));
            const ShareManager::Person person = alice->lookup(QString::fromStdString(mail));
            wait(alice->shares->enqueue([&]() { return alice->shares->addMember(id, person, ShareRole::read); }));
        }
        // The sheet stays open throughout, so its count has to follow Alice's refreshed share
        // without being rebuilt by the test.
        alice->refresh();
        QApplication::processEvents();
    };
    addUpTo(50);
    ASSERT_EQ(SharingTestAccess::memberCount(sheet), 50);
    EXPECT_TRUE(SharingTestAccess::addButton(sheet)->isEnabled());
    SharingTestAccess::addButton(sheet)->click();
    ASSERT_TRUE(SharingTestAccess::isAdding(sheet));
    SharingTestAccess::cancelButton(sheet.shareSheet())->click();
    ASSERT_TRUE(test::waitUntil([&] { return !SharingTestAccess::isAdding(sheet); }));

    addUpTo(51);
    ASSERT_EQ(SharingTestAccess::memberCount(sheet), 51);
    EXPECT_FALSE(SharingTestAccess::addButton(sheet)->isEnabled());
    // Clicking a disabled Qt button does nothing, so the share sheet must not appear.
    SharingTestAccess::addButton(sheet)->click();
    EXPECT_FALSE(SharingTestAccess::isAdding(sheet));

    // One removal brings the list back to 50 and the button back.
    wait(alice->shares->enqueue([&]() { return alice->shares->removeMember(id, bob->userId); }));
    alice->refresh();
    QApplication::processEvents();
    ASSERT_EQ(SharingTestAccess::memberCount(sheet), 50);
    EXPECT_TRUE(SharingTestAccess::addButton(sheet)->isEnabled());
}

TEST_F(MembersSheet, ALongAddressEndsInAnEllipsisWithTheWholeAsTooltip)
{
    id = sharedWithBob();
    const QString longMail = QStringLiteral("cok-uzun-bir-adresi-olan-bir-kisi.ve.soyadi@bir-sirketin-alan-adi.example.org");
    carol = std::make_unique<Device>(server, network, longMail.toStdString(), test::testKey(3));
    carol->refresh();
    const ShareManager::Person person = alice->lookup(longMail);
    wait(alice->shares->enqueue([&]() { return alice->shares->addMember(id, person, ShareRole::write); }));
    alice->refresh();
    ShareMembersSheet sheet(environment(*alice), id);
    show(sheet, QSize(700, 600));
    // Returns the text as drawn, which can be shorter than text(). The failed cast is reported
    // with EXPECT and an empty string, since a lambda that returns a value cannot use ASSERT.
    const auto shown = [](const ShareMembersSheet::Row &r) {
        const auto *label = qobject_cast<const ElidedLabel *>(r.email);
        EXPECT_TRUE(label);
        return label ? AppUITestAccess::shownText(label) : QString();
    };
    // row() matches on text(), so finding this row already shows that the label keeps the whole
    // address and shortens only what it draws.
    const ShareMembersSheet::Row &cut = row(sheet, longMail);
    EXPECT_TRUE(shown(cut).endsWith(QStringLiteral("…"))) << shown(cut).toStdString();
    // Without its last character, the ellipsis, the drawn text must be the start of the address:
    // "cok-uzun…" would leave "cok-uzun". This rules out a cut at the front or in the middle.
    EXPECT_TRUE(longMail.startsWith(shown(cut).chopped(1)));
    EXPECT_EQ(cut.email->toolTip(), longMail);
    // A short address is shown whole.
    EXPECT_EQ(shown(row(sheet, QStringLiteral("bob@example.org"))), QStringLiteral("bob@example.org"));
}

TEST_F(MembersSheet, APressStillLandsWhenAPublishComesBeforeItsRelease)
{
    withCarol();
    ShareMembersSheet sheet(environment(*alice), id);
    show(sheet);
    // A QPointer turns null when its widget is deleted, so the checks below can tell whether the
    // publish replaced the row's widgets.
    QPointer<StyledButton> remove = row(sheet, QStringLiteral("bob@example.org")).remove;
    QPointer<QLabel> status = row(sheet, QStringLiteral("carol@example.org")).status;
    ASSERT_TRUE(remove);
    // Qt reports a click only when press and release reach the same button. If the publish rebuilt
    // the rows, the pressed button would be gone and the release would open no confirmation.
    QTest::mousePress(remove, Qt::LeftButton, {}, remove->rect().center());
    // A publish between press and release: Carol's code was compared.
    test::awaitTask(alice->shares->setVerified(
        QStringLiteral("carol@example.org"), *SharingTestAccess::cache(carol->shares)->publicKey, true, carol->userId));
    QApplication::processEvents();
    // Updated in place: the same widgets, the new text.
    EXPECT_EQ(row(sheet, QStringLiteral("carol@example.org")).status, status.data());
    EXPECT_EQ(row(sheet, QStringLiteral("carol@example.org")).status->text(),
        QStringLiteral("Bekliyor · kod karşılaştırıldı"));
    ASSERT_TRUE(remove);
    EXPECT_EQ(row(sheet, QStringLiteral("bob@example.org")).remove, remove.data());
    // The release completes the press begun before the publish, and the confirmation must name
    // Bob, whose button was pressed.
    QTest::mouseRelease(remove, Qt::LeftButton, {}, remove->rect().center());
    ASSERT_TRUE(SharingTestAccess::confirmation(sheet));
    EXPECT_TRUE(AppUITestAccess::title(SharingTestAccess::confirmation(sheet))
                    .startsWith(QStringLiteral("bob@example.org çıkarılsın mı?")));
}

TEST_F(MembersSheet, AHugeListMakesRowsOnlyForWhatIsInView)
{
    id = sharedWithBob();
    // Pads the list with 400 members who all carry Bob's public key. With Alice and Bob that makes
    // 402 entries, the padded ones ending at uye399. Alice refreshes afterwards to receive them.
    server.padMemberLists(400, *server.sharingPublicKey(bob->userId.toStdString()));
    alice->refresh();
    ShareMembersSheet sheet(environment(*alice), id);
    show(sheet);
    ASSERT_EQ(SharingTestAccess::memberCount(sheet), 402);
    EXPECT_GT(SharingTestAccess::rows(sheet).size(), 3U);
    // The bounds are loose on purpose of layout: more than 3 shows that the view is filled, fewer
    // than 20 that rows are not made for all 402 entries.
    EXPECT_LT(SharingTestAccess::rows(sheet).size(), 20U);
    EXPECT_EQ(SharingTestAccess::rows(sheet).front().email->text(), QStringLiteral("alice@example.org"));
    QScrollBar *bar = SharingTestAccess::memberList(sheet)->verticalScrollBar();
    // Jumps to the end of the list. The row count has to stay under 20 there too, so rows that
    // left the view must not pile up.
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_LT(SharingTestAccess::rows(sheet).size(), 20U);
    ASSERT_FALSE(SharingTestAccess::rows(sheet).empty());
    EXPECT_EQ(SharingTestAccess::rows(sheet).back().email->text(), QStringLiteral("uye399@example.org"));
    // A row scrolled into view has its code, computed as it came into view.
    const ShareMembersSheet::Row last = SharingTestAccess::rows(sheet).back();
    ASSERT_TRUE(last.code);
    last.code->click();
    QApplication::processEvents();
    ASSERT_TRUE(SharingTestAccess::rows(sheet).back().codeView);
    // The expected code is worked out from Alice's key and Bob's, as the padded member was given
    // Bob's key.
    EXPECT_EQ(SharingTestAccess::codeText(SharingTestAccess::rows(sheet).back().codeView),
        safetyCode(*SharingTestAccess::cache(alice->shares)->publicKey,
            QString::fromStdString(*server.sharingPublicKey(bob->userId.toStdString()))));
}

TEST_F(MembersSheet, TheDialogIsSizedSoEveryControlIsInReach)
{
    withCarol();
    QWidget window;
    window.resize(900, 700);
    window.show();
    QApplication::processEvents();
    // Opens the sheet in its real dialog over a window, unlike the tests that size a bare sheet
    // themselves, so the dialog's own sizing is what gets checked.
    QPointer<SharingSheet> dialog = openMembersSheet(environment(*alice), id, &window);
    QApplication::processEvents();
    ASSERT_TRUE(dialog);
    auto *sheet = dialog->findChild<ShareMembersSheet *>();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(SharingTestAccess::rows(sheet).size(), 3U);
    for (const auto &r : SharingTestAccess::rows(sheet)) {
        // A usual address is read whole beside the controls.
        if (const auto *label = qobject_cast<const ElidedLabel *>(r.email)) {
            EXPECT_EQ(AppUITestAccess::shownText(label), r.email->text());
        }
        // The owner's row has no controls to measure.
        if (!r.remove)
            continue;
        // The visible region equals the full rectangle only when no part of the button is clipped
        // by the list or the dialog.
        EXPECT_EQ(r.remove->visibleRegion().boundingRect(), r.remove->rect()) << r.email->text().toStdString();
        EXPECT_EQ(r.picker->visibleRegion().boundingRect(), r.picker->rect());
    }
    // An opened code grows the dialog to hold it, as far as the screen
    // allows, and is brought into view.
    const int before = dialog->height();
    row(*sheet, QStringLiteral("carol@example.org")).code->click();
    QApplication::processEvents();
    QApplication::processEvents();
    const SafetyCodeView *code = row(*sheet, QStringLiteral("carol@example.org")).codeView;
    ASSERT_TRUE(code);
    EXPECT_EQ(code->visibleRegion().boundingRect(), code->rect());
    EXPECT_GT(dialog->height(), before);
    // Scrolling is accepted only when the dialog has run out of screen. With 768 pixels available,
    // a list that still scrolls needs a dialog at least 736 high.
    EXPECT_TRUE(SharingTestAccess::memberList(sheet)->verticalScrollBar()->maximum() == 0
        || dialog->height() >= dialog->screen()->availableGeometry().height() - 32);
    dialog->reject();
}

// The error line takes room of its own: the dialog grows for it and every
// row stays in view; starting to add a member clears the failure before.
TEST_F(MembersSheet, AnErrorGrowsTheDialogAndAddingClearsIt)
{
    withCarol();
    QWidget window;
    window.resize(900, 700);
    window.show();
    QApplication::processEvents();
    QPointer<SharingSheet> dialog = openMembersSheet(environment(*alice), id, &window);
    QApplication::processEvents();
    ASSERT_TRUE(dialog);
    auto *sheet = dialog->findChild<ShareMembersSheet *>();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(SharingTestAccess::rows(sheet).size(), 3U);
    // The list's height before the failure. The error line must not take its room from the list.
    const int listHeight = SharingTestAccess::memberList(sheet)->height();
    server.script("PUT", "/api/shares/" + id.toStdString() + "/members",
        ScriptedReply { 500, R"({"error":"server_error"})" });
    row(*sheet, QStringLiteral("carol@example.org")).remove->click();
    SharingTestAccess::confirmation(*sheet)->buttons().front()->click();
    settle(*sheet);
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_FALSE(SharingTestAccess::error(*sheet).isEmpty());
    EXPECT_GE(SharingTestAccess::memberList(sheet)->height(), listHeight);
    // A maximum of 0 means there is nothing to scroll, so all three rows still fit with the error
    // showing.
    EXPECT_EQ(SharingTestAccess::memberList(sheet)->verticalScrollBar()->maximum(), 0);
    SharingTestAccess::addButton(*sheet)->click();
    ASSERT_TRUE(SharingTestAccess::isAdding(*sheet));
    EXPECT_TRUE(SharingTestAccess::error(*sheet).isEmpty());
    SharingTestAccess::cancelButton(sheet->shareSheet())->click();
    ASSERT_TRUE(test::waitUntil([&] { return !SharingTestAccess::isAdding(*sheet); }));
    // Coming back from the share sheet must not bring the old error back.
    EXPECT_TRUE(SharingTestAccess::error(*sheet).isEmpty());
    dialog->reject();
}

TEST_F(MembersSheet, AnUnknownShareShowsAnEmptyCard)

{
    // With an id that Alice's device does not know there is not even an owner's row, yet the done
    // button has to work so that the sheet can be closed.
    ShareMembersSheet sheet(environment(*alice), QStringLiteral("no-such-share"));
    show(sheet);
    EXPECT_TRUE(SharingTestAccess::rows(sheet).empty());
    EXPECT_TRUE(SharingTestAccess::doneButton(sheet)->isEnabled());
}

} // namespace
} // namespace pellum::sharing::viewtest
