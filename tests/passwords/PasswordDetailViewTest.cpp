/*
 * Drives the detail page of one password entry as a user would, by clicking its buttons and
 * reading what it shows. A typical test stores an entry, shows the page and sets the gate closed
 * or passed before a click. With the gate closed the click leaves a request with a reason, and
 * running that request performs the action. Results are then read from the host's recorded copies
 * and opened links, the toast, or the vault itself. The last tests build the one-time code row
 * without a page and check how codes are split for display and speech.
 */
#include "PasswordViewTestSupport.h"

#include "app/ui/AppUITestAccess.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/StyledButton.h"
#include "passwords/PasswordDetailView.h"
#include "passwords/PasswordsTestAccess.h"
#include "passwords/TOTP.h"
#include "passwords/TOTPRow.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace pellum::test {
namespace {

// RFC 6238's SHA1 secret, "12345678901234567890" in Base32.
const QString kCode = QStringLiteral("otpauth://totp/Site:ayse?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Site");

// Holds the page under test beside what the base fixture provides. The page works on the fixture's
// host and ui, and as a member of the derived class it is destroyed before the base part.
class DetailTest : public PasswordViewTest {
protected:
    // Stores the entry and returns the id that show() takes. The vault is opened on first use,
    // which lets a test show a page while no vault is open at all.
    QString add(PasswordPayload p)
    {
        if (!vault)
            openVault();
        return vault->addPassword(p).id;
    }
    void show(const QString &id)
    {
        // The new page is built before the assignment destroys the old one, so both exist for a
        // moment. Button pointers taken from the earlier page dangle after this line and must be
        // looked up again.
        page = std::make_unique<PasswordDetailView>(host, ui, id);
        page->resize(700, 900);
        page->show();
    }
    // Gives null when the current page has no such button, which the tests use to check for
    // absence. Look the button up anew after show().
    StyledButton *button(const QString &name) { return PasswordsTestAccess::button(page, name); }
    std::unique_ptr<PasswordDetailView> page;
};

TEST_F(DetailTest, MissingEntryOrClosedVaultShowsOnlyNotFound)
{
    // No vault is open yet, so the page is built with nothing to read. Opening the vault
    // afterwards must not turn it into an entry page, because the new vault does not hold this id
    // either.
    show(entryID(1));
    EXPECT_TRUE(PasswordsTestAccess::isMissing(page));
    EXPECT_EQ(PasswordsTestAccess::texts(page), QStringList { QStringLiteral("Parola bulunamadı") });
    openVault();
    EXPECT_TRUE(PasswordsTestAccess::isMissing(page));
    EXPECT_FALSE(button(QStringLiteral("Çöp kutusuna taşı")));
}

TEST_F(DetailTest, RowsFollowWhatTheEntryHolds)
{
    struct Case {
        const char *name;
        PasswordPayload payload;
        QStringList buttons; // present
        QStringList absent;
        QString userName;
    };
    // The last argument is an explicitly empty password, which is why this row expects no reveal
    // button. The two entries below leave the argument out and do expect password buttons.
    PasswordPayload titleOnly = entry(QStringLiteral("Yalnız başlık"), {}, {}, {});
    PasswordPayload otherScheme = entry(QStringLiteral("FTP"), QStringLiteral("ftp://dosya.example.com"));
    PasswordPayload full = entry(QStringLiteral("Tam"), QStringLiteral("example.com"), QStringLiteral("ayşe"));
    full.otpauth = kCode;
    full.notes = QStringLiteral("not");
    const std::vector<Case> cases = {
        { "title only", titleOnly, {}, { QStringLiteral("Kullanıcı adı kopyala"), QStringLiteral("Parolayı göster"),
                                             QStringLiteral("Siteyi aç") },
            QStringLiteral("—") },
        { "another scheme has no open button", otherScheme, { QStringLiteral("Parolayı göster") },
            { QStringLiteral("Siteyi aç") }, QStringLiteral("—") },
        { "everything", full, { QStringLiteral("Kullanıcı adı kopyala"), QStringLiteral("Parolayı kopyala"),
                                  QStringLiteral("Siteyi aç"), QStringLiteral("Kodu kopyala") },
            {}, QStringLiteral("ayşe") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        show(add(c.payload));
        EXPECT_EQ(PasswordsTestAccess::valueText(page, QStringLiteral("Kullanıcı adı")), c.userName);
        // The copy button for the code belongs to the code row, so the presence of that row is
        // accepted in place of a button found by name.
        for (const QString &b : c.buttons)
            EXPECT_TRUE(button(b) || (PasswordsTestAccess::codeRow(page) && b == QStringLiteral("Kodu kopyala")))
                << b.toStdString();
        for (const QString &b : c.absent)
            EXPECT_FALSE(button(b)) << b.toStdString();
        EXPECT_TRUE(PasswordsTestAccess::texts(page).contains(QStringLiteral("Elle eklendi")));
    }
    // The page still shows the last case of the table, so these checks need "everything" to stay
    // last. It is the one with notes and a site that can be opened.
    EXPECT_TRUE(PasswordsTestAccess::texts(page).contains(QStringLiteral("not")));
    click(button(QStringLiteral("Siteyi aç")));
    ASSERT_EQ(host.opened.size(), 1u);
    // The address was stored without a scheme, and https is put in front when it is opened. An
    // address with another scheme, such as the ftp one above, gets no open button.
    EXPECT_EQ(host.opened[0], QUrl(QStringLiteral("https://example.com")));
    EXPECT_FALSE(ui.gateRequest()); // opening the site never asks
}

TEST_F(DetailTest, BlankTitleTileAndSources)
{
    struct Case {
        QString title, source, line;
    };
    // A source the page does not know, here "başka", falls back to the line for entries added by
    // hand. A blank title is replaced by "Adsız" on the page.
    for (const Case &c : { Case { {}, QStringLiteral("apple"), QStringLiteral("Apple Parolalar'dan içe aktarıldı") },
             Case { QStringLiteral("ilk"), QStringLiteral("google"),
                 QStringLiteral("Google Parola Yöneticisi'nden içe aktarıldı") },
             Case { QStringLiteral("x"), QStringLiteral("başka"), QStringLiteral("Elle eklendi") } }) {
        PasswordPayload p = entry(c.title, {});
        p.source = c.source;
        show(add(p));
        EXPECT_TRUE(PasswordsTestAccess::texts(page).contains(c.line)) << c.line.toStdString();
        EXPECT_TRUE(PasswordsTestAccess::texts(page).contains(c.title.isEmpty() ? QStringLiteral("Adsız") : c.title));
    }
    // The initial follows Turkish capitals: a dotted i becomes İ, where the plain Unicode rule
    // would give I.
    EXPECT_EQ(tileInitial(QStringLiteral("ilk")), QStringLiteral("İ"));
    EXPECT_EQ(tileInitial(QStringLiteral("Adsız")), QStringLiteral("A"));
}

TEST_F(DetailTest, RevealIsGatedHidingIsNotAndBackgroundMasksAgain)
{
    show(add(entry(QStringLiteral("Banka"), {}, {}, QStringLiteral("p"))));
    // The password is one character long but the mask has eight dots, so the mask does not give
    // its length away.
    EXPECT_EQ(PasswordsTestAccess::valueText(page, QStringLiteral("Parola")), QStringLiteral("••••••••"));
    closeGate();
    click(button(QStringLiteral("Parolayı göster")));
    EXPECT_EQ(gateReason(), QStringLiteral("Parolayı göstermek için doğrula."));
    EXPECT_FALSE(PasswordsTestAccess::revealed(page));
    ASSERT_TRUE(runGateRequest());
    EXPECT_EQ(PasswordsTestAccess::valueText(page, QStringLiteral("Parola")), QStringLiteral("p"));
    // Hiding takes effect on the click itself and leaves no request behind, unlike the reveal
    // above.
    click(button(QStringLiteral("Parolayı gizle")));
    EXPECT_FALSE(ui.gateRequest());
    EXPECT_EQ(PasswordsTestAccess::valueText(page, QStringLiteral("Parola")), QStringLiteral("••••••••"));

    passGate();
    click(button(QStringLiteral("Parolayı göster")));
    EXPECT_TRUE(PasswordsTestAccess::revealed(page));
    // Going to the background masks the password even though the gate had been passed and nobody
    // pressed the hide button.
    gateContext.goToBackground();
    EXPECT_FALSE(PasswordsTestAccess::revealed(page));
    EXPECT_EQ(PasswordsTestAccess::valueText(page, QStringLiteral("Parola")), QStringLiteral("••••••••"));
}

TEST_F(DetailTest, CopiesSensitiveAndPlainBehindTheirReasons)
{
    PasswordPayload p = entry(QStringLiteral("Posta"), {}, QStringLiteral("ayse@example.com"), QStringLiteral("s3cr3t"));
    // A text the parser cannot read gets a plain row instead of a code row. Its scheme stays
    // visible and the rest is masked.
    p.otpauth = QStringLiteral("otpauth://yanlis");
    show(add(p));
    EXPECT_EQ(PasswordsTestAccess::valueText(page, QStringLiteral("Tek kullanımlık kod (otpauth, tanınmadı)")),
        QStringLiteral("otpauth://••••••"));
    struct Case {
        QString button, reason, copied, toast;
        bool sensitive;
    };
    const std::vector<Case> cases = {
        { QStringLiteral("Kullanıcı adı kopyala"), QStringLiteral("Kopyalamak için doğrula."),
            QStringLiteral("ayse@example.com"), QStringLiteral("Kullanıcı adı kopyalandı"), false },
        { QStringLiteral("Parolayı kopyala"), QStringLiteral("Kopyalamak için doğrula."), QStringLiteral("s3cr3t"),
            QStringLiteral("Parola kopyalandı · 30 sn sonra silinecek"), true },
        { QStringLiteral("Tek kullanımlık kod (otpauth, tanınmadı) kopyala"), QStringLiteral("Kopyalamak için doğrula."),
            QStringLiteral("otpauth://yanlis"), QStringLiteral("Kod anahtarı kopyalandı"), true },
    };
    // The gate is closed once for the whole table, yet every row expects its click to copy nothing
    // until its own request runs. One passed check therefore does not carry over to the next copy.
    closeGate();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button.toStdString());
        // Copies pile up in the host, so they are cleared for the check that exactly one was made
        // by this row.
        host.copies.clear();
        click(button(c.button));
        EXPECT_EQ(gateReason(), c.reason);
        EXPECT_TRUE(host.copies.empty());
        ASSERT_TRUE(runGateRequest());
        ASSERT_EQ(host.copies.size(), 1u);
        EXPECT_TRUE(host.copies[0].text == c.copied); // no secret in the output
        EXPECT_EQ(host.copies[0].sensitive, c.sensitive);
        EXPECT_EQ(ui.toast(), c.toast);
    }
    // Revealed, the unrecognised text is shown whole.
    passGate();
    // One reveal button serves both secrets on the page, the password and the unrecognised code
    // text.
    click(button(QStringLiteral("Parolayı göster")));
    EXPECT_EQ(PasswordsTestAccess::valueText(page, QStringLiteral("Tek kullanımlık kod (otpauth, tanınmadı)")),
        QStringLiteral("otpauth://yanlis"));
}

