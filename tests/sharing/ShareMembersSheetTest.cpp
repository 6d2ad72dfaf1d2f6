// The members sheet on Alice's real share manager: status lines, dividers,
// one open code, role changes, removals with their confirmation, busy
// controls and the error notice.

#include "SharingViewTestSupport.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/StyledButton.h"
#include "sharing/SafetyCodeView.h"
#include "sharing/ShareCrypto.h"
#include "sharing/ShareMembersSheet.h"
#include "sharing/ShareNoteSheet.h"
#include "support/TestAccess.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>

namespace pellum::sharing::viewtest {
namespace {

class MembersSheet : public SharingViews {
protected:
    std::unique_ptr<Device> carol;
    QString id;

    void withCarol()
    {
        id = sharedWithBob();
        carol = std::make_unique<Device>(server, network, "carol@example.org", test::testKey(3));
        carol->refresh();
        const ShareManager::Person person = alice->lookup(QStringLiteral("carol@example.org"));
        wait(alice->shares->enqueue([&]() { return alice->shares->addMember(id, person, ShareRole::write); }));
        alice->refresh();
    }

    static QStringList statuses(const ShareMembersSheet &sheet)
    {
        QStringList out;
        for (const auto &row : TestAccess::rows(sheet))
            out << row.email->text() + QStringLiteral(" | ") + row.status->text();
        return out;
    }

    static const ShareMembersSheet::Row &row(const ShareMembersSheet &sheet, const QString &email)
    {
        for (const auto &r : TestAccess::rows(sheet))
            if (r.email->text() == email)
                return r;
        static const ShareMembersSheet::Row none;
        ADD_FAILURE() << "no row for " << email.toStdString();
        return none;
    }

