#include "ai/AIErrors.h"
#include "ai/AIKeySection.h"
#include "ai/AIPolish.h"
#include "ai/AITestAccess.h"
#include "ai/AnthropicClient.h"
#include "ai/AnthropicKeyStore.h"
#include "ai/PolishDialog.h"
#include "app/model/UIState.h"
#include "app/ui/FormSection.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "platform/ContinuousClock.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"
#include "support/AsyncTest.h"
#include "support/KeyboardChecks.h"
#include "support/ManualClock.h"
#include "support/TestServer.h"
#include "sync/APIClient.h"
#include "sync/NetworkAccess.h"
#include "sync/SessionStore.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellum {
namespace {

// A polish operation the test answers by hand.
struct ScriptedPolish {
    QStringList sent;
    std::shared_ptr<QPromise<void>> gate;
    std::optional<QString> reply;
    std::exception_ptr error;

    void answer(std::optional<QString> text, std::exception_ptr failure = {})
    {
        reply = std::move(text);
        error = failure;
        gate->finish();
    }
};

QCoro::Task<QString> scripted(std::shared_ptr<ScriptedPolish> script, QString text)
{
    script->sent << text;
    script->gate = std::make_shared<QPromise<void>>();
    script->gate->start();
    QFuture<void> waiting = script->gate->future();
    co_await waiting;
    if (script->error)
        std::rethrow_exception(script->error);
    co_return *script->reply;
}

class PolishDialogTest : public ::testing::Test {
protected:
    PolishDialogTest()
    {
        dialog = new PolishDialog(
            text, [s = script](QString t, AICancel) { return scripted(s, std::move(t)); },
            [this](const QString &corrected) { applied << corrected; });
        dialog->show();
    }
    ~PolishDialogTest() override { delete dialog.data(); }

    void send()
    {
        ASSERT_EQ(AITestAccess::stage(dialog), PolishDialog::Stage::confirm);
        ASSERT_EQ(dialog->findChild<QAbstractButton *>(QStringLiteral("polishMain"))->text(), u"Gönder ve düzelt"_s);
        QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("polishMain")), Qt::LeftButton);
        ASSERT_EQ(AITestAccess::stage(dialog), PolishDialog::Stage::working);
    }
    bool settle(PolishDialog::Stage stage)
    {
        const bool reached = test::waitUntil([&] { return dialog && AITestAccess::stage(dialog) == stage; });
        // The new stage's widgets are shown on the next turn of the loop.
        QCoreApplication::processEvents();
        return reached;
    }

    QString text = u"Merhba dünya, nasılsın"_s;
    std::shared_ptr<ScriptedPolish> script = std::make_shared<ScriptedPolish>();
    QStringList applied;
    QPointer<PolishDialog> dialog;
};

TEST_F(PolishDialogTest, ConsentThenTheDiffThenApplyPassesTheReplyUnchanged)
{
    EXPECT_TRUE(AITestAccess::texts(dialog).contains(u"Notta parola ya da başka gizli bilgi varsa gönderme."_s));
    EXPECT_EQ(dialog->height(), 340);
    send();
    EXPECT_EQ(dialog->findChild<QAbstractButton *>(QStringLiteral("polishCancel"))->text(), u"Vazgeç"_s);
    EXPECT_EQ(dialog->findChild<QAbstractButton *>(QStringLiteral("polishMain")), nullptr);
    // No dismissal while working.
    EXPECT_FALSE(dialog->close());
    EXPECT_TRUE(dialog->isVisible());
    const QString reply = u"Merhaba dünya, nasılsın?\n"_s;
    script->answer(reply);
    ASSERT_TRUE(settle(PolishDialog::Stage::preview));
    EXPECT_FALSE(AITestAccess::nothingToChange(dialog));
    EXPECT_EQ(dialog->height(), 560);
    QTextEdit *diff = dialog->findChild<QTextEdit *>(QStringLiteral("polishDiff"));
    ASSERT_NE(diff, nullptr);
    EXPECT_TRUE(diff->isReadOnly());
    EXPECT_EQ(diff->toPlainText(), u"MerhbaMerhaba dünya, nasılsınnasılsın?\n"_s);
    // The deleted word is struck through, the added one is not.
    QTextCursor cursor(diff->document());
    cursor.setPosition(2);
    EXPECT_TRUE(cursor.charFormat().fontStrikeOut());
    cursor.setPosition(9);
    EXPECT_FALSE(cursor.charFormat().fontStrikeOut());
    EXPECT_EQ(dialog->findChild<QAbstractButton *>(QStringLiteral("polishMain"))->text(), u"Uygula"_s);
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("polishMain")), Qt::LeftButton);
    EXPECT_EQ(applied, QStringList { reply });
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(PolishDialogTest, ALateResultAfterCancelIsDropped)
{
    send();
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("polishCancel")), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    script->answer(u"Merhaba dünya"_s);
    test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(AITestAccess::stage(dialog), PolishDialog::Stage::working);
    EXPECT_TRUE(applied.isEmpty());
}

