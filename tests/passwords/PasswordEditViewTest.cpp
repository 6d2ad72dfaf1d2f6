/*
 * Drives the password form the way a user does, with clicks, keys and inserted text, and checks
 * what reaches the widgets, the UI state, the vault and the clipboard. A form appears when a
 * PasswordFormSession with a draft is set in ui: the sheet host then shows a PasswordEditView,
 * which form() returns until it closes. Edits flow from the fields into the session's draft, and a
 * save turns that draft into a vault entry. The fixture opens the vault and shows the window
 * before it builds the sheet host, and a test must open a form before it touches a field.
 */
#include "PasswordViewTestSupport.h"

#include "app/ui/StyledButton.h"
#include "passwords/PasswordDetailView.h"
#include "passwords/PasswordEditView.h"
#include "passwords/PasswordGenerator.h"
#include "passwords/PasswordListHeader.h"
#include "passwords/PasswordSheets.h"
#include "passwords/PasswordsTestAccess.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace pellum::test {
namespace {

// Tests never build a PasswordEditView themselves. They change the session in ui, let the sheet
// host react, and ask form() what is up, so the path from state to sheet is tested along with the
// form.
class FormTest : public PasswordViewTest {
protected:
    void SetUp() override
    {
        // The base runs first because openVault(), host and ui, used right after it, are
        // inherited.
        PasswordViewTest::SetUp();
        openVault();
        window.resize(900, 700);
        window.show();
        sheets = std::make_unique<PasswordSheetHost>(&window, host, ui);
    }
    // A session opened without an entry has a draft with no base, which makes it a form for a new
    // password. Setting it in ui brings the sheet up within the call, so tests use form() right
    // away.
    void openNew()
    {
        PasswordFormSession s;
        s.open(std::nullopt, clock);
        ui.setPasswordForm(s);
    }
    // The draft starts from the entry as the vault holds it now and keeps that state as its base.
    // A later change in the vault can then be told apart from the user's own edits.
    void openEdit(const QString &id)
    {
        PasswordFormSession s;
        s.open(vault->password(id), clock);
        ui.setPasswordForm(s);
    }
    // Null when no sheet is up, which is how the tests see that a save or a cancel has closed the
    // form.
    PasswordEditView *form() const { return PasswordsTestAccess::formSheet(sheets); }
    // Replaces the whole text: all of it is selected first, so the first key or the insert
    // overwrites what was there. An empty text needs the Delete key, since sending no keys would
    // leave the old text standing. "yeni" goes in key by key, while "Başlık" has ş (U+015F) and ı
    // (U+0131), both above the ASCII limit, and goes in through insert().
    static void type(QLineEdit *edit, const QString &text)
    {
        // As typed: keys for plain ASCII, an input-method insert otherwise.
        edit->setFocus();
        edit->selectAll();
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7f;
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else if (ascii)
            QTest::keyClicks(edit, text);
        else
            edit->insert(text);
    }

    // "+" of the list's header pressed from the keyboard: the form opens
    // with the title focused.
    void openByPlus(PasswordListHeader &header)
    {
        header.show();
        passGate();
        PasswordsTestAccess::addButton(header)->setFocus();
        QTest::keyClick(PasswordsTestAccess::addButton(header), Qt::Key_Space);
        // A failed ASSERT returns from this helper only, not from the test that called it, so
        // callers check form() again before they type.
        ASSERT_TRUE(form());
        // focusWidget() reports the focus of the active window, so the sheet has to be active
        // before the title's focus can be checked.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form()));
        EXPECT_EQ(QApplication::focusWidget(), PasswordsTestAccess::titleField(form()));
    }

