// The share sheet and the safety-code box on Alice's real share manager:
// refusals before any request, lookups, the role sent, the toasts and the
// closing contract.

#include "SharingViewTestSupport.h"
#include "app/ui/StyledButton.h"
#include "sharing/SafetyCodeView.h"
#include "sharing/ShareError.h"
#include "sharing/ShareNoteSheet.h"
#include "sharing/SharingTestAccess.h"

#include <QAccessible>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>

namespace pellum::sharing::viewtest {
namespace {

// Fixture with two ways to get a page. sheet() builds one with no dialog around it and records its
// callbacks in the members below; openDialog() opens the real dialog over a shown window, for
// tests that ask what is in view.
class ShareSheet : public SharingViews {
protected:
    int closed = 0;
    int dismissed = 0;
    // One entry for each time the page reports its result: an id after a new share, nullopt after
    // adding a person to an existing one.
    std::vector<std::optional<QString>> done;

    // Without withOnClose the function stays empty, and a finished page then goes through dismiss
    // instead. The callbacks capture the fixture, so the page must not outlive the test body that
    // holds it.
    std::unique_ptr<ShareNoteSheet> sheet(const ShareTarget &target, bool withOnClose)
    {
        std::function<void()> onClose;
        if (withOnClose)
            onClose = [this] { ++closed; };
        auto page = std::make_unique<ShareNoteSheet>(
            environment(*alice), target, onClose, [this](std::optional<QString> id) { done.push_back(id); });
        page->dismiss = [this] { ++dismissed; };
        return page;
    }

    // The dialog of the sheet for a new note, over a window; the page in it.
    QWidget hostWindow;
    // The dialog can be deleted once it closes, so it is held by a QPointer, which turns null
    // instead of dangling.
    QPointer<SharingSheet> shown;
    QString dialogNote;
    // Returns null when no dialog opened or it holds no page, so callers assert on the result
    // first. The events are run once for the host window and again for the dialog, because visible
    // regions are only meaningful after both are shown and laid out.
    ShareNoteSheet *openDialog()
    {
        dialogNote = alice->newNote(QStringLiteral("Liste"), QStringLiteral("süt"));
        hostWindow.resize(900, 700);
        hostWindow.show();
        QApplication::processEvents();
        shown = openShareSheet(
            environment(*alice), ShareTarget::create(dialogNote), [](std::optional<QString>) {}, &hostWindow);
        QApplication::processEvents();
        return shown ? shown->findChild<ShareNoteSheet *>() : nullptr;
    }