TEST_F(PolishDialogTest, ACanonicallyEqualReplyIsNothingToChange)
{
    text = u"Caf\u00e9 açık"_s;
    delete dialog.data();
    dialog = new PolishDialog(
        text, [s = script](QString t, AICancel) { return scripted(s, std::move(t)); },
        [this](const QString &corrected) { applied << corrected; });
    dialog->show();
    send();
    script->answer(u"Cafe\u0301 açık"_s);
    ASSERT_TRUE(settle(PolishDialog::Stage::preview));
    EXPECT_TRUE(AITestAccess::nothingToChange(dialog));
    EXPECT_EQ(dialog->height(), 340);
    EXPECT_TRUE(AITestAccess::texts(dialog).contains(u"Düzeltilecek bir şey yok."_s));
    EXPECT_EQ(dialog->findChild<QAbstractButton *>(QStringLiteral("polishMain")), nullptr);
    EXPECT_EQ(dialog->findChild<QAbstractButton *>(QStringLiteral("polishCancel"))->text(), u"Kapat"_s);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(applied.isEmpty());
}

TEST_F(PolishDialogTest, ErrorsShowTheirTextAndRetrySendsTheSameText)
{
    send();
    script->answer(std::nullopt, std::make_exception_ptr(std::runtime_error("no text")));
    ASSERT_TRUE(settle(PolishDialog::Stage::error));
    EXPECT_EQ(AITestAccess::errorMessage(dialog), u"Düzeltme yapılamadı."_s);
    EXPECT_EQ(dialog->findChild<QAbstractButton *>(QStringLiteral("polishMain"))->text(), u"Tekrar dene"_s);
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("polishMain")), Qt::LeftButton);
    EXPECT_EQ(AITestAccess::stage(dialog), PolishDialog::Stage::working);
    script->answer(std::nullopt, std::make_exception_ptr(AIPolishError(AIPolishError::Kind::noteChanged)));
    ASSERT_TRUE(settle(PolishDialog::Stage::error));
    EXPECT_EQ(AITestAccess::errorMessage(dialog), u"Not bu sırada değişti; düzeltme uygulanmadı."_s);
    EXPECT_EQ(script->sent, (QStringList { text, text }));
}