    QWidget window;
    // Declared after window and so destroyed before it, while the window the host was given still
    // exists.
    std::unique_ptr<PasswordSheetHost> sheets;
};

TEST_F(FormTest, SaveButtonHasRoomAroundItsLabel)
{
    openNew();
    ASSERT_TRUE(form());
    // Places the button now; without this its width could still be the one from before the layout
    // ran.
    form()->layout()->activate();
    QApplication::processEvents();
    StyledButton *save = PasswordsTestAccess::saveButton(form());
    const ButtonLook look = save->currentLook();
    // Measured in the font that the button's own look names, so the check follows the theme
    // instead of a fixed pixel count. A label 50 wide needs a button of at least 74, which leaves
    // 12 on each side when the label is centred.
    const double label = QFontMetricsF(themeFont(look.fontSize, look.weight)).horizontalAdvance(save->text());
    // Drawn with the label's width alone, the rounded fill cut into "Kaydet".
    EXPECT_GE(save->width(), label + 24);
    EXPECT_GE(save->height(), 36);
}

// The rule behind the rows: a title that is not blank or a site, together with a password or a
// code that is not blank. A password counts exactly as typed, so a single space is enough, while
// spaces alone make neither a title nor a code.
TEST_F(FormTest, SaveEnablesByTitleOrSiteAndPasswordOrCode)
{
    openNew();
    ASSERT_TRUE(form());
    EXPECT_EQ(PasswordsTestAccess::heading(form()), QStringLiteral("Yeni parola"));
    struct Case {
        const char *name;
        QString title, url, password, code;
        bool enabled;
    };
    // One form serves all the rows, so each row types all four fields; an empty text clears what
    // the row before it left behind.
    for (const Case &c : {
             Case { "title only", QStringLiteral("Başlık"), {}, {}, {}, false },
             Case { "title and a one-space password", QStringLiteral("Başlık"), {}, QStringLiteral(" "), {}, true },
             Case { "title and a code key", QStringLiteral("Başlık"), {}, {}, QStringLiteral("JBSWY3DPEHPK3PXP"), true },
             Case { "spaces for a title, no site", QStringLiteral("   "), {}, QStringLiteral("p"), {}, false },
             Case { "a site and a password", {}, QStringLiteral("x.com"), QStringLiteral("p"), {}, true },
             Case { "a blank code only", QStringLiteral("T"), {}, {}, QStringLiteral("  "), false },
         }) {
        SCOPED_TRACE(c.name);
        type(PasswordsTestAccess::titleField(form()), c.title);
        type(PasswordsTestAccess::urlField(form()), c.url);
        type(PasswordsTestAccess::passwordField(form()), c.password);
        type(PasswordsTestAccess::codeField(form()), c.code);
        EXPECT_EQ(PasswordsTestAccess::saveButton(form())->isEnabled(), c.enabled);
        // A "Kaydet" that cannot save shows it: its accent fill fades.
        EXPECT_NEAR(PasswordsTestAccess::saveButton(form())->currentLook().background.alphaF(), c.enabled ? 1.0 : 0.45, 0.005);
    }
}

TEST_F(FormTest, NewEntryTakesTheHostForTitleAndIsSelected)
{
    openNew();
    type(PasswordsTestAccess::titleField(form()), QStringLiteral("  "));
    type(PasswordsTestAccess::urlField(form()), QStringLiteral("https://WWW.Örnek.COM/giris"));
    type(PasswordsTestAccess::passwordField(form()), QStringLiteral("parola"));
    // Every change reaches the session at once.
    EXPECT_EQ(ui.passwordForm().draft->payload.password, QStringLiteral("parola"));
    click(PasswordsTestAccess::saveButton(form()));
    ASSERT_EQ(vault->activePasswords().size(), 1u);
    const PasswordEntry e = vault->activePasswords().front();
    EXPECT_EQ(e.payload.title, QStringLiteral("örnek.com"));
    EXPECT_EQ(e.payload.source, QStringLiteral("manual"));
    EXPECT_EQ(ui.selectedPasswordID(), e.id);
    EXPECT_FALSE(ui.passwordForm().draft);
    EXPECT_FALSE(form());
}

// The key is judged at the save, not while it is typed: the click gets as far as the error. The
// field keeps its text so that it can be corrected, and nothing is written.
TEST_F(FormTest, UnrecognisedKeyKeepsTheTextAndWritesNothing)
{
    openNew();
    type(PasswordsTestAccess::titleField(form()), QStringLiteral("Kod"));
    type(PasswordsTestAccess::codeField(form()), QStringLiteral("ABCDEFG")); // shorter than 16
    click(PasswordsTestAccess::saveButton(form()));
    EXPECT_EQ(PasswordsTestAccess::errorText(form()), QStringLiteral("Kod anahtarı tanınmadı."));
    EXPECT_EQ(PasswordsTestAccess::codeField(form())->text(), QStringLiteral("ABCDEFG"));
    EXPECT_TRUE(vault->activePasswords().empty());
}

// The widget lies wholly inside the visible part of the form's scroll area,
// or, outside it, inside the sheet.
bool inView(PasswordEditView *form, QWidget *widget)
{
    QWidget *viewport = PasswordsTestAccess::scrollArea(form)->viewport();
    QWidget *frame = viewport->isAncestorOf(widget) ? viewport : form;
    const QRect shown(widget->mapTo(frame, QPoint(0, 0)), widget->size());
    return widget->isVisible() && frame->rect().contains(shown);
}

// An unrecognised code has a field to correct, so that field must get the focus and be scrolled
// into view. A failed write has no field at fault, and only the error line is checked.
TEST_F(FormTest, AnErrorComesIntoViewWithTheFieldAtFault)
{
    struct Case {
        const char *name;
        bool failWrite;
        const char *error;
        bool focusesCode;
    };
    for (const Case &c : { Case { "unrecognised code", false, "Kod anahtarı tanınmadı.", true },
             Case { "failed write", true, "Kaydedilemedi.", false } }) {
        SCOPED_TRACE(c.name);
        openNew();
        ASSERT_TRUE(form());
        // At the sheet's own size the line under the notes is below the fold.
        form()->resize(form()->minimumSize());
        QApplication::processEvents();
        type(PasswordsTestAccess::titleField(form()), QStringLiteral("Kod"));
        type(PasswordsTestAccess::passwordField(form()), QStringLiteral("p"));
        // In the failed-write row the code stays empty, so that nothing but the write itself can
        // stop the save.
        type(PasswordsTestAccess::codeField(form()), c.failWrite ? QString() : QStringLiteral("ABCDEFG"));
        // Typing left the focus in the code field. Moving it away first means that focus found
        // there later can only come from the refused save.
        PasswordsTestAccess::titleField(form())->setFocus();
        // Nothing in the loop undoes failSaves(), so the row that uses it has to stay last.
        if (c.failWrite)
            failSaves();
        click(PasswordsTestAccess::saveButton(form()));
        ASSERT_TRUE(form());
        EXPECT_EQ(PasswordsTestAccess::errorText(form()), QString::fromUtf8(c.error));
        EXPECT_TRUE(inView(form(), PasswordsTestAccess::errorLine(form())));
        // The line is above the fields, not under the notes at the end.
        EXPECT_LE(PasswordsTestAccess::errorLine(form())->mapTo(form(), QPoint(0, 0)).y(),
            PasswordsTestAccess::scrollArea(form())->mapTo(form(), QPoint(0, 0)).y());
        if (c.focusesCode) {
            EXPECT_TRUE(PasswordsTestAccess::codeField(form())->hasFocus());
            EXPECT_TRUE(inView(form(), PasswordsTestAccess::codeField(form())));
        }
        // The form holds changes and would refuse a plain close, so each round ends it by
        // cancelling. The next openNew() then starts with no form up.
        click(PasswordsTestAccess::cancelButton(form()));
        ui.setPasswordForm({});
        QApplication::processEvents();
    }
}

// A code that the edit leaves alone is stored again character for character; the save neither
// judges nor rewrites it. Emptying the field is a change of its own and removes the stored code.
TEST_F(FormTest, EditsKeepAnUnchangedOldCodeAndClearAnEmptiedOne)
{
    PasswordPayload p = entry(QStringLiteral("Eski kod"), {});
    p.otpauth = QStringLiteral("otpauth://eski-bicim");
    const QString id = vault->addPassword(p).id;
    openEdit(id);
    EXPECT_EQ(PasswordsTestAccess::heading(form()), QStringLiteral("Parolayı düzenle"));
    type(PasswordsTestAccess::usernameField(form()), QStringLiteral("yeni"));
    click(PasswordsTestAccess::saveButton(form()));
    EXPECT_TRUE(form() == nullptr);
    EXPECT_EQ(vault->password(id)->payload.otpauth, QStringLiteral("otpauth://eski-bicim"));
    EXPECT_EQ(vault->password(id)->payload.username, QStringLiteral("yeni"));

    openEdit(id);
    type(PasswordsTestAccess::codeField(form()), {});
    click(PasswordsTestAccess::saveButton(form()));
    EXPECT_EQ(vault->password(id)->payload.otpauth, QString());
}

// At the save the draft's base is compared with what the vault has now. If the entry has changed
// or is gone, the typed text is not written over it but added as a copy with a new id, marked for
// review.
TEST_F(FormTest, EditOfAnEntryChangedOrPurgedElsewhereBecomesACopy)
{
    for (const bool purged : { false, true }) {
        SCOPED_TRACE(purged ? "purged" : "changed");
        const QString id = vault->addPassword(entry(QStringLiteral("Banka"), {})).id;
        openEdit(id);
        type(PasswordsTestAccess::passwordField(form()), QStringLiteral("benim"));
        if (purged) {
            // Deleted for good on another device and gone from the store.
            store->file.items.eraseIf([&](const StoredItem &i) { return i.id == id; });
            store->rebuildIndex();
        } else {
            vault->updatePassword(id, [](PasswordPayload &q) { q.password = QStringLiteral("onların"); });
        }
        // Counted after the change or the purge. In the first round there is 1 entry and the copy
        // makes 2. In the second the vault's list still holds the erased entry, so the count is 3;
        // after the save that entry is gone and the copy is in, which makes 3 again.
        const std::size_t before = vault->passwords().size();
        click(PasswordsTestAccess::saveButton(form()));
        EXPECT_EQ(ui.toast(),
            QStringLiteral("Kayıt başka bir cihazda değişti. Yazdıkların ayrı bir kopya olarak kaydedildi."));
        EXPECT_FALSE(form());
        // begin(), end() and the comparison below come from separate calls, so they rely on
        // passwords() returning the same list by reference and on nothing changing the vault in
        // between.
        const auto copy = std::find_if(vault->passwords().begin(), vault->passwords().end(),
            [](const PasswordEntry &e) { return e.payload.password == QStringLiteral("benim"); });
        ASSERT_NE(copy, vault->passwords().end());
        EXPECT_NE(copy->id, id);
        EXPECT_TRUE(copy->payload.needsReview);
        EXPECT_EQ(vault->passwords().size(), purged ? before : before + 1);
    }
}

// A save that cannot be written must lose nothing: the sheet stays up with its error, the fields
// keep their text, and the draft stays in ui.
TEST_F(FormTest, FailedWriteKeepsTheFormWithEverything)
{
    openNew();
    type(PasswordsTestAccess::titleField(form()), QStringLiteral("Yazılamayan"));
    type(PasswordsTestAccess::passwordField(form()), QStringLiteral("p"));
    failSaves();
    click(PasswordsTestAccess::saveButton(form()));
    ASSERT_TRUE(form());
    EXPECT_EQ(PasswordsTestAccess::errorText(form()), QStringLiteral("Kaydedilemedi."));
    EXPECT_EQ(PasswordsTestAccess::titleField(form())->text(), QStringLiteral("Yazılamayan"));
    EXPECT_TRUE(ui.passwordForm().draft);
}

// There are three ways out of a form. close() is refused while there are changes, whereas Escape
// and the cancel button drop the draft, changed or not.
TEST_F(FormTest, ClosingIsRefusedWhileChangedAndEscapeCancelsAsVazgec)
{
    openNew();
    // A QPointer turns null when the sheet is deleted, so the checks below hold both for a sheet
    // that is already deleted and for one that is only hidden.
    QPointer<PasswordEditView> sheet = form();
    QTest::keyClick(sheet, Qt::Key_Escape); // unchanged: it closes
    EXPECT_TRUE(!sheet || !sheet->isVisible());
    EXPECT_FALSE(ui.passwordForm().draft);

    openNew();
    sheet = form();
    type(PasswordsTestAccess::titleField(sheet), QStringLiteral("x"));
    // close() returns false when the widget refuses its close event. The draft must still be in ui
    // then, or the typed text would be lost.
    EXPECT_FALSE(sheet->close());
    EXPECT_TRUE(sheet && sheet->isVisible());
    EXPECT_TRUE(ui.passwordForm().draft);
    // Undone, the form may go again.
    type(PasswordsTestAccess::titleField(sheet), {});
    // Changes are found by comparing contents, not by remembering that a key was pressed: "x"
    // typed and removed again leaves an unchanged form.
    EXPECT_FALSE(PasswordsTestAccess::hasChanges(sheet));
    type(PasswordsTestAccess::titleField(sheet), QStringLiteral("y"));
    click(PasswordsTestAccess::cancelButton(sheet));
    EXPECT_FALSE(ui.passwordForm().draft);
    EXPECT_FALSE(form());

    // Escape is the cancellation place's button: a changed form ends
    // unsaved, as "Vazgeç" ends it, from a field and from the notes.
    for (const bool inNotes : { false, true }) {
        openNew();
        sheet = form();
        type(PasswordsTestAccess::titleField(sheet), QStringLiteral("z"));
        // The two fields are of unrelated widget classes, so one side is cast to QWidget * to give
        // the conditional a common type.
        QWidget *from = inNotes ? static_cast<QWidget *>(PasswordsTestAccess::notesField(sheet)) : PasswordsTestAccess::titleField(sheet);
        from->setFocus();
        QTest::keyClick(from, Qt::Key_Escape);
        EXPECT_FALSE(ui.passwordForm().draft) << inNotes;
        EXPECT_TRUE(!sheet || !sheet->isVisible()) << inNotes;
        EXPECT_TRUE(vault->activePasswords().empty());
    }
}

// Keys go where a person's keys go: to the widget with the focus.
void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget *to = QApplication::focusWidget();
    ASSERT_TRUE(to);
    QTest::keyClick(to, Qt::Key(key), mods);
}