    // Waits for the running request to end. A timeout fails the test, but ASSERT_TRUE returns only
    // from this helper, so the caller's next lines still run.
    static void finish(ShareNoteSheet &page)
    {
        ASSERT_TRUE(test::waitUntil([&] { return !page.isBusy(); }));
    }
};

TEST_F(ShareSheet, RefusesBeforeAnyRequest)
{
    struct Case {
        const char *name;
        QString email;
        bool withAttachment;
        QString error;
    };
    // Each case breaks one condition only: the first has a plain note and an address of nothing
    // but whitespace, the second a usable address and a note with an attachment.
    const std::vector<Case> cases = {
        { "blank", QStringLiteral(" \t "), false, QStringLiteral("E-posta adresini yaz.") },
        { "attachment", QStringLiteral("bob@example.org"), true, QStringLiteral("Ekli notlar henüz paylaşılamaz.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString noteID = alice->newNote(QStringLiteral("Liste"), QStringLiteral("süt"));
        if (c.withAttachment) {
            AttachmentMeta meta;
            meta.id = QStringLiteral("a1");
            meta.name = QStringLiteral("resim.png");
            alice->vault->addAttachment(noteID, meta);
        }
        auto page = sheet(ShareTarget::create(noteID), false);
        // Drops whatever was sent while the note and the page were set up, so the count below
        // covers the click alone.
        server.clearRequests();
        SharingTestAccess::emailField(page)->setText(c.email);
        click(SharingTestAccess::primaryButton(page));
        EXPECT_EQ(SharingTestAccess::error(page), c.error);
        // Checked with no wait after the click: the refusal comes at once and the page never stays
        // in its busy state. The button keeping its first label shows that the page is still at
        // the address step.
        EXPECT_FALSE(page->isBusy());
        EXPECT_EQ(SharingTestAccess::primaryButton(page)->text(), QStringLiteral("Devam et"));
        EXPECT_EQ(server.count("POST", "/api/shares/lookup"), 0U);
    }
}

TEST_F(ShareSheet, AFailedLookupLeavesTheFieldForACorrection)
{
    const QString noteID = alice->newNote(QStringLiteral("Liste"), QStringLiteral("süt"));
    auto page = sheet(ShareTarget::create(noteID), false);
    SharingTestAccess::emailField(page)->setText(QStringLiteral("kimse@example.org"));
    click(SharingTestAccess::primaryButton(page));
    // These checks must come before finish(), while the lookup is still under way. Address and
    // cancel button are both locked for that time.
    EXPECT_TRUE(page->isBusy());
    EXPECT_FALSE(SharingTestAccess::emailField(page)->isEnabled());
    EXPECT_FALSE(SharingTestAccess::cancelButton(page)->isEnabled());
    finish(*page);
    EXPECT_FALSE(SharingTestAccess::error(page).isEmpty());
    EXPECT_TRUE(SharingTestAccess::emailField(page)->isEnabled());
    EXPECT_FALSE(SharingTestAccess::found(page));
    EXPECT_FALSE(SharingTestAccess::safetyCode(page));
    // Corrected, with spaces and capitals: the lookup normalises it.
    SharingTestAccess::emailField(page)->setText(QStringLiteral("  Bob@Example.ORG "));
    // The failed lookup left no person behind, so this click looks up again instead of going on to
    // share.
    click(SharingTestAccess::primaryButton(page));
    finish(*page);
    ASSERT_TRUE(SharingTestAccess::found(page));
    EXPECT_TRUE(SharingTestAccess::error(page).isEmpty());
    // Once a person is found the address stays locked, so the person and the code on display keep
    // matching the address above them.
    EXPECT_FALSE(SharingTestAccess::emailField(page)->isEnabled());
    EXPECT_EQ(SharingTestAccess::primaryButton(page)->text(), QStringLiteral("Paylaş"));
    ASSERT_TRUE(SharingTestAccess::safetyCode(page));
    EXPECT_EQ(SharingTestAccess::codeText(SharingTestAccess::safetyCode(page)), SharingTestAccess::found(page)->safetyCode);
}

TEST_F(ShareSheet, TheDialogGrowsSoTheNoticeAndTheCodeAreInView)
{
    ShareNoteSheet *page = openDialog();
    ASSERT_TRUE(page);
    QPointer<SharingSheet> dialog = shown;
    // A widget's visible region is clipped by its parents. Its bounding rectangle equals the
    // widget's own only if no edge is cut off; a box half scrolled away would give a smaller one.
    const auto inView = [](const QWidget *w) { return w->visibleRegion().boundingRect() == w->rect(); };
    ASSERT_TRUE(SharingTestAccess::noticeLabel(page));
    EXPECT_TRUE(inView(SharingTestAccess::noticeLabel(page)));
    SharingTestAccess::emailField(page)->setText(QStringLiteral("bob@example.org"));
    click(SharingTestAccess::primaryButton(page));
    finish(*page);
    // The safety code is added when the lookup ends, and handling the events that follow can post
    // further ones, so the queue is run twice before anything is measured.
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_TRUE(SharingTestAccess::safetyCode(page));
    EXPECT_TRUE(inView(SharingTestAccess::safetyCode(page)));
    EXPECT_TRUE(inView(SharingTestAccess::tickBox(SharingTestAccess::safetyCode(page))));
    EXPECT_TRUE(inView(SharingTestAccess::noticeLabel(page)));
    EXPECT_TRUE(inView(SharingTestAccess::primaryButton(page)));
    // Growing has a limit: the dialog may not become taller than the usable part of its screen.
    EXPECT_LE(dialog->height(), dialog->screen()->availableGeometry().height());
    dialog->reject();
}

TEST_F(ShareSheet, ARefusedCreationIsToldInViewAndTheNoteStaysOnlyInTheVault)
{
    ShareNoteSheet *page = openDialog();
    ASSERT_TRUE(page);
    QPointer<SharingSheet> dialog = shown;
    SharingTestAccess::emailField(page)->setText(QStringLiteral("bob@example.org"));
    click(SharingTestAccess::primaryButton(page));
    finish(*page);
    // The server answers the creation with a head the app refuses.
    server.misnameAnsweredHeads("00000000-0000-4000-8000-000000000000");
    // The first click only looked Bob up; this one asks for the share, and the answer carries the
    // wrong id.
    click(SharingTestAccess::primaryButton(page));
    finish(*page);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(SharingTestAccess::error(page), QStringLiteral("Sunucudan beklenmeyen bir yanıt geldi."));
    const QWidget *box = SharingTestAccess::errorBox(page);
    // Tells a box that is wholly out of view from one that is only cut off, which the comparison
    // after it would catch. The streamed geometry shows where the box ended up when this fails.
    EXPECT_FALSE(box->visibleRegion().isEmpty())
        << box->isVisible() << " " << box->geometry().y() << "+" << box->height() << " in " << dialog->height();
    EXPECT_EQ(box->visibleRegion().boundingRect(), box->rect());
    // The hook is removed before the refresh so that Alice reads ordinary answers. After it, the
    // note must be in her vault, in none of her shares, and no share may be left on the server.
    server.clearSharingHooks();
    alice->refresh();
    EXPECT_TRUE(alice->vault->note(dialogNote));
    EXPECT_TRUE(alice->shares->notes().empty());
    EXPECT_EQ(server.shareCount(), 0U);
    dialog->reject();
}

TEST_F(ShareSheet, ReturnOnAnUnknownAddressTellsItInView)
{
    ShareNoteSheet *page = openDialog();
    ASSERT_TRUE(page);
    QPointer<SharingSheet> dialog = shown;
    QTest::keyClicks(SharingTestAccess::emailField(page), QStringLiteral("kimse@example.org"));
    // Return in the field has to start the same lookup as the button, so no button is clicked in
    // this test.
    QTest::keyClick(SharingTestAccess::emailField(page), Qt::Key_Return);
    finish(*page);
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_FALSE(SharingTestAccess::error(page).isEmpty());
    const QWidget *box = SharingTestAccess::errorBox(page);
    EXPECT_EQ(box->visibleRegion().boundingRect(), box->rect())
        << box->geometry().y() << "+" << box->height() << " in " << dialog->height();
    // mapTo gives the box's corner in dialog coordinates, so this checks that the whole box lies
    // inside the dialog's own area.
    EXPECT_TRUE(dialog->rect().contains(QRect(box->mapTo(dialog, QPoint(0, 0)), box->size())));
    dialog->reject();
}

TEST_F(ShareSheet, ARoleChangedAfterTheLookupIsSent)
{
    const QString noteID = alice->newNote(QStringLiteral("Liste"), QStringLiteral("süt"));
    auto page = sheet(ShareTarget::create(noteID), false);
    SharingTestAccess::emailField(page)->setText(QStringLiteral("bob@example.org"));
    click(SharingTestAccess::primaryButton(page));
    finish(*page);
    // The role is changed between the two clicks: the lookup ran with the initial choice, and
    // sharing has to read the picker again rather than use a value kept from then.
    SharingTestAccess::readButton(SharingTestAccess::rolePicker(page))->click();
    EXPECT_EQ(SharingTestAccess::role(page), ShareRole::read);
    click(SharingTestAccess::primaryButton(page));
    // The picker is locked while the share is being created, so the role on display cannot drift
    // from the one sent.
    EXPECT_FALSE(SharingTestAccess::rolePicker(page)->isEnabled());
    finish(*page);
    ASSERT_EQ(done.size(), 1U);
    ASSERT_TRUE(done[0]);
    // No onClose was given, so success dismisses the page, once.
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(toast(), QStringLiteral("Not bob@example.org ile paylaşıldı. Kabul edince görecek."));
    // The toast lasts three seconds of the test's clock: it is still there at 2900 ms and gone at
    // 2900 + 100 = 3000 ms.
    advance(2900ms);
    EXPECT_TRUE(toast());
    advance(100ms);
    EXPECT_FALSE(toast());
    // Bob's device has to fetch before it knows of the share. Reading the role there proves what
    // reached the server, not just what Alice's page showed.
    bob->refresh();
    EXPECT_EQ(bob->note(*done[0]).role, ShareRole::read);
    // Sharing moves the note: it is no longer in the vault under its old id.
    EXPECT_FALSE(alice->vault->note(noteID));
}

TEST_F(ShareSheet, AddingCallsOnCloseAndHandsNoID)
{
    const QString id = sharedWithBob();
    auto carol = std::make_unique<Device>(server, network, "carol@example.org", test::testKey(3));
    carol->refresh();
    auto page = sheet(ShareTarget::add(id), true);
    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("Kişi ekle"));
    // Cancel first: onClose, no dismissal.
    click(SharingTestAccess::cancelButton(page));
    // The page only calls onClose and leaves the closing to its owner. Here the test still holds
    // it, so the same page goes on to add Carol and the count reaches 2.
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(dismissed, 0);
    SharingTestAccess::emailField(page)->setText(QStringLiteral("carol@example.org"));
    click(SharingTestAccess::primaryButton(page));
    finish(*page);
    EXPECT_EQ(SharingTestAccess::primaryButton(page)->text(), QStringLiteral("Ekle"));
    click(SharingTestAccess::primaryButton(page));
    finish(*page);
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(dismissed, 0);
    ASSERT_EQ(done.size(), 1U);
    // The share existed before, so there is no new id to hand over and the entry is nullopt.
    EXPECT_FALSE(done[0]);
    EXPECT_EQ(toast(), QStringLiteral("carol@example.org eklendi. Kabul edince görecek."));
    ASSERT_TRUE(alice->note(id).members);
    // Alice, Bob and Carol: the owner counts as a member too.
    EXPECT_EQ(alice->note(id).members->size(), 3U);
}

TEST_F(ShareSheet, AFailedAddKeepsThePersonForARetry)
{
    const QString id = sharedWithBob();
    auto page = sheet(ShareTarget::add(id), true);
    // Bob already belongs to this note. The lookup still finds him, and the refusal comes only
    // with the second click, when he is to be added.
    SharingTestAccess::emailField(page)->setText(QStringLiteral("bob@example.org"));
    click(SharingTestAccess::primaryButton(page));
    finish(*page);
    click(SharingTestAccess::primaryButton(page));
    finish(*page);
    EXPECT_EQ(SharingTestAccess::error(page), shareText::alreadyMember);
    EXPECT_TRUE(SharingTestAccess::found(page));
    EXPECT_TRUE(SharingTestAccess::primaryButton(page)->isEnabled());
    // A failed add neither closes the page nor reports a result, so the user can try again from
    // the same state.
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(done.empty());
}

TEST_F(ShareSheet, TheDialogCannotBeDismissedWhileBusy)
{
    const QString noteID = alice->newNote(QStringLiteral("Liste"), QStringLiteral("süt"));
    QWidget window;
    window.resize(800, 600);
    window.show();
    // openDialog() discards the result, so this test opens its own dialog and collects what is
    // reported.
    std::vector<std::optional<QString>> results;
    QPointer<SharingSheet> dialog = openShareSheet(
        environment(*alice), ShareTarget::create(noteID), [&](std::optional<QString> r) { results.push_back(r); },
        &window);
    ASSERT_TRUE(dialog);
    auto *page = dialog->findChild<ShareNoteSheet *>();
    ASSERT_TRUE(page);
    SharingTestAccess::emailField(page)->setText(QStringLiteral("bob@example.org"));
    SharingTestAccess::primaryButton(page)->click();
    ASSERT_TRUE(page->isBusy());
    // Both ways out are tried: reject(), which Escape leads to in a QDialog, and close(), which
    // the window's close button leads to. Neither may hide the dialog during the lookup.
    dialog->reject();
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return !page->isBusy(); }));
    SharingTestAccess::primaryButton(page)->click();
    // Waits for the result rather than for isBusy(), because success closes the dialog and the
    // page pointer may no longer be valid.
    ASSERT_TRUE(test::waitUntil([&] { return !results.empty(); }));
    ASSERT_EQ(results.size(), 1U);
    EXPECT_TRUE(results[0]);
}