// Fields of many megabytes (a vault from another device, an old import):
// the page lays out a bounded part of each and stays quick to build, while
// the copy buttons hand over the whole text.
TEST_F(DetailTest, HugeFieldsShowABoundedPartAndCopyTheWhole)
{
    const QString line = QStringLiteral("Kasa notu satırı, biraz uzunca bir satır.\n");
    QString notes;
    while (notes.size() < 4 * 1024 * 1024)
        notes += line;
    const QString username = QString(2 * 1024 * 1024, QLatin1Char('a')) + QStringLiteral("@example.com");
    PasswordPayload p = entry(QString(1024 * 1024, QLatin1Char('B')), QStringLiteral("example.com"), username,
        QStringLiteral("s3cr3t"));
    p.notes = notes;
    const QString id = add(p);
    show(id);
    page->resize(700, 900);
    QCoreApplication::processEvents();
    // Drawing the page into a pixmap forces layout and painting, so the huge texts really pass
    // through both before the labels are read.
    page->grab();
    // What is laid out is bounded; how long that takes is the benchmarks'
    // to say, not a test's on a loaded machine.
    const QStringList shown = PasswordsTestAccess::texts(page);
    // The bound includes the ellipsis that ends a shortened text. It is checked for every text on
    // the page, so the title of a million characters is covered as well as the notes and the user
    // name.
    for (const QString &text : shown)
        EXPECT_LE(text.size(), 8001);
    const QString shownNotes = PasswordsTestAccess::valueText(page, QStringLiteral("Notlar"));
    EXPECT_TRUE(shownNotes.startsWith(line));
    EXPECT_TRUE(shownNotes.endsWith(QChar(0x2026)));
    EXPECT_TRUE(PasswordsTestAccess::valueText(page, QStringLiteral("Kullanıcı adı")).endsWith(QChar(0x2026)));
    passGate();
    click(button(QStringLiteral("Kullanıcı adı kopyala")));
    ASSERT_EQ(host.copies.size(), 1u);
    // Compared inside EXPECT_TRUE so that a failure does not print two megabytes of text.
    EXPECT_TRUE(host.copies[0].text == username);
    // The form still gets the whole entry.
    EXPECT_TRUE(vault->password(id)->payload.notes == notes);
}