void typeKeys(const QString &text)
{
    QWidget *to = QApplication::focusWidget();
    ASSERT_TRUE(to);
    QTest::keyClicks(to, text);
}

TEST_F(FormTest, KeyboardFillsTheFieldsInTheirOrderAndReturnSaves)
{
    // "+" of the list's header, pressed from the keyboard.
    PasswordListHeader header(host, ui, false, &window);
    openByPlus(header);
    ASSERT_TRUE(form());

    typeKeys(QStringLiteral("GitHub"));
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), PasswordsTestAccess::urlField(form()));
    typeKeys(QStringLiteral("github.com"));
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), PasswordsTestAccess::usernameField(form()));
    typeKeys(QStringLiteral("ayse"));
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), PasswordsTestAccess::passwordField(form()));
    typeKeys(QStringLiteral("gizli-1"));
    // On through the password's two buttons, the code and the notes, to
    // the bar; Shift+Tab walks back.
    const QWidget *rest[] = { PasswordsTestAccess::revealButton(form()), PasswordsTestAccess::generateButton(form()),
        PasswordsTestAccess::codeField(form()), PasswordsTestAccess::notesField(form()), PasswordsTestAccess::cancelButton(form()),
        PasswordsTestAccess::saveButton(form()), PasswordsTestAccess::titleField(form()) };
    // A QPlainTextEdit takes Tab as text by default, so the step from the notes to the cancel
    // button also shows that the form makes Tab move the focus there.
    for (const QWidget *expected : rest) {
        press(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected)
            << QApplication::focusWidget()->metaObject()->className() << " for " << expected->metaObject()->className();
    }
    // The loop ended on the title, so the first Shift+Tab wraps round to the save button. The next
    // two pass the cancel button and land in the notes.
    press(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), PasswordsTestAccess::saveButton(form()));
    press(Qt::Key_Backtab);
    press(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), PasswordsTestAccess::notesField(form()));
    // Return in the notes is a new line, not a save.
    typeKeys(QStringLiteral("bir"));
    press(Qt::Key_Return);
    typeKeys(QStringLiteral("iki"));
    ASSERT_TRUE(form());
    EXPECT_TRUE(vault->activePasswords().empty());
    press(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), PasswordsTestAccess::codeField(form()));
    // In a single-line field Return is the save. The code was passed over without typing, so the
    // entry's otpauth has to be empty.
    press(Qt::Key_Return);

    EXPECT_FALSE(form());
    ASSERT_EQ(vault->activePasswords().size(), 1u);
    const PasswordPayload p = vault->activePasswords().front().payload;
    EXPECT_EQ(p.title, QStringLiteral("GitHub"));
    EXPECT_EQ(p.url, QStringLiteral("github.com"));
    EXPECT_EQ(p.username, QStringLiteral("ayse"));
    EXPECT_EQ(p.password, QStringLiteral("gizli-1"));
    EXPECT_EQ(p.notes, QStringLiteral("bir\niki"));
    EXPECT_TRUE(p.otpauth.isEmpty());
}

