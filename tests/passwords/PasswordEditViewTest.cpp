#include "PasswordViewTestSupport.h"

#include "app/ui/StyledButton.h"
#include "passwords/PasswordDetailView.h"
#include "passwords/PasswordEditView.h"
#include "passwords/PasswordGenerator.h"
#include "passwords/PasswordListHeader.h"
#include "passwords/PasswordSheets.h"

#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace pellum::test {
namespace {

class FormTest : public PasswordViewTest {
protected:
    void SetUp() override
    {
        PasswordViewTest::SetUp();
        openVault();
        window.resize(900, 700);
        window.show();
        sheets = std::make_unique<PasswordSheetHost>(&window, host, ui);
    }
    void openNew()
    {
        PasswordFormSession s;
        s.open(std::nullopt, clock);
        ui.setPasswordForm(s);
    }
    void openEdit(const QString &id)
    {
        PasswordFormSession s;
        s.open(vault->password(id), clock);
        ui.setPasswordForm(s);
    }
    PasswordEditView *form() const { return sheets->formSheet(); }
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
        header.addButton()->setFocus();
        QTest::keyClick(header.addButton(), Qt::Key_Space);
        ASSERT_TRUE(form());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form()));
        EXPECT_EQ(QApplication::focusWidget(), form()->titleField());
    }

    QWidget window;
    std::unique_ptr<PasswordSheetHost> sheets;
};

TEST_F(FormTest, SaveButtonHasRoomAroundItsLabel)
{
    openNew();
    ASSERT_TRUE(form());
    form()->layout()->activate();
    QApplication::processEvents();
    StyledButton *save = form()->saveButton();
    const ButtonLook look = save->currentLook();
    const double label = QFontMetricsF(themeFont(look.fontSize, look.weight)).horizontalAdvance(save->text());
    // Drawn with the label's width alone, the rounded fill cut into "Kaydet".
    EXPECT_GE(save->width(), label + 24);
    EXPECT_GE(save->height(), 36);
}

TEST_F(FormTest, SaveEnablesByTitleOrSiteAndPasswordOrCode)
{
    openNew();
    ASSERT_TRUE(form());
    EXPECT_EQ(form()->heading(), QStringLiteral("Yeni parola"));
    struct Case {
        const char *name;
        QString title, url, password, code;
        bool enabled;
    };
    for (const Case &c : {
             Case { "title only", QStringLiteral("Başlık"), {}, {}, {}, false },
             Case { "title and a one-space password", QStringLiteral("Başlık"), {}, QStringLiteral(" "), {}, true },
             Case { "title and a code key", QStringLiteral("Başlık"), {}, {}, QStringLiteral("JBSWY3DPEHPK3PXP"), true },
             Case { "spaces for a title, no site", QStringLiteral("   "), {}, QStringLiteral("p"), {}, false },
             Case { "a site and a password", {}, QStringLiteral("x.com"), QStringLiteral("p"), {}, true },
             Case { "a blank code only", QStringLiteral("T"), {}, {}, QStringLiteral("  "), false },
         }) {
        SCOPED_TRACE(c.name);
        type(form()->titleField(), c.title);
        type(form()->urlField(), c.url);
        type(form()->passwordField(), c.password);
        type(form()->codeField(), c.code);
        EXPECT_EQ(form()->saveButton()->isEnabled(), c.enabled);
        // A "Kaydet" that cannot save shows it: its accent fill fades.
        EXPECT_NEAR(form()->saveButton()->currentLook().background.alphaF(), c.enabled ? 1.0 : 0.45, 0.005);
    }
}

TEST_F(FormTest, NewEntryTakesTheHostForTitleAndIsSelected)
{
    openNew();
    type(form()->titleField(), QStringLiteral("  "));
    type(form()->urlField(), QStringLiteral("https://WWW.Örnek.COM/giris"));
    type(form()->passwordField(), QStringLiteral("parola"));
    // Every change reaches the session at once.
    EXPECT_EQ(ui.passwordForm().draft->payload.password, QStringLiteral("parola"));
    click(form()->saveButton());
    ASSERT_EQ(vault->activePasswords().size(), 1u);
    const PasswordEntry e = vault->activePasswords().front();
    EXPECT_EQ(e.payload.title, QStringLiteral("örnek.com"));
    EXPECT_EQ(e.payload.source, QStringLiteral("manual"));
    EXPECT_EQ(ui.selectedPasswordID(), e.id);
    EXPECT_FALSE(ui.passwordForm().draft);
    EXPECT_FALSE(form());
}

TEST_F(FormTest, UnrecognisedKeyKeepsTheTextAndWritesNothing)
{
    openNew();
    type(form()->titleField(), QStringLiteral("Kod"));
    type(form()->codeField(), QStringLiteral("ABCDEFG")); // shorter than 16
    click(form()->saveButton());
    EXPECT_EQ(form()->errorText(), QStringLiteral("Kod anahtarı tanınmadı."));
    EXPECT_EQ(form()->codeField()->text(), QStringLiteral("ABCDEFG"));
    EXPECT_TRUE(vault->activePasswords().empty());
}