// A press whose release comes after a change the page follows lands on the
// button it began on: the page keeps its widgets while the entry it shows
// is the same, and revealing changes them in place.
TEST_F(DetailTest, APressHeldAcrossAChangeStillCopies)
{
    const QString id = add(entry(QStringLiteral("Banka"), {}, QStringLiteral("ayse"), QStringLiteral("p")));
    show(id);
    passGate();
    struct Case {
        const char *name;
        std::function<void()> change;
        QString shown; // the password row after the change
    };
    // The rows run in this order on one page and build on each other. The third toggles the
    // password from masked to shown, and the fourth needs it shown for the masking to be a change.
    const Case cases[] = {
        { "another entry added", [&] { vault->addPassword(entry(QStringLiteral("Posta"), {})); },
            QStringLiteral("••••••••") },
        { "the vault read again", [&] { vault->reload(); }, QStringLiteral("••••••••") },
        { "revealed", [&] { PasswordsTestAccess::toggleReveal(page); }, QStringLiteral("p") },
        { "masked as the application leaves", [&] { gateContext.goToBackground(); }, QStringLiteral("••••••••") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The gate must be passed before the press, or the release would raise a request instead
        // of copying at once.
        passGate();
        host.copies.clear();
        // A QPointer turns null when its widget is deleted, so a rebuilt page fails the assertion
        // below instead of leaving a dangling pointer for the release.
        const QPointer<StyledButton> copy = button(QStringLiteral("Parolayı kopyala"));
        ASSERT_TRUE(copy);
        QTest::mousePress(copy, Qt::LeftButton);
        c.change();
        QCoreApplication::processEvents();
        ASSERT_TRUE(copy) << "the page was built again";
        // Catches a rebuild in which the old button is still alive but the page already offers a
        // new one.
        EXPECT_EQ(button(QStringLiteral("Parolayı kopyala")), copy.data());
        EXPECT_EQ(PasswordsTestAccess::valueText(page, QStringLiteral("Parola")), c.shown);
        QTest::mouseRelease(copy, Qt::LeftButton);
        ASSERT_EQ(host.copies.size(), 1u);
        EXPECT_TRUE(host.copies[0].text == QStringLiteral("p"));
    }
    // A change of the entry itself shows on the page.
    vault->updatePassword(id, [](PasswordPayload &p) { p.username = QStringLiteral("ali"); });
    // The page was not shown again, so the new name can get here only by the page following the
    // vault.
    EXPECT_EQ(PasswordsTestAccess::valueText(page, QStringLiteral("Kullanıcı adı")), QStringLiteral("ali"));
}

TEST_F(DetailTest, CodeCopiedAfterTheGateIsTheCodeOfTheNewStep)
{
    PasswordPayload p = entry(QStringLiteral("Site"), {}, {}, {});
    p.otpauth = kCode;
    // With a 30 second period, second 59 lies in step 1 (59 / 30 rounded down) and second 61 in
    // step 2. The clock moves between the click and the end of the check, so a code taken at the
    // click would already be out of date when copied.
    host.wallClock = Date::fromSecondsSince1970(59.0);
    show(add(p));
    ASSERT_TRUE(PasswordsTestAccess::codeRow(page));
    const TOTP totp = *parseOtpauth(kCode);
    EXPECT_EQ(PasswordsTestAccess::code(PasswordsTestAccess::codeRow(page)), totpCode(totp, 1));
    closeGate();
    click(PasswordsTestAccess::copyButton(PasswordsTestAccess::codeRow(page)));
    EXPECT_EQ(gateReason(), QStringLiteral("Kodu kopyalamak için doğrula."));
    host.wallClock = Date::fromSecondsSince1970(61.0); // the check ended in the next step
    ASSERT_TRUE(runGateRequest());
    ASSERT_EQ(host.copies.size(), 1u);
    EXPECT_TRUE(host.copies[0].text == totpCode(totp, 2));
    EXPECT_TRUE(host.copies[0].sensitive);
    EXPECT_EQ(ui.toast(), QStringLiteral("Kod kopyalandı · 30 sn sonra silinecek"));
}

TEST_F(DetailTest, EditOpensTheFormOnTheEntryAsStoredNow)
{
    const QString id = add(entry(QStringLiteral("Eski"), {}));
    show(id);
    closeGate();
    click(button(QStringLiteral("Düzenle")));
    EXPECT_EQ(gateReason(), QStringLiteral("Düzenlemek için doğrula."));
    // The entry changes while the request is waiting. The form must open on "Yeni", so the draft
    // has to be read when the check passes and not when the button is clicked.
    vault->updatePassword(id, [](PasswordPayload &p) { p.title = QStringLiteral("Yeni"); });
    ASSERT_TRUE(runGateRequest());
    ASSERT_TRUE(ui.passwordForm().draft);
    EXPECT_EQ(ui.passwordForm().draft->entryID, id);
    EXPECT_EQ(ui.passwordForm().draft->payload.title, QStringLiteral("Yeni"));
}

TEST_F(DetailTest, MarkReviewedRemovesTheBannerOrToastsItsFailure)
{
    PasswordPayload p = entry(QStringLiteral("Gözden"), {});
    p.needsReview = true;
    const QString id = add(p);
    show(id);
    ASSERT_TRUE(button(QStringLiteral("Gözden geçirildi olarak işaretle")));
    passGate();
    // The gate is passed here so the click goes straight to the write, and the failed write is the
    // one thing that can stop it. The banner's button must stay, since the entry still needs its
    // review.
    failSaves();
    click(button(QStringLiteral("Gözden geçirildi olarak işaretle")));
    EXPECT_EQ(ui.toast(), QStringLiteral("Kaydedilemedi."));
    EXPECT_TRUE(button(QStringLiteral("Gözden geçirildi olarak işaretle")));
    healSaves();
    closeGate();
    click(button(QStringLiteral("Gözden geçirildi olarak işaretle")));
    EXPECT_EQ(gateReason(), QStringLiteral("Düzenlemek için doğrula."));
    ASSERT_TRUE(runGateRequest());
    EXPECT_FALSE(button(QStringLiteral("Gözden geçirildi olarak işaretle")));
    EXPECT_FALSE(vault->password(id)->payload.needsReview);
}

TEST_F(DetailTest, TrashIsDrawnAsADestructiveActionInBothAppearances)
{
    const QString id = add(entry(QStringLiteral("Çöp"), {}));
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        show(id);
        setForcedAppearance(page.get(), appearance);
        // Lets the forced appearance reach the widgets before the look is read. The button keeps
        // the plain kind, so the danger colour of its label is what marks it as destructive.
        QApplication::processEvents();
        StyledButton *trash = button(QStringLiteral("Çöp kutusuna taşı"));
        ASSERT_TRUE(trash);
        EXPECT_EQ(trash->buttonStyle().kind, ButtonStyleKind::plain);
        EXPECT_EQ(trash->currentLook().label, Palette::of(appearance).danger);
        EXPECT_GE(trash->height(), 44);
    }
}