// Follows one password from the form to the clipboard. The form and the detail page share only ui
// and the vault: the save sets the selected id, and the page is built from that id.
TEST_F(FormTest, KeyboardJourneyAPasswordAddedThroughTheFormIsCopied)
{
    PasswordListHeader header(host, ui, false, &window);
    openByPlus(header);
    ASSERT_TRUE(form());
    typeKeys(QStringLiteral("Banka"));
    press(Qt::Key_Tab);
    typeKeys(QStringLiteral("banka.com.tr"));
    press(Qt::Key_Tab);
    typeKeys(QStringLiteral("ayse"));
    press(Qt::Key_Tab);
    typeKeys(QStringLiteral("Gizli-Parola-9"));
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(form());
    ASSERT_EQ(vault->activePasswords().size(), 1u);
    const QString id = vault->activePasswords().front().id;
    EXPECT_EQ(ui.selectedPasswordID(), id);

    // Its page: Tab reaches "Parolayı kopyala", Space copies the password as
    // a sensitive copy.
    PasswordDetailView page(host, ui, id, &window);
    page.resize(600, 700);
    page.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    StyledButton *copy = PasswordsTestAccess::button(page, QStringLiteral("Parolayı kopyala"));
    ASSERT_TRUE(copy);
    page.setFocus();
    // Walks by Tab until the button has the focus instead of counting steps, so the page may gain
    // or lose fields. The limit of 40 ends the walk when the button cannot be reached, and the
    // assertion after it then fails.
    for (int i = 0; i < 40 && QApplication::focusWidget() != copy; ++i)
        press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), copy);
    // Emptied here so that the single copy found below can only come from the Space key.
    host.copies.clear();
    press(Qt::Key_Space);
    ASSERT_EQ(host.copies.size(), 1u);
    EXPECT_TRUE(host.copies[0].text == QStringLiteral("Gizli-Parola-9"));
    EXPECT_TRUE(host.copies[0].sensitive);
    EXPECT_EQ(ui.toast(), QStringLiteral("Parola kopyalandı · 30 sn sonra silinecek"));
}