TEST_F(ShareSheet, TheSafetyTickFollowsClicksThenTheStoredFlag)
{
    std::vector<bool> reported;
    SafetyCodeView box(QStringLiteral("bob@example.org"), QStringLiteral("12345 67890 12345 67890 12345 67890"), false,
        false, [&](bool v) { reported.push_back(v); });
    EXPECT_FALSE(SharingTestAccess::isTicked(box));
    EXPECT_EQ(SharingTestAccess::tickBox(box)->accessibleDescription(), QStringLiteral("Kapalı"));
    // The box is never shown in this test, so isVisible() would be false in any case;
    // isVisibleTo() tells whether the label itself is hidden.
    EXPECT_FALSE(SharingTestAccess::warning(box)->isVisibleTo(&box));
    EXPECT_EQ(SharingTestAccess::codeText(box), QStringLiteral("12345 67890 12345 67890 12345 67890"));
    // Two quick clicks before the owner answers.
    SharingTestAccess::tickBox(box)->click();
    EXPECT_TRUE(SharingTestAccess::isTicked(box));
    EXPECT_EQ(SharingTestAccess::tickBox(box)->accessibleDescription(), QStringLiteral("Açık"));
    // The stored flag is still false here. The second click must flip the tick on display;
    // flipping the stored flag would report true twice instead of true, then false.
    SharingTestAccess::tickBox(box)->click();
    EXPECT_EQ(reported, (std::vector<bool> { true, false }));
    EXPECT_FALSE(SharingTestAccess::isTicked(box));
    // The stored flag takes over when it changes.
    box.setVerified(true);
    EXPECT_TRUE(SharingTestAccess::isTicked(box));
    // A click overrides the stored flag on display again, until that flag next changes.
    SharingTestAccess::tickBox(box)->click();
    EXPECT_FALSE(SharingTestAccess::isTicked(box));
    EXPECT_EQ(reported.back(), false);

    // The last flag brings up the warning that the code has changed, and the tick starts empty so
    // that the code is compared anew.
    SafetyCodeView changed(
        QStringLiteral("bob@example.org"), QStringLiteral("1"), false, true, [](bool) {});
    EXPECT_TRUE(SharingTestAccess::warning(changed)->isVisibleTo(&changed));
    EXPECT_EQ(SharingTestAccess::warning(changed)->text(),
        QStringLiteral("bob@example.org için güvenlik kodu değişti. Hesabını yeniden "
                       "kurmuş olabilir; yeniden karşılaştır."));
    EXPECT_FALSE(SharingTestAccess::isTicked(changed));
}