// By keyboard alone each stage that takes the place of another hands the
// focus to a button of its own: the proposal to "Uygula", which Return
// presses; the others to the button that stops or closes, so that a bare
// Return never sends the note again.
TEST_F(PolishDialogTest, EachStageTakesTheFocusOnItsButton)
{
    test::installAppKeyboard();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    dialog->findChild<QAbstractButton *>(QStringLiteral("polishCancel"))->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::waitForFocus(dialog->findChild<QAbstractButton *>(QStringLiteral("polishCancel"))));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), dialog->findChild<QAbstractButton *>(QStringLiteral("polishMain")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(AITestAccess::stage(dialog), PolishDialog::Stage::working);
    EXPECT_EQ(QApplication::focusWidget(), dialog->findChild<QAbstractButton *>(QStringLiteral("polishCancel")));

    script->answer(std::nullopt, std::make_exception_ptr(std::runtime_error("no text")));
    ASSERT_TRUE(settle(PolishDialog::Stage::error));
    EXPECT_EQ(QApplication::focusWidget(), dialog->findChild<QAbstractButton *>(QStringLiteral("polishCancel")));
    EXPECT_EQ(dialog->findChild<QAbstractButton *>(QStringLiteral("polishCancel"))->text(), u"Kapat"_s);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), dialog->findChild<QAbstractButton *>(QStringLiteral("polishMain")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(AITestAccess::stage(dialog), PolishDialog::Stage::working);
    const QString reply = u"Merhaba dünya, nasılsın?"_s;
    script->answer(reply);
    ASSERT_TRUE(settle(PolishDialog::Stage::preview));
    ASSERT_EQ(dialog->findChild<QAbstractButton *>(QStringLiteral("polishMain"))->text(), u"Uygula"_s);
    EXPECT_EQ(QApplication::focusWidget(), dialog->findChild<QAbstractButton *>(QStringLiteral("polishMain")));
    // The proposal's view, read-only, shows no caret: the ring says where
    // Tab went.
    const std::vector<QWidget *> walk = test::tabWalk();
    ASSERT_NE(std::find(walk.begin(), walk.end(), dialog->findChild<QTextEdit *>(QStringLiteral("polishDiff"))), walk.end());
    EXPECT_EQ(KeyboardFocus::ringTarget(dialog->findChild<QTextEdit *>(QStringLiteral("polishDiff"))), dialog->findChild<QTextEdit *>(QStringLiteral("polishDiff")));
    ASSERT_EQ(QApplication::focusWidget(), dialog->findChild<QAbstractButton *>(QStringLiteral("polishMain")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(applied, QStringList { reply });
    EXPECT_EQ(script->sent, (QStringList { text, text }));
}

// The settings section over the real model, the key tested on the loopback
// service.
class AIKeySectionTest : public ::testing::Test {
protected:
    AIKeySectionTest()
    {
        server.addAnthropicKey(kKey.toStdString());
        server.createAccount("ai@example.com", "aa", "v1.wrapped");
        const auto issued = server.issueSession("ai@example.com");
        api = std::make_shared<APIClient>(QUrl(QString::fromStdString(server.baseURL())), sharedNetworkAccessManager(),
            std::make_shared<InMemorySessionStore>(AuthSession { QString::fromStdString(issued.accessToken),
                QString::fromStdString(issued.refreshToken), issued.expiresIn,
                { QString::fromStdString(issued.userId), QString::fromStdString(issued.email) } }));
        model = std::make_unique<AIPolish>(std::make_unique<KeychainAnthropicKeyStore>(secure), defaults, client);
        model->currentVaultProvider = [this] { return vault.get(); };
        model->sharedKeyAPI = [this]() -> std::shared_ptr<SharedKeyAPI> { return remote ? api : nullptr; };
        // Inside a window, as in the settings: closing the window hides
        // the section without hiding it explicitly.
        section = std::make_unique<AIKeySection>(*model, ui, u"Pellum"_s, &window);
        window.show();
    }

    bool idle()
    {
        return test::waitUntil([&] { return !AITestAccess::busy(section); });
    }
    void storeKey()
    {
        KeychainAnthropicKeyStore(secure).save(kKey);
        model->refreshKeyHint();
    }

    const QString kKey = u"sk-ant-section-4321"_s;
    test::TestServer server;
    test::ManualContinuousClock clock;
    std::shared_ptr<AnthropicClient> client = std::make_shared<AnthropicClient>(
        QUrl(QString::fromStdString(server.baseURL())), sharedNetworkAccessManager(), clock);
    std::shared_ptr<APIClient> api;
    bool remote = false;
    platform::InMemorySecureStore secure;
    platform::InMemoryUserDefaults defaults;
    LocalStore store { std::nullopt };
    std::unique_ptr<Vault> vault
        = std::make_unique<Vault>(store, platform::SecretBytes(std::vector<std::uint8_t>(32, 7)));
    UIState ui { &clock };
    std::unique_ptr<AIPolish> model;
    QWidget window;
    std::unique_ptr<AIKeySection> section;
};

TEST_F(AIKeySectionTest, RowsSitOnACardAndKaydetFadesWhileItCannotSave)
{
    // The section's rows on the settings' card, the key in the app's field.
    auto *card = section->findChild<SectionCard *>();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isAncestorOf(AITestAccess::keyField(section)));
    EXPECT_TRUE(card->isAncestorOf(AITestAccess::saveButton(section)));
    for (QLabel *label : section->findChildren<QLabel *>()) {
        if (label->text() == u"Yapay zeka"_s) {
            EXPECT_FALSE(card->isAncestorOf(label)); // the header stands above the card
        }
    }
    EXPECT_NE(qobject_cast<LabeledField *>(AITestAccess::keyField(section)->parentWidget()->parentWidget()), nullptr);
    EXPECT_FALSE(AITestAccess::saveButton(section)->isEnabled());
    EXPECT_NEAR(AITestAccess::saveButton(section)->currentLook().label.alphaF(), 0.45, 0.005);
    QTest::keyClicks(AITestAccess::keyField(section), kKey);
    EXPECT_TRUE(AITestAccess::saveButton(section)->isEnabled());
    EXPECT_EQ(AITestAccess::saveButton(section)->currentLook().label.alphaF(), 1.0);
}

TEST_F(AIKeySectionTest, TheFieldSavesOnceAndTurnsIntoTheStoredRow)
{
    QLineEdit *field = AITestAccess::keyField(section);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->placeholderText(), u"sk-ant-…"_s);
    EXPECT_FALSE(AITestAccess::saveButton(section)->isEnabled());
    QTest::keyClicks(field, u"   "_s);
    EXPECT_FALSE(AITestAccess::saveButton(section)->isEnabled());
    // Return still saves; the model refuses the blank key.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(idle());
    EXPECT_EQ(AITestAccess::problemLabel(section)->text(), u"Bu bir Anthropic anahtarına benzemiyor."_s);
    EXPECT_EQ(server.count("GET", "/v1/models"), 0u);

    field->clear();
    QTest::keyClicks(field, kKey + u" "_s);
    EXPECT_TRUE(AITestAccess::saveButton(section)->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(AITestAccess::saveButton(section)->text(), u"Deneniyor…"_s);
    EXPECT_FALSE(field->isEnabled());
    ASSERT_TRUE(idle());
    EXPECT_EQ(server.count("GET", "/v1/models"), 1u);
    EXPECT_FALSE(AITestAccess::problemLabel(section)->isVisible());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(AITestAccess::storedLabel(section)->text(), u"Kayıtlı: \u20264321"_s);
    EXPECT_EQ(ui.toast(), u"Anahtar kaydedildi"_s);
    // A device-only vault offers no sharing.
    EXPECT_FALSE(AITestAccess::shareSwitch(section)->isVisible());
    EXPECT_FALSE(AITestAccess::sharingNote(section)->isVisible());
    EXPECT_TRUE(AITestAccess::explanationLabel(section)->text().contains(u"hesabına yazılır; Pellum sunucuları ne"_s));
}

TEST_F(AIKeySectionTest, AFailedSwitchSpringsBack)
{
    remote = true;
    storeKey();
    section->hide();
    section->show();
    QCheckBox *share = AITestAccess::shareSwitch(section);
    ASSERT_TRUE(share->isVisible());
    EXPECT_FALSE(share->isChecked());
    server.script(
        "GET", "/api/items/settings", test::ScriptedReply { 503, {}, {}, {}, std::chrono::milliseconds(150) });
    QTest::mouseClick(share, Qt::LeftButton);
    EXPECT_TRUE(AITestAccess::busy(section));
    EXPECT_FALSE(share->isEnabled());
    EXPECT_FALSE(share->isChecked());
    ASSERT_TRUE(idle());
    EXPECT_FALSE(share->isChecked());
    EXPECT_EQ(AITestAccess::problemLabel(section)->text(), u"Bağlantı gerekli. Paylaşım değişmedi."_s);
    // Reachable: the switch follows the model.
    QTest::mouseClick(share, Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(share->isChecked());
    EXPECT_TRUE(model->isShared());
    EXPECT_FALSE(AITestAccess::problemLabel(section)->isVisible());
}

TEST_F(AIKeySectionTest, ClosingTheWindowWhileTheKeyIsTestedCancelsTheSave)
{
    server.script(
        "GET", "/v1/models", test::ScriptedReply { std::nullopt, {}, {}, {}, std::chrono::milliseconds(300) });
    QTest::keyClicks(AITestAccess::keyField(section), kKey);
    QTest::mouseClick(AITestAccess::saveButton(section), Qt::LeftButton);
    ASSERT_TRUE(AITestAccess::busy(section));
    window.close();
    ASSERT_TRUE(idle());
    EXPECT_EQ(KeychainAnthropicKeyStore(secure).read(), std::nullopt);
    EXPECT_EQ(model->keyHint(), std::nullopt);
    EXPECT_FALSE(AITestAccess::problem(section).has_value());
    EXPECT_FALSE(ui.toast().has_value());
    window.show();
    EXPECT_TRUE(AITestAccess::keyField(section)->text().isEmpty());
    EXPECT_TRUE(AITestAccess::keyField(section)->isVisible());
    EXPECT_FALSE(AITestAccess::problemLabel(section)->isVisible());
}

// Closing the window stops only a save: a removal runs to its end.
TEST_F(AIKeySectionTest, ClosingTheWindowLetsARemovalFinish)
{
    remote = true;
    storeKey();
    section->hide();
    section->show();
    QTest::mouseClick(AITestAccess::shareSwitch(section), Qt::LeftButton);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(model->isShared());
    // The shared copy is withdrawn over the network first.
    server.script(
        "GET", "/api/items/settings", test::ScriptedReply { std::nullopt, {}, {}, {}, std::chrono::milliseconds(150) });
    QTest::mouseClick(AITestAccess::removeButton(section), Qt::LeftButton);
    ASSERT_TRUE(AITestAccess::busy(section));
    window.close();
    ASSERT_TRUE(idle());
    EXPECT_EQ(KeychainAnthropicKeyStore(secure).read(), std::nullopt);
    EXPECT_FALSE(model->isShared());
    EXPECT_FALSE(AITestAccess::problem(section).has_value());
}

TEST_F(AIKeySectionTest, RemovingTheKeyBringsTheFieldBack)
{
    storeKey();
    ASSERT_TRUE(AITestAccess::removeButton(section)->isVisible());
    QTest::mouseClick(AITestAccess::removeButton(section), Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_EQ(KeychainAnthropicKeyStore(secure).read(), std::nullopt);
    EXPECT_TRUE(AITestAccess::keyField(section)->isVisible());
    EXPECT_FALSE(AITestAccess::removeButton(section)->isVisible());
}

} // namespace
} // namespace pellum