TEST_F(FormTest, CtrlReturnSavesFromTheNotesAndReturnPressesAFocusedButton)
{
    openNew();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form()));
    type(PasswordsTestAccess::titleField(form()), QStringLiteral("Posta"));
    type(PasswordsTestAccess::passwordField(form()), QStringLiteral("p"));
    Q_EMIT PasswordsTestAccess::passwordField(form())->textEdited(PasswordsTestAccess::passwordField(form())->text());
    // Return on the focused reveal button presses it; nothing is saved.
    PasswordsTestAccess::revealButton(form())->setFocus();
    press(Qt::Key_Return);
    EXPECT_TRUE(PasswordsTestAccess::revealed(form()));
    EXPECT_TRUE(vault->activePasswords().empty());
    PasswordsTestAccess::notesField(form())->setFocus();
    typeKeys(QStringLiteral("not"));
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(form());
    ASSERT_EQ(vault->activePasswords().size(), 1u);
    EXPECT_EQ(vault->activePasswords().front().payload.notes, QStringLiteral("not"));

    // With "Kaydet" disabled neither key saves.
    openNew();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form()));
    // Typed without setting the focus, as a new form starts in its title. A title alone does not
    // enable the save, so the vault keeps just the one entry from the first half.
    typeKeys(QStringLiteral("Sadece baslik"));
    press(Qt::Key_Return);
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(form());
    EXPECT_EQ(vault->activePasswords().size(), 1u);
}