TEST_F(ShareSheet, TheSafetyTickIsACheckBoxToAssistiveTechnologyAndTheKeyboard)
{
    std::vector<bool> reported;
    SafetyCodeView box(QStringLiteral("bob@example.org"), QStringLiteral("12345 67890"), false, false,
        [&](bool v) { reported.push_back(v); });
    box.show();
    // Keyboard focus needs an active window, so the key press below would not reach the box before
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    QAccessibleInterface *tick = QAccessible::queryAccessibleInterface(SharingTestAccess::tickBox(box));
    ASSERT_TRUE(tick);
    EXPECT_EQ(tick->role(), QAccessible::CheckBox);
    EXPECT_EQ(tick->text(QAccessible::Name), QStringLiteral("Karşılaştırdım, aynı"));
    EXPECT_TRUE(tick->state().checkable);
    EXPECT_FALSE(tick->state().checked);
    // Space on the focused box flips it; the state follows what it shows.
    SharingTestAccess::tickBox(box)->setFocus();
    QTest::keyClick(SharingTestAccess::tickBox(box), Qt::Key_Space);
    EXPECT_EQ(reported, std::vector<bool> { true });
    EXPECT_TRUE(tick->state().checked);
    // The owner's stored flag rules again once it changes.
    box.setVerified(true);
    // The flag was false from the start, so setting false alone would be no change and the clicked
    // tick would stay. Going to true first makes this a real change, which clears it.
    box.setVerified(false);
    EXPECT_FALSE(SharingTestAccess::isTicked(box));
    EXPECT_FALSE(tick->state().checked);
}