    static void settle(const ShareMembersSheet &sheet)
    {
        ASSERT_TRUE(test::waitUntil([&] { return !TestAccess::isBusy(sheet); }));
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
    EXPECT_FALSE(TestAccess::rows(sheet)[0].picker);
    EXPECT_FALSE(TestAccess::rows(sheet)[0].remove);
    EXPECT_TRUE(TestAccess::rows(sheet)[0].divider);
    EXPECT_FALSE(TestAccess::rows(sheet)[1].divider);
    EXPECT_TRUE(TestAccess::rows(sheet)[1].picker);
    EXPECT_TRUE(TestAccess::rows(sheet)[1].remove);
    EXPECT_TRUE(TestAccess::addButton(sheet)->isEnabled());

    bob->accept(id);
    test::awaitTask(alice->shares->setVerified(
        QStringLiteral("bob@example.org"), *TestAccess::cache(bob->shares)->publicKey, true));
    alice->refresh();
    EXPECT_EQ(statuses(sheet).at(1), QStringLiteral("bob@example.org | Kabul etti · kod karşılaştırıldı"));
}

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
    EXPECT_FALSE(TestAccess::openCode(sheet));
    for (const auto &r : TestAccess::rows(sheet))
        EXPECT_FALSE(r.codeView);
}

TEST_F(MembersSheet, ChangingARoleWaitsForThePublishedShare)
{
    id = sharedWithBob();
    alice->refresh();
    ShareMembersSheet sheet(environment(*alice), id);
    show(sheet);
    server.clearRequests();
    // The role it already has: nothing is sent.
    TestAccess::writeButton(row(sheet, QStringLiteral("bob@example.org")).picker)->click();
    EXPECT_FALSE(TestAccess::isBusy(sheet));
    EXPECT_EQ(server.count("PUT", "/api/shares/" + id.toStdString() + "/members"), 0U);
    TestAccess::readButton(row(sheet, QStringLiteral("bob@example.org")).picker)->click();
    EXPECT_TRUE(TestAccess::isBusy(sheet));
    // While it runs: pickers, removals and adding are shut; the code is not.
    EXPECT_EQ(TestAccess::role(row(sheet, QStringLiteral("bob@example.org")).picker), ShareRole::write);
    EXPECT_FALSE(row(sheet, QStringLiteral("bob@example.org")).picker->isEnabled());
    EXPECT_FALSE(row(sheet, QStringLiteral("bob@example.org")).remove->isEnabled());
    EXPECT_FALSE(TestAccess::addButton(sheet)->isEnabled());
    EXPECT_TRUE(row(sheet, QStringLiteral("bob@example.org")).code->isEnabled());
    EXPECT_TRUE(TestAccess::doneButton(sheet)->isEnabled());
    settle(sheet);
    EXPECT_EQ(toast(), QStringLiteral("bob@example.org: Okuyabilir"));
    EXPECT_EQ(TestAccess::role(row(sheet, QStringLiteral("bob@example.org")).picker), ShareRole::read);
    advance(1800ms);
    EXPECT_FALSE(toast());
}

TEST_F(MembersSheet, RemovalAsksFirstAndARefusalShowsTheNotice)
{
    withCarol();
    ShareMembersSheet sheet(environment(*alice), id);
    show(sheet);
    row(sheet, QStringLiteral("carol@example.org")).remove->click();
    ASSERT_TRUE(TestAccess::confirmation(sheet));
    EXPECT_EQ(TestAccess::title(TestAccess::confirmation(sheet)),
        QStringLiteral("carol@example.org çıkarılsın mı? Şimdiye kadar gördüğünü görmeye devam edebilir, sonraki "
                       "değişiklikleri göremez."));
    TestAccess::cancelButton(TestAccess::confirmation(sheet))->click();
    QApplication::processEvents();
    EXPECT_FALSE(TestAccess::isBusy(sheet));
    EXPECT_EQ(TestAccess::memberCount(sheet), 3);

    server.script("PUT", "/api/shares/" + id.toStdString() + "/members",
        ScriptedReply { 500, R"({"error":"server_error"})" });
    row(sheet, QStringLiteral("carol@example.org")).remove->click();
    TestAccess::confirmation(sheet)->buttons().front()->click();
    settle(sheet);
    EXPECT_FALSE(TestAccess::error(sheet).isEmpty());
    EXPECT_FALSE(toast());
    EXPECT_EQ(TestAccess::memberCount(sheet), 3);

    row(sheet, QStringLiteral("carol@example.org")).remove->click();
    TestAccess::confirmation(sheet)->buttons().front()->click();
    // The next operation clears the notice when it starts.
    EXPECT_TRUE(TestAccess::error(sheet).isEmpty());
    settle(sheet);
    EXPECT_EQ(toast(), QStringLiteral("carol@example.org çıkarıldı."));
    EXPECT_EQ(TestAccess::memberCount(sheet), 2);
}

TEST_F(MembersSheet, AddingSwapsInTheShareSheetAndCancelComesBack)
{
    id = sharedWithBob();
    alice->refresh();
    ShareMembersSheet sheet(environment(*alice), id);
    show(sheet);
    TestAccess::addButton(sheet)->click();
    ASSERT_TRUE(TestAccess::isAdding(sheet));
    EXPECT_EQ(sheet.shareSheet()->titleLabel()->text(), QStringLiteral("Kişi ekle"));
    TestAccess::cancelButton(sheet.shareSheet())->click();
    ASSERT_TRUE(test::waitUntil([&] { return !TestAccess::isAdding(sheet); }));
    EXPECT_FALSE(toast());
}

TEST_F(MembersSheet, AddingStopsOnceTheListHoldsFiftyOneEntries)
{
    // A server that takes more than 50, so the sheet alone keeps the limit.
    server.setShareMemberLimit(60);
    id = sharedWithBob();
    ShareMembersSheet sheet(environment(*alice), id);
    show(sheet);
    int next = 3; // Alice and Bob are the first two entries
    const auto addUpTo = [&](int entries) {
        for (; next <= entries; ++next) {
            const std::string mail = "kisi" + std::to_string(next) + "@example.org";
            Device(server, network, mail, test::testKey(static_cast<std::uint8_t>(next))).refresh();
            // Lookups (two for each addition) are limited per minute.
            if (next % 10 == 0)
                server.advanceClock(std::chrono::seconds(61));
            const ShareManager::Person person = alice->lookup(QString::fromStdString(mail));
            wait(alice->shares->enqueue([&]() { return alice->shares->addMember(id, person, ShareRole::read); }));
        }
        alice->refresh();
        QApplication::processEvents();
    };
    addUpTo(50);
    ASSERT_EQ(TestAccess::memberCount(sheet), 50);
    EXPECT_TRUE(TestAccess::addButton(sheet)->isEnabled());
    TestAccess::addButton(sheet)->click();
    ASSERT_TRUE(TestAccess::isAdding(sheet));
    TestAccess::cancelButton(sheet.shareSheet())->click();
    ASSERT_TRUE(test::waitUntil([&] { return !TestAccess::isAdding(sheet); }));

    addUpTo(51);
    ASSERT_EQ(TestAccess::memberCount(sheet), 51);
    EXPECT_FALSE(TestAccess::addButton(sheet)->isEnabled());
    TestAccess::addButton(sheet)->click();
    EXPECT_FALSE(TestAccess::isAdding(sheet));

    // One removal brings the list back to 50 and the button back.
    wait(alice->shares->enqueue([&]() { return alice->shares->removeMember(id, bob->userId); }));
    alice->refresh();
    QApplication::processEvents();
    ASSERT_EQ(TestAccess::memberCount(sheet), 50);
    EXPECT_TRUE(TestAccess::addButton(sheet)->isEnabled());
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
    const auto shown = [](const ShareMembersSheet::Row &r) {
        const auto *label = qobject_cast<const ElidedLabel *>(r.email);
        EXPECT_TRUE(label);
        return label ? TestAccess::shownText(label) : QString();
    };
    const ShareMembersSheet::Row &cut = row(sheet, longMail);
    EXPECT_TRUE(shown(cut).endsWith(QStringLiteral("…"))) << shown(cut).toStdString();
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
    QPointer<StyledButton> remove = row(sheet, QStringLiteral("bob@example.org")).remove;
    QPointer<QLabel> status = row(sheet, QStringLiteral("carol@example.org")).status;
    ASSERT_TRUE(remove);
    QTest::mousePress(remove, Qt::LeftButton, {}, remove->rect().center());
    // A publish between press and release: Carol's code was compared.
    test::awaitTask(alice->shares->setVerified(
        QStringLiteral("carol@example.org"), *TestAccess::cache(carol->shares)->publicKey, true, carol->userId));
    QApplication::processEvents();
    // Updated in place: the same widgets, the new text.
    EXPECT_EQ(row(sheet, QStringLiteral("carol@example.org")).status, status.data());
    EXPECT_EQ(row(sheet, QStringLiteral("carol@example.org")).status->text(),
        QStringLiteral("Bekliyor · kod karşılaştırıldı"));
    ASSERT_TRUE(remove);
    EXPECT_EQ(row(sheet, QStringLiteral("bob@example.org")).remove, remove.data());
    QTest::mouseRelease(remove, Qt::LeftButton, {}, remove->rect().center());
    ASSERT_TRUE(TestAccess::confirmation(sheet));
    EXPECT_TRUE(TestAccess::title(TestAccess::confirmation(sheet))
                    .startsWith(QStringLiteral("bob@example.org çıkarılsın mı?")));
}

TEST_F(MembersSheet, AHugeListMakesRowsOnlyForWhatIsInView)
{
    id = sharedWithBob();
    server.padMemberLists(400, *server.sharingPublicKey(bob->userId.toStdString()));
    alice->refresh();
    ShareMembersSheet sheet(environment(*alice), id);
    show(sheet);
    ASSERT_EQ(TestAccess::memberCount(sheet), 402);
    EXPECT_GT(TestAccess::rows(sheet).size(), 3U);
    EXPECT_LT(TestAccess::rows(sheet).size(), 20U);
    EXPECT_EQ(TestAccess::rows(sheet).front().email->text(), QStringLiteral("alice@example.org"));
    QScrollBar *bar = TestAccess::memberList(sheet)->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_LT(TestAccess::rows(sheet).size(), 20U);
    ASSERT_FALSE(TestAccess::rows(sheet).empty());
    EXPECT_EQ(TestAccess::rows(sheet).back().email->text(), QStringLiteral("uye399@example.org"));
    // A row scrolled into view has its code, computed as it came into view.
    const ShareMembersSheet::Row last = TestAccess::rows(sheet).back();
    ASSERT_TRUE(last.code);
    last.code->click();
    QApplication::processEvents();
    ASSERT_TRUE(TestAccess::rows(sheet).back().codeView);
    EXPECT_EQ(TestAccess::codeText(TestAccess::rows(sheet).back().codeView),
        safetyCode(*TestAccess::cache(alice->shares)->publicKey,
            QString::fromStdString(*server.sharingPublicKey(bob->userId.toStdString()))));
}

TEST_F(MembersSheet, TheDialogIsSizedSoEveryControlIsInReach)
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
    ASSERT_EQ(TestAccess::rows(sheet).size(), 3U);
    for (const auto &r : TestAccess::rows(sheet)) {
        // A usual address is read whole beside the controls.
        if (const auto *label = qobject_cast<const ElidedLabel *>(r.email)) {
            EXPECT_EQ(TestAccess::shownText(label), r.email->text());
        }
        if (!r.remove)
            continue;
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
    EXPECT_TRUE(TestAccess::memberList(sheet)->verticalScrollBar()->maximum() == 0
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
    ASSERT_EQ(TestAccess::rows(sheet).size(), 3U);
    const int listHeight = TestAccess::memberList(sheet)->height();
    server.script("PUT", "/api/shares/" + id.toStdString() + "/members",
        ScriptedReply { 500, R"({"error":"server_error"})" });
    row(*sheet, QStringLiteral("carol@example.org")).remove->click();
    TestAccess::confirmation(*sheet)->buttons().front()->click();
    settle(*sheet);
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_FALSE(TestAccess::error(*sheet).isEmpty());
    EXPECT_GE(TestAccess::memberList(sheet)->height(), listHeight);
    EXPECT_EQ(TestAccess::memberList(sheet)->verticalScrollBar()->maximum(), 0);
    TestAccess::addButton(*sheet)->click();
    ASSERT_TRUE(TestAccess::isAdding(*sheet));
    EXPECT_TRUE(TestAccess::error(*sheet).isEmpty());
    TestAccess::cancelButton(sheet->shareSheet())->click();
    ASSERT_TRUE(test::waitUntil([&] { return !TestAccess::isAdding(*sheet); }));
    EXPECT_TRUE(TestAccess::error(*sheet).isEmpty());
    dialog->reject();
}

TEST_F(MembersSheet, AnUnknownShareShowsAnEmptyCard)

{
    ShareMembersSheet sheet(environment(*alice), QStringLiteral("no-such-share"));
    show(sheet);
    EXPECT_TRUE(TestAccess::rows(sheet).empty());
    EXPECT_TRUE(TestAccess::doneButton(sheet)->isEnabled());
}

} // namespace
} // namespace pellum::sharing::viewtest