TEST_F(FormTest, LongPasswordSurvivesAndGeneratorRevealsItsPassword)
{
    openNew();
    type(PasswordsTestAccess::titleField(form()), QStringLiteral("Uzun"));
    // QLineEdit cuts its text at 32767 characters by default, so all 40000 can only arrive if the
    // form has raised that limit.
    const QString longText(40000, QLatin1Char('k'));
    PasswordsTestAccess::passwordField(form())->setText(longText);
    // setText() does not emit textEdited, so the signal is sent by hand to make the form treat the
    // text as typed.
    Q_EMIT PasswordsTestAccess::passwordField(form())->textEdited(longText);
    click(PasswordsTestAccess::saveButton(form()));
    ASSERT_EQ(vault->activePasswords().size(), 1u);
    EXPECT_EQ(vault->activePasswords().front().payload.password.size(), 40000);

    openNew();
    EXPECT_EQ(PasswordsTestAccess::passwordField(form())->echoMode(), QLineEdit::Password);
    EXPECT_EQ(PasswordsTestAccess::revealButton(form())->accessibleName(), QStringLiteral("Göster"));
    // Generating also switches the field from hidden to shown, since the user has not seen the new
    // password yet. The draft's reveal flag follows, so the state is kept in the session as well
    // as in the widget.
    click(PasswordsTestAccess::generateButton(form()));
    const QString made = PasswordsTestAccess::passwordField(form())->text();
    EXPECT_EQ(made.size(), 20);
    // fromUtf16() without a length reads up to a zero, so the alphabet has to be zero-terminated.
    for (QChar c : made)
        EXPECT_TRUE(QString::fromUtf16(kStrongPasswordAlphabet).contains(c));
    EXPECT_EQ(PasswordsTestAccess::passwordField(form())->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(PasswordsTestAccess::revealButton(form())->accessibleName(), QStringLiteral("Gizle"));
    EXPECT_TRUE(ui.passwordForm().draft->reveal);
}

// The context menu's action of that label (QLineEdit's own), triggered.
void triggerContextAction(QLineEdit *field, const QString &label)
{
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(4, 4), field->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(field, &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    QAction *action = nullptr;
    for (QAction *a : menu->actions())
        if (a->text().section(QLatin1Char('\t'), 0, 0) == label)
            action = a;
    ASSERT_TRUE(action) << label.toStdString();
    action->trigger();
    // Left open, this menu would still be the active popup when the next case looks for its own.
    menu->close();
}

// Every way of copying a secret field's text reaches the marked, timed
// clipboard of the host, never QLineEdit's plain copy; a hidden password is
// not copied at all.
TEST_F(FormTest, SecretFieldsCopyOnlyThroughTheMarkedClipboard)
{
    openNew();
    QLineEdit *password = PasswordsTestAccess::passwordField(form());
    QLineEdit *code = PasswordsTestAccess::codeField(form());
    // A hidden password is not copied at all, so the field has to be shown before the cases can
    // expect a copy.
    click(PasswordsTestAccess::revealButton(form()));
    ASSERT_EQ(password->echoMode(), QLineEdit::Normal);
    // act performs one way of copying on the field it is given; cuts says whether the field must
    // be empty afterwards.
    struct Case {
        const char *name;
        std::function<void(QLineEdit *)> act;
        bool cuts;
    };
    const Case cases[] = {
        { "Ctrl+C", [](QLineEdit *e) { QTest::keyClick(e, Qt::Key_C, Qt::ControlModifier); }, false },
        { "Ctrl+Insert", [](QLineEdit *e) { QTest::keyClick(e, Qt::Key_Insert, Qt::ControlModifier); }, false },
        { "Ctrl+X", [](QLineEdit *e) { QTest::keyClick(e, Qt::Key_X, Qt::ControlModifier); }, true },
        { "the menu bar's Copy", [](QLineEdit *e) { QMetaObject::invokeMethod(e, "copy"); }, false },
        { "the menu bar's Cut", [](QLineEdit *e) { QMetaObject::invokeMethod(e, "cut"); }, true },
        { "the context menu's Copy", [](QLineEdit *e) { triggerContextAction(e, QLineEdit::tr("&Copy")); }, false },
        { "the context menu's Cut", [](QLineEdit *e) { triggerContextAction(e, QLineEdit::tr("Cu&t")); }, true },
    };
    const QString secret = QStringLiteral("Gizli-Parola-42");
    for (QLineEdit *field : { password, code }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // A known text is put on the system clipboard before each case. If a plain copy
            // slipped through, it would replace "pano" and show up in the check below.
            QGuiApplication::clipboard()->setText(QStringLiteral("pano"));
            host.copies.clear();
            field->setText(secret);
            field->setFocus();
            field->selectAll();
            c.act(field);
            ASSERT_EQ(host.copies.size(), 1u);
            EXPECT_EQ(host.copies.front().text, secret);
            EXPECT_TRUE(host.copies.front().sensitive);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("pano"));
            EXPECT_EQ(field->text(), c.cuts ? QString() : secret);
        }
    }

    // Hidden again: no way copies it.
    click(PasswordsTestAccess::revealButton(form()));
    ASSERT_EQ(password->echoMode(), QLineEdit::Password);
    host.copies.clear();
    password->setText(secret);
    password->setFocus();
    password->selectAll();
    QTest::keyClick(password, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(password, Qt::Key_X, Qt::ControlModifier);
    QMetaObject::invokeMethod(password, "copy");
    QMetaObject::invokeMethod(password, "cut");
    // Cut has to leave the text alone as well: removing a hidden password without copying it would
    // lose it.
    EXPECT_TRUE(host.copies.empty());
    EXPECT_EQ(password->text(), secret);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("pano"));
}