TEST_F(DetailTest, TrashAsksThenConfirmsAndAFailedWriteKeepsThePage)
{
    const QString id = add(entry(QStringLiteral("Çöp"), {}));
    // Selecting the entry first makes the end of the test meaningful: the selection must survive
    // the failed write and be cleared by the successful one.
    ui.setSelectedPasswordID(id);
    show(id);
    closeGate();
    click(button(QStringLiteral("Çöp kutusuna taşı")));
    EXPECT_EQ(gateReason(), QStringLiteral("Silmek için doğrula."));
    // Passing the gate and confirming are separate steps. The sheet appears once the check has
    // passed, and cancelling it leaves the entry as it was.
    EXPECT_FALSE(PasswordsTestAccess::trashConfirmation(page));
    ASSERT_TRUE(runGateRequest());
    ASSERT_TRUE(PasswordsTestAccess::trashConfirmation(page));
    EXPECT_EQ(
        AppUITestAccess::title(PasswordsTestAccess::trashConfirmation(page)), QStringLiteral("Parola çöp kutusuna taşınsın mı?"));
    EXPECT_EQ(PasswordsTestAccess::trashConfirmation(page)->windowTitle(), QStringLiteral("Çöp kutusuna taşı"));
    click(AppUITestAccess::cancelButton(PasswordsTestAccess::trashConfirmation(page)));
    EXPECT_FALSE(vault->password(id)->deleted);

    passGate();
    failSaves();
    click(button(QStringLiteral("Çöp kutusuna taşı")));
    // The sheet's first button is the one that confirms. With saves failing, the entry must be
    // neither marked as deleted nor deselected.
    click(PasswordsTestAccess::trashConfirmation(page)->buttons().front());
    EXPECT_EQ(ui.toast(), QStringLiteral("Silinemedi."));
    EXPECT_EQ(ui.selectedPasswordID(), id);
    EXPECT_FALSE(vault->password(id)->deleted);

    healSaves();
    click(button(QStringLiteral("Çöp kutusuna taşı")));
    click(PasswordsTestAccess::trashConfirmation(page)->buttons().front());
    EXPECT_TRUE(vault->password(id)->deleted);
    EXPECT_FALSE(ui.selectedPasswordID());
    // A trashed entry is shown like any other.
    EXPECT_FALSE(PasswordsTestAccess::isMissing(page));
    EXPECT_TRUE(button(QStringLiteral("Düzenle")));
}