// The widget lies wholly inside the visible part of the form's scroll area.
bool inView(PasswordEditView *form, QWidget *widget)
{
    QWidget *viewport = form->scrollArea()->viewport();
    const QRect shown(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
    return widget->isVisible() && viewport->rect().contains(shown);
}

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
        type(form()->titleField(), QStringLiteral("Kod"));
        type(form()->passwordField(), QStringLiteral("p"));
        type(form()->codeField(), c.failWrite ? QString() : QStringLiteral("ABCDEFG"));
        form()->titleField()->setFocus();
        if (c.failWrite)
            failSaves();
        click(form()->saveButton());
        ASSERT_TRUE(form());
        EXPECT_EQ(form()->errorText(), QString::fromUtf8(c.error));
        EXPECT_TRUE(inView(form(), form()->errorLine()));
        if (c.focusesCode) {
            EXPECT_TRUE(form()->codeField()->hasFocus());
            EXPECT_TRUE(inView(form(), form()->codeField()));
        }
        click(form()->cancelButton());
        ui.setPasswordForm({});
        QApplication::processEvents();
    }
}

TEST_F(FormTest, EditsKeepAnUnchangedOldCodeAndClearAnEmptiedOne)
{
    PasswordPayload p = entry(QStringLiteral("Eski kod"), {});
    p.otpauth = QStringLiteral("otpauth://eski-bicim");
    const QString id = vault->addPassword(p).id;
    openEdit(id);
    EXPECT_EQ(form()->heading(), QStringLiteral("Parolayı düzenle"));
    type(form()->usernameField(), QStringLiteral("yeni"));
    click(form()->saveButton());
    EXPECT_TRUE(form() == nullptr);
    EXPECT_EQ(vault->password(id)->payload.otpauth, QStringLiteral("otpauth://eski-bicim"));
    EXPECT_EQ(vault->password(id)->payload.username, QStringLiteral("yeni"));

    openEdit(id);
    type(form()->codeField(), {});
    click(form()->saveButton());
    EXPECT_EQ(vault->password(id)->payload.otpauth, QString());
}

TEST_F(FormTest, EditOfAnEntryChangedOrPurgedElsewhereBecomesACopy)
{
    for (const bool purged : { false, true }) {
        SCOPED_TRACE(purged ? "purged" : "changed");
        const QString id = vault->addPassword(entry(QStringLiteral("Banka"), {})).id;
        openEdit(id);
        type(form()->passwordField(), QStringLiteral("benim"));
        if (purged) {
            // Deleted for good on another device and gone from the store.
            store->file.items.erase(std::remove_if(store->file.items.begin(), store->file.items.end(),
                                        [&](const StoredItem &i) { return i.id == id; }),
                store->file.items.end());
            store->rebuildIndex();
        } else {
            vault->updatePassword(id, [](PasswordPayload &q) { q.password = QStringLiteral("onların"); });
        }
        const std::size_t before = vault->passwords().size();
        click(form()->saveButton());
        EXPECT_EQ(ui.toast(),
            QStringLiteral("Kayıt başka bir cihazda değişti. Yazdıkların ayrı bir kopya olarak kaydedildi."));
        EXPECT_FALSE(form());
        const auto copy = std::find_if(vault->passwords().begin(), vault->passwords().end(),
            [](const PasswordEntry &e) { return e.payload.password == QStringLiteral("benim"); });
        ASSERT_NE(copy, vault->passwords().end());
        EXPECT_NE(copy->id, id);
        EXPECT_TRUE(copy->payload.needsReview);
        EXPECT_EQ(vault->passwords().size(), purged ? before : before + 1);
    }
}

TEST_F(FormTest, FailedWriteKeepsTheFormWithEverything)
{
    openNew();
    type(form()->titleField(), QStringLiteral("Yazılamayan"));
    type(form()->passwordField(), QStringLiteral("p"));
    failSaves();
    click(form()->saveButton());
    ASSERT_TRUE(form());
    EXPECT_EQ(form()->errorText(), QStringLiteral("Kaydedilemedi."));
    EXPECT_EQ(form()->titleField()->text(), QStringLiteral("Yazılamayan"));
    EXPECT_TRUE(ui.passwordForm().draft);
}