// Going to the background takes the sheet down but keeps the draft in ui, marked needsGate, and no
// sheet is shown while that mark is set. The sheet that comes back is filled from the session, so
// the id, the typed title and the reveal state must all have been stored there.
TEST_F(FormTest, BackgroundHidesTheFormAndTheGateBringsItBack)
{
    openNew();
    type(PasswordsTestAccess::titleField(form()), QStringLiteral("Yarım"));
    click(PasswordsTestAccess::revealButton(form()));
    const QUuid id = form()->formID();
    gateContext.goToBackground();
    EXPECT_FALSE(form());
    ASSERT_TRUE(ui.passwordForm().draft);
    EXPECT_TRUE(ui.passwordForm().needsGate);
    // A session is changed on a copy and set back as a whole; setting it is what makes the sheet
    // host show the form again.
    PasswordFormSession s = ui.passwordForm();
    s.needsGate = false; // the passwords section's gate let the user in
    ui.setPasswordForm(s);
    ASSERT_TRUE(form());
    EXPECT_EQ(form()->formID(), id);
    EXPECT_EQ(PasswordsTestAccess::titleField(form())->text(), QStringLiteral("Yarım"));
    EXPECT_TRUE(PasswordsTestAccess::revealed(form()));
}

} // namespace
} // namespace pellum::test