// ---- Code row ----------------------------------------------------------------

TEST_F(DetailTest, CodeRowAtTheEdgesOfAStep)
{
    const TOTP totp = *parseOtpauth(kCode);
    struct Case {
        double seconds;
        std::uint64_t counter;
        int left;
        bool danger;
    };
    // Seconds left are rounded up: at 59.9 a tenth of a second remains and the row says 1, while
    // at 60.0 a new step begins with the full 30. The warning colour starts at 5 seconds, so 85.0
    // has it and 84.0, with 6 left, does not.
    for (const Case &c : { Case { 59.9, 1, 1, true }, Case { 60.0, 2, 30, false }, Case { 85.0, 2, 5, true },
             Case { 84.0, 2, 6, false } }) {
        SCOPED_TRACE(c.seconds);
        host.wallClock = Date::fromSecondsSince1970(c.seconds);
        TOTPRow row(host, totp, {});
        EXPECT_EQ(PasswordsTestAccess::code(row), totpCode(totp, c.counter));
        EXPECT_EQ(row.secondsLeft(), c.left);
        EXPECT_EQ(row.expiring(), c.danger);
        // The arc follows the rounded seconds, so at 59.9 it is 1/30 of the ring and not 0.1/30.
        EXPECT_DOUBLE_EQ(row.arcFraction(), c.left / 30.0);
        EXPECT_EQ(PasswordsTestAccess::ring(row)->accessibleName(), QString::number(c.left) + QStringLiteral(" saniye kaldı"));
        const QColor ink = Palette::light().ink;
        EXPECT_EQ(PasswordsTestAccess::codeLabel(row)->palette().color(QPalette::WindowText),
            c.danger ? Palette::light().danger : ink);
    }
}