TEST_F(FormTest, ClosingIsRefusedWhileChangedAndEscapeCancelsAsVazgec)
{
    openNew();
    QPointer<PasswordEditView> sheet = form();
    QTest::keyClick(sheet, Qt::Key_Escape); // unchanged: it closes
    EXPECT_TRUE(!sheet || !sheet->isVisible());
    EXPECT_FALSE(ui.passwordForm().draft);

    openNew();
    sheet = form();
    type(sheet->titleField(), QStringLiteral("x"));
    EXPECT_FALSE(sheet->close());
    EXPECT_TRUE(sheet && sheet->isVisible());
    EXPECT_TRUE(ui.passwordForm().draft);
    // Undone, the form may go again.
    type(sheet->titleField(), {});
    EXPECT_FALSE(sheet->hasChanges());
    type(sheet->titleField(), QStringLiteral("y"));
    click(sheet->cancelButton());
    EXPECT_FALSE(ui.passwordForm().draft);
    EXPECT_FALSE(form());

    // Escape is the cancellation place's button: a changed form ends
    // unsaved, as "Vazgeç" ends it, from a field and from the notes.
    for (const bool inNotes : { false, true }) {
        openNew();
        sheet = form();
        type(sheet->titleField(), QStringLiteral("z"));
        QWidget *from = inNotes ? static_cast<QWidget *>(sheet->notesField()) : sheet->titleField();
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
    EXPECT_EQ(QApplication::focusWidget(), form()->urlField());
    typeKeys(QStringLiteral("github.com"));
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form()->usernameField());
    typeKeys(QStringLiteral("ayse"));
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form()->passwordField());
    typeKeys(QStringLiteral("gizli-1"));
    // On through the password's two buttons, the code and the notes, to
    // the bar; Shift+Tab walks back.
    const QWidget *rest[] = { form()->revealButton(), form()->generateButton(), form()->codeField(),
        form()->notesField(), form()->cancelButton(), form()->saveButton(), form()->titleField() };
    for (const QWidget *expected : rest) {
        press(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected)
            << QApplication::focusWidget()->metaObject()->className() << " for " << expected->metaObject()->className();
    }
    press(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), form()->saveButton());
    press(Qt::Key_Backtab);
    press(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), form()->notesField());
    // Return in the notes is a new line, not a save.
    typeKeys(QStringLiteral("bir"));
    press(Qt::Key_Return);
    typeKeys(QStringLiteral("iki"));
    ASSERT_TRUE(form());
    EXPECT_TRUE(vault->activePasswords().empty());
    press(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), form()->codeField());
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
    StyledButton *copy = page.button(QStringLiteral("Parolayı kopyala"));
    ASSERT_TRUE(copy);
    page.setFocus();
    for (int i = 0; i < 40 && QApplication::focusWidget() != copy; ++i)
        press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), copy);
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
    type(form()->titleField(), QStringLiteral("Posta"));
    type(form()->passwordField(), QStringLiteral("p"));
    Q_EMIT form()->passwordField()->textEdited(form()->passwordField()->text());
    // Return on the focused reveal button presses it; nothing is saved.
    form()->revealButton()->setFocus();
    press(Qt::Key_Return);
    EXPECT_TRUE(form()->revealed());
    EXPECT_TRUE(vault->activePasswords().empty());
    form()->notesField()->setFocus();
    typeKeys(QStringLiteral("not"));
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(form());
    ASSERT_EQ(vault->activePasswords().size(), 1u);
    EXPECT_EQ(vault->activePasswords().front().payload.notes, QStringLiteral("not"));

    // With "Kaydet" disabled neither key saves.
    openNew();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form()));
    typeKeys(QStringLiteral("Sadece baslik"));
    press(Qt::Key_Return);
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(form());
    EXPECT_EQ(vault->activePasswords().size(), 1u);
}

TEST_F(FormTest, LongPasswordSurvivesAndGeneratorRevealsItsPassword)
{
    openNew();
    type(form()->titleField(), QStringLiteral("Uzun"));
    const QString longText(40000, QLatin1Char('k'));
    form()->passwordField()->setText(longText);
    Q_EMIT form()->passwordField()->textEdited(longText);
    click(form()->saveButton());
    ASSERT_EQ(vault->activePasswords().size(), 1u);
    EXPECT_EQ(vault->activePasswords().front().payload.password.size(), 40000);

    openNew();
    EXPECT_EQ(form()->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form()->revealButton()->accessibleName(), QStringLiteral("Göster"));
    click(form()->generateButton());
    const QString made = form()->passwordField()->text();
    EXPECT_EQ(made.size(), 20);
    for (QChar c : made)
        EXPECT_TRUE(QString::fromUtf16(kStrongPasswordAlphabet).contains(c));
    EXPECT_EQ(form()->passwordField()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(form()->revealButton()->accessibleName(), QStringLiteral("Gizle"));
    EXPECT_TRUE(ui.passwordForm().draft->reveal);
}

TEST_F(FormTest, BackgroundHidesTheFormAndTheGateBringsItBack)
{
    openNew();
    type(form()->titleField(), QStringLiteral("Yarım"));
    click(form()->revealButton());
    const QUuid id = form()->formID();
    gateContext.goToBackground();
    EXPECT_FALSE(form());
    ASSERT_TRUE(ui.passwordForm().draft);
    EXPECT_TRUE(ui.passwordForm().needsGate);
    PasswordFormSession s = ui.passwordForm();
    s.needsGate = false; // the passwords section's gate let the user in
    ui.setPasswordForm(s);
    ASSERT_TRUE(form());
    EXPECT_EQ(form()->formID(), id);
    EXPECT_EQ(form()->titleField()->text(), QStringLiteral("Yarım"));
    EXPECT_TRUE(form()->revealed());
}

} // namespace
} // namespace pellum::test