TEST_F(ShareSheet, MarkingTheCodeStoresTheTrust)
{
    const QString noteID = alice->newNote(QStringLiteral("Liste"), QStringLiteral("süt"));
    auto page = sheet(ShareTarget::create(noteID), false);
    SharingTestAccess::emailField(page)->setText(QStringLiteral("bob@example.org"));
    click(SharingTestAccess::primaryButton(page));
    finish(*page);
    ASSERT_TRUE(SharingTestAccess::safetyCode(page));
    SharingTestAccess::tickBox(SharingTestAccess::safetyCode(page))->click();
    // The click returns before the trust is stored and the found person updated. The person is
    // optional, so it is tested before its flag is read.
    ASSERT_TRUE(test::waitUntil([&] { return SharingTestAccess::found(page) && SharingTestAccess::found(page)->verified; }));
    // Trust is looked up by address and public key together, so the mark belongs to this key and
    // not to the address alone.
    EXPECT_TRUE(
        SharingTestAccess::contactTrust(alice->shares, QStringLiteral("bob@example.org"), SharingTestAccess::found(page)->publicKey)
            .verified);
    EXPECT_TRUE(SharingTestAccess::isTicked(SharingTestAccess::safetyCode(page)));
}

} // namespace
} // namespace pellum::sharing::viewtest