TEST_F(DetailTest, CodeRowTicksOnTheClockAfterAJump)
{
    const TOTP totp = *parseOtpauth(kCode);
    host.wallClock = Date::fromSecondsSince1970(10.25);
    QString copied;
    TOTPRow row(host, totp, [&](const QString &code) { copied = code; });
    row.show();
    // Ticks are aimed at whole seconds of the wall clock: from 10.25 the next one is at 11, which
    // is 750 ms away.
    EXPECT_EQ(PasswordsTestAccess::nextTickIn(row), 750);
    EXPECT_EQ(PasswordsTestAccess::captionLabel(row)->text(), QStringLiteral("Site · Tek kullanımlık kod"));
    host.wallClock = Date::fromSecondsSince1970(1000.0); // suspended, then woken
    // Nothing tells the row about the jump, so its own tick has to notice it. It must read the
    // clock afresh instead of counting on from 10: 1000 / 30 rounded down is step 33.
    EXPECT_TRUE(QTest::qWaitFor([&] { return PasswordsTestAccess::code(row) == totpCode(totp, 33); }, 10000));
    EXPECT_EQ(PasswordsTestAccess::codeLabel(row)->text(), displayCode(totpCode(totp, 33)));
    click(PasswordsTestAccess::copyButton(row));
    // The callback gets the bare digits, although the label shows them split into groups.
    EXPECT_EQ(copied, totpCode(totp, 33));
}

TEST(CodeText, SplitsAndSpokenDigits)
{
    struct Case {
        QString code, shown;
    };
    // Codes of six digits or more are split in half, with the shorter part first when the length
    // is odd: 7 digits give 3 and 4. Five digits stay in one piece.
    for (const Case &c : { Case { QStringLiteral("12345"), QStringLiteral("12345") },
             Case { QStringLiteral("123456"), QStringLiteral("123 456") },
             Case { QStringLiteral("1234567"), QStringLiteral("123 4567") },
             Case { QStringLiteral("12345678"), QStringLiteral("1234 5678") },
             Case { QStringLiteral("1234567890"), QStringLiteral("12345 67890") } })
        EXPECT_EQ(displayCode(c.code), c.shown);
    EXPECT_EQ(spokenCode(QStringLiteral("12345678")), QStringLiteral("Kod 1 2 3 4 5 6 7 8"));
}

} // namespace
} // namespace pellum::test
