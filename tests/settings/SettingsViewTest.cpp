// The settings form over a real model: what each account mode shows, the
// upgrade behind the password gate, the damaged-items notice, the footer,
// the theme, the sync rows and the security section.
#include "SettingsTestSupport.h"

#include "access/GateSheet.h"
#include "access/PasswordGate.h"
#include "app/ConfirmSheet.h"
#include "app/FormSection.h"
#include "app/Symbols.h"
#include "platform/Keychain.h"
#include "settings/ChangeMasterPasswordSheet.h"
#include "settings/DeleteAccountSheet.h"
#include "settings/SettingsView.h"
#include "settings/SyncSecuritySections.h"
#include "vault/AutoLock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace pellum::test {
namespace {

using Phase = AppModel::Phase;

const QString kEmail = QStringLiteral("Ada.Lovelace@Example.org");
const QString kPassword = QStringLiteral("hesap parolası");
const QString kLocalPassword = QStringLiteral("yerel parola");

// A sensor whose enrolment can refuse a bound secret.
class SwitchableBiometrics final : public platform::BiometricAuthenticator {
public:
    platform::BiometryKind biometryKind() const override { return kind; }
    bool canBindToCurrentEnrolment() const override { return bindable; }
    Outcome authenticate(const QString &, const QString &) override { return Outcome::matched; }

    platform::BiometryKind kind = platform::BiometryKind::touchID;
    bool bindable = true;
};

class SettingsViewTest : public SettingsFixture {
protected:
    SettingsView &makeView()
    {
        view.reset();
        SettingsEnvironment environment;
        environment.biometrics = viewBiometrics;
        environment.now = [this] { return wall; };
        environment.backupSchedule
            = [this](std::chrono::milliseconds, std::function<void()> run) { scheduled.push_back(std::move(run)); };
        view = std::make_unique<SettingsView>(*model, ui, updater, std::move(environment), &window);
        view->resize(window.size());
        view->show();
        settle();
        return *view;
    }
    void runScheduled()
    {
        for (auto &run : std::exchange(scheduled, {}))
            run();
        settle();
    }

    void TearDown() override
    {
        view.reset();
        settle();
    }

    platform::BiometricAuthenticator *viewBiometrics = nullptr;
    std::vector<std::function<void()>> scheduled;
    std::unique_ptr<SettingsView> view;
};

TEST_F(SettingsViewTest, WhatEachAccountModeShows)
{
    enum class Mode { localWithoutServer, localWithServer, account };
    struct Case {
        const char *name;
        Mode mode;
        bool email, mode_, upgrade, noServer, sync, signOut;
        QString deleteTitle;
        QString passwordNote;
    };
    const QString note
        = QStringLiteral("Notların yeniden şifrelenmez; yalnızca veri anahtarın yeni parolayla yeniden sarılır.");
    const std::vector<Case> cases = {
        { "local without a server", Mode::localWithoutServer, false, true, false, true, false, false,
            QStringLiteral("Bu cihazdaki kasayı sil"), note },
        { "local with a server", Mode::localWithServer, false, true, true, false, false, false,
            QStringLiteral("Bu cihazdaki kasayı sil"), note },
        { "account", Mode::account, true, false, false, false, true, true, QStringLiteral("Hesabı sil"),
            note + QStringLiteral(" Diğer cihazlarda yeni parolayla giriş yapman gerekir.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        if (c.mode == Mode::localWithoutServer)
            startLocalVault(kLocalPassword);
        else if (c.mode == Mode::localWithServer)
            startLocalVault(kLocalPassword, serverConfig());
        else
            startAccountVault(kEmail, kPassword);
        SettingsView &v = makeView();
        EXPECT_EQ(v.isAccountVault(), c.mode == Mode::account);
        EXPECT_EQ(shown(v.emailRow()), c.email);
        EXPECT_EQ(shown(v.accountNote()), c.email);
        if (c.email) {
            // As typed at sign-up, capitals kept.
            EXPECT_EQ(v.emailRow()->valueLabel()->text(), kEmail);
            EXPECT_EQ(v.accountNote()->text(),
                QStringLiteral("Ana parolan ve şifre çözme anahtarların bu cihazdan çıkmaz. Sunucu yalnızca şifreli "
                               "verileri saklar."));
        }
        EXPECT_EQ(shown(v.modeRow()), c.mode_);
        EXPECT_EQ(v.modeRow()->valueLabel()->text(), QStringLiteral("Hesapsız · yalnızca bu cihaz"));
        EXPECT_EQ(shown(v.upgradeButton()), c.upgrade);
        EXPECT_EQ(shown(v.noServerNote()), c.noServer);
        EXPECT_EQ(v.noServerNote()->text(),
            QStringLiteral("Sunucu adresi (PELLUM_API_URL) yapılandırılmadığı için senkronizasyon kapalı."));
        EXPECT_EQ(shown(v.syncSection()), c.sync);
        EXPECT_EQ(shown(v.signOutButton()), c.signOut);
        EXPECT_EQ(v.signOutButton()->text(), QStringLiteral("Çıkış yap"));
        EXPECT_EQ(v.deleteButton()->text(), c.deleteTitle);
        EXPECT_EQ(v.passwordNote()->text(), c.passwordNote);
        EXPECT_FALSE(shown(v.passwordChangedLabel()));
        EXPECT_FALSE(shown(v.damagedSection()));
        // The order of the sections in the form.
        const QList<QWidget *> order = { v.accountSection(), v.passwordSection(), v.syncSection(), v.damagedSection(),
            v.autoFillSection(), v.backupSection(), v.securitySection(), v.appearanceSection(), v.deletionSection() };
        int previous = -1;
        for (QWidget *section : order) {
            if (!shown(section))
                continue;
            EXPECT_GT(section->y(), previous) << section->objectName().toStdString();
            previous = section->y();
        }
    }
}

// A browser whose extension fills passwords, for the autofill page.
class PresentExtensions final : public platform::BrowserExtensions {
public:
    void query(const QString &, std::function<void(platform::BrowserExtensionState)> answer) override
    {
        answer(platform::BrowserExtensionState::off);
    }
    void openSettings(const QString &, std::function<void()> done) override { done(); }
};

TEST_F(SettingsViewTest, TheAutoFillPageIsOfferedOnlyWhereItsBrowserExists)
{
    startLocalVault(kLocalPassword);
    // This system: no such browser, no page and no button to it.
    EXPECT_FALSE(shown(makeView().autoFillSection()));

    PresentExtensions present;
    view.reset();
    SettingsEnvironment environment;
    environment.extensions = &present;
    view = std::make_unique<SettingsView>(*model, ui, updater, std::move(environment), &window);
    view->resize(window.size());
    view->show();
    settle();
    EXPECT_TRUE(shown(view->autoFillSection()));
}

TEST_F(SettingsViewTest, AnUpgradeCompletedElsewhereShowsTheAccountRows)
{
    startLocalVault(kLocalPassword, serverConfig());
    SettingsView &v = makeView();
    ASSERT_TRUE(shown(v.modeRow()));
    // What an upgrade changes, as the model announces it.
    store->file.account = AccountInfo { AccountInfo::Mode::remote, kEmail, kEmail.toLower(), std::nullopt };
    QMetaObject::invokeMethod(model.get(), "accountRevisionChanged");
    EXPECT_TRUE(shown(v.emailRow()));
    EXPECT_FALSE(shown(v.modeRow()));
    EXPECT_TRUE(shown(v.syncSection()));
    EXPECT_EQ(v.deleteButton()->text(), QStringLiteral("Hesabı sil"));
}

TEST_F(SettingsViewTest, TheUpgradeAlwaysAsksTheGate)
{
    startLocalVault(kLocalPassword, serverConfig());
    passGate();
    // The gate's own biometric prompt waits: the test answers the gate.
    biometrics.hold();
    ASSERT_EQ(model->passwordGate().requirement(), PasswordGate::Requirement::none());
    SettingsView &v = makeView();
    const qint64 tick = model->passwordGate().tick();

    // Cancelled: nothing opens.
    QTest::mouseClick(v.upgradeButton(), Qt::LeftButton);
    ASSERT_NE(v.backupHost()->gateSheet(), nullptr) << "asked although the gate had just succeeded";
    EXPECT_FALSE(model->passwordGate().lastAuthenticatedAt());
    EXPECT_GT(model->passwordGate().tick(), tick);
    Q_EMIT dynamic_cast<GateSheet *>(v.backupHost()->gateSheet())->cancelled();
    settle();
    EXPECT_TRUE(scheduled.empty());
    EXPECT_EQ(v.upgradeSheet(), nullptr);

    // Passed, even right after a success: the sheet opens after the delay.
    model->passwordGate().markAuthenticated();
    QTest::mouseClick(v.upgradeButton(), Qt::LeftButton);
    ASSERT_NE(v.backupHost()->gateSheet(), nullptr);
    Q_EMIT dynamic_cast<GateSheet *>(v.backupHost()->gateSheet())->succeeded();
    settle();
    EXPECT_EQ(v.upgradeSheet(), nullptr);
    runScheduled();
    ASSERT_NE(v.upgradeSheet(), nullptr);
    EXPECT_EQ(v.upgradeSheet()->size(), QSize(460, 640));
    v.upgradeSheet()->reject();
    settle();
    EXPECT_EQ(v.upgradeSheet(), nullptr);
}

TEST_F(SettingsViewTest, DamagedItemsAreCounted)
{
    startLocalVault();
    for (int i = 0; i < 4; ++i)
        model->vault()->createNote(QStringLiteral("Not %1").arg(i), QStringLiteral("gövde"));
    SettingsView &v = makeView();
    EXPECT_FALSE(shown(v.damagedSection()));
    int spoiled = 0;
    for (StoredItem &item : store->file.items) {
        if (item.kind == QStringLiteral("note") && spoiled < 3) {
            item.payload = "v1.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
            ++spoiled;
        }
    }
    model->vault()->reload();
    ASSERT_TRUE(shown(v.damagedSection()));
    EXPECT_EQ(v.damagedLabel()->text(), QStringLiteral("3 öğe çözülemedi ve gizlendi (kurcalanmış ya da bozuk veri)."));
    EXPECT_EQ(v.damagedLabel()->symbolLabel()->symbol(), QStringLiteral("exclamationmark.shield"));
    EXPECT_EQ(v.damagedLabel()->textLabel()->colour(), Palette::light().danger);
}

TEST_F(SettingsViewTest, OnlyHiddenItemsCountAsHiddenAndRefusedServerVersionsAreSaidApart)
{
    startLocalVault();
    for (int i = 0; i < 4; ++i)
        model->vault()->createNote(QStringLiteral("Not %1").arg(i), QStringLiteral("gövde"));
    SettingsView &v = makeView();
    QStringList ids;
    for (const StoredItem &item : store->file.items)
        if (item.kind == QStringLiteral("note"))
            ids << item.id;
    ASSERT_EQ(ids.size(), 4);

    // A sync run refused a server version that did not open: the item is
    // still listed with this device's version, nothing is hidden.
    model->vault()->noteRefusedServerVersions({ ids[0] });
    model->vault()->reload();
    ASSERT_TRUE(model->vault()->note(ids[0]));
    ASSERT_TRUE(shown(v.damagedSection()));
    EXPECT_FALSE(shown(v.damagedLabel()));
    ASSERT_TRUE(shown(v.refusedLabel()));
    EXPECT_EQ(v.refusedLabel()->text(),
        QStringLiteral("1 öğenin sunucudaki sürümü çözülemedi ve alınmadı; bu cihazdaki sürümü duruyor."));

    // Two stored items that no longer open are hidden.
    for (StoredItem &item : store->file.items)
        if (item.id == ids[1] || item.id == ids[2])
            item.payload = "v1.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    model->vault()->reload();
    ASSERT_TRUE(shown(v.damagedLabel()));
    EXPECT_EQ(v.damagedLabel()->text(), QStringLiteral("2 öğe çözülemedi ve gizlendi (kurcalanmış ya da bozuk veri)."));
    EXPECT_TRUE(shown(v.refusedLabel()));
}

TEST_F(SettingsViewTest, ALongServerMessageWrapsInsideTheWindow)
{
    startAccountVault(kEmail, kPassword);
    SettingsView &v = makeView();
    SyncStatusLabel *status = v.syncSection()->statusLabel();
    const int lineHeight = status->textLabel()->fontMetrics().height();
    QString words;
    while (words.size() < 300)
        words += QStringLiteral("sunucu iletisi ");
    const std::vector<QString> messages = { words.left(300), QString(300, QLatin1Char('x')) };
    for (const QString &message : messages) {
        SCOPED_TRACE(message.left(20).toStdString());
        const std::string body
            = R"({"error":"server_error","message":")" + message.toStdString() + R"("})";
        server.script("GET", "/api/items", ScriptedReply { .status = 500, .body = body });
        awaitTask(model->syncNow());
        ASSERT_EQ(model->syncStatus().kind, SyncStatus::Kind::error);
        settle();
        // Everything stays within the window's width; the message takes lines.
        const QRect inWindow(status->mapTo(&window, QPoint(0, 0)), status->size());
        EXPECT_GE(inWindow.left(), 0);
        EXPECT_LE(inWindow.right(), window.width());
        EXPECT_LE(v.syncSection()->mapTo(&window, QPoint(v.syncSection()->width(), 0)).x(), window.width());
        EXPECT_GT(status->textLabel()->height(), 2 * lineHeight);
        EXPECT_EQ(QString(status->text()).remove(QChar(0x200B)), model->syncStatus().text);
    }
}

TEST_F(SettingsViewTest, FooterNamesTheApplicationAndItsVersion)
{
    struct Case {
        InfoDictionary info;
        QString footer;
    };
    const std::vector<Case> cases = {
        { { { QStringLiteral("displayName"), QStringLiteral("Pellum") } },
            QStringLiteral("Pellum  · uçtan uca şifreli (v1)") },
        { { { QStringLiteral("displayName"), QStringLiteral("Pellum") },
              { QStringLiteral("version"), QStringLiteral("1.4") } },
            QStringLiteral("Pellum 1.4 · uçtan uca şifreli (v1)") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.footer.toStdString());
        view.reset();
        customize = [&c](AppModel::Environment &env) { env.info = c.info; };
        startLocalVault();
        EXPECT_EQ(makeView().deletionSection()->footer()->text(), c.footer);
    }
}

TEST_F(SettingsViewTest, EverySectionHeaderStandsAtOneInsetAboveItsCard)
{
    startLocalVault();
    SettingsView &v = makeView();
    // The headers of the form, the backup's (built by its own library)
    // among them, start at one x and stand above a card holding the rows.
    QList<int> insets;
    QStringList names;
    for (QLabel *label : v.findChildren<QLabel *>()) {
        const QString text = label->text();
        if (!shown(label)
            || !(text == QStringLiteral("Hesap") || text == QStringLiteral("Ana parola")
                || text == QStringLiteral("Yedek") || text == QStringLiteral("Güvenlik")
                || text == QStringLiteral("Görünüm")))
            continue;
        names << text;
        insets << label->mapTo(&v, label->contentsRect().topLeft()).x();
        QWidget *section = label->parentWidget();
        const QList<SectionCard *> cards = section->findChildren<SectionCard *>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(cards.size(), 1) << text.toStdString();
        EXPECT_GT(cards.front()->y(), label->y()) << text.toStdString();
    }
    ASSERT_EQ(names.size(), 5) << names.join(u',').toStdString();
    for (int inset : insets)
        EXPECT_EQ(inset, insets.front()) << names.join(u',').toStdString();
    EXPECT_NE(v.backupSection()->findChild<SectionCard *>(), nullptr);
}

TEST_F(SettingsViewTest, TheThemeChoiceIsStored)
{
    startLocalVault();
    SettingsView &v = makeView();
    EXPECT_EQ(v.themePicker()->currentText(), QStringLiteral("Sistem"));
    QStringList options;
    for (int i = 0; i < v.themePicker()->count(); ++i)
        options << v.themePicker()->itemText(i);
    EXPECT_EQ(options, (QStringList { QStringLiteral("Sistem"), QStringLiteral("Açık"), QStringLiteral("Koyu") }));
    v.themePicker()->setCurrentIndex(2);
    Q_EMIT v.themePicker()->activated(2);
    EXPECT_EQ(defaults.string(QStringLiteral("theme")), QStringLiteral("dark"));
    // The next form shows what is stored.
    EXPECT_EQ(makeView().themePicker()->currentText(), QStringLiteral("Koyu"));
}

TEST_F(SettingsViewTest, SyncStatusAppearances)
{
    struct Case {
        SyncStatus status;
        QString symbol;
        QString text;
        PaletteRole colour;
    };
    const std::vector<Case> cases = {
        { SyncStatus::localOnly(), QStringLiteral("iphone"), QStringLiteral("Yalnızca bu cihaz"),
            &Palette::textSecondary },
        { SyncStatus::idle(), QStringLiteral("checkmark.icloud"), QStringLiteral("Senkronize"), &Palette::success },
        { SyncStatus::syncing(), QStringLiteral("arrow.triangle.2.circlepath.icloud"),
            QStringLiteral("Senkronize ediliyor…"), &Palette::textSecondary },
        { SyncStatus::offline(), QStringLiteral("icloud.slash"), QStringLiteral("Çevrimdışı"), &Palette::warning },
        { SyncStatus::signedOut(), QStringLiteral("person.crop.circle.badge.exclamationmark"),
            QStringLiteral("Oturum kapalı"), &Palette::warning },
        { SyncStatus::error(QStringLiteral("Sunucu hatası (500).")), QStringLiteral("exclamationmark.icloud"),
            QStringLiteral("Sunucu hatası (500)."), &Palette::danger },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const SyncStatusAppearance look = syncStatusAppearance(c.status);
        EXPECT_EQ(look.symbol, c.symbol);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.colour, c.colour);
        EXPECT_TRUE(hasSymbol(look.symbol));
    }
}

TEST_F(SettingsViewTest, SyncRowsFollowTheModel)
{
    startAccountVault(kEmail, kPassword);
    // A vault that has never synced: no "Son senkron".
    model->vault()->createNote(QStringLiteral("Bekleyen"), QStringLiteral("gövde"));
    model->vault()->createNote(QStringLiteral("Bekleyen 2"), QStringLiteral("gövde"));
    SettingsView &v = makeView();
    SyncSection &sync = *v.syncSection();
    EXPECT_EQ(sync.pendingRow()->valueLabel()->text(), QStringLiteral("2"));
    EXPECT_EQ(shown(sync.lastSyncRow()), model->lastSyncAt().has_value());

    // While a run goes on, only the button is disabled.
    server.script("GET", "/api/items", ScriptedReply { .delay = std::chrono::milliseconds(300) });
    QCoro::Task<Outcome<void>> running = capture(model->syncNow());
    ASSERT_EQ(model->syncStatus(), SyncStatus::syncing());
    EXPECT_FALSE(sync.syncButton()->isEnabled());
    EXPECT_EQ(sync.statusLabel()->text(), QStringLiteral("Senkronize ediliyor…"));
    EXPECT_EQ(sync.statusLabel()->textLabel()->colour(), Palette::light().textSecondary);
    EXPECT_FALSE(QCoro::waitFor(running).error);
    EXPECT_TRUE(sync.syncButton()->isEnabled());
    EXPECT_EQ(sync.statusLabel()->text(), QStringLiteral("Senkronize"));
    EXPECT_EQ(sync.pendingRow()->valueLabel()->text(), QStringLiteral("0"));
    // "Son senkron" against the injected clock, worked out when shown.
    ASSERT_TRUE(model->lastSyncAt());
    wall = model->lastSyncAt()->addingSeconds(5 * 60 + 10);
    sync.refresh();
    ASSERT_TRUE(shown(sync.lastSyncRow()));
    EXPECT_EQ(sync.lastSyncRow()->valueLabel()->text(), QStringLiteral("5 dk önce"));

    // A failed run: the error's text, in the danger colour; the button stays.
    server.script("GET", "/api/items", ScriptedReply { .status = 500, .body = R"({"error":"x"})" });
    awaitTask(model->syncNow());
    ASSERT_EQ(model->syncStatus().kind, SyncStatus::Kind::error);
    EXPECT_EQ(sync.statusLabel()->text(), model->syncStatus().text);
    EXPECT_EQ(sync.statusLabel()->textLabel()->colour(), Palette::light().danger);
    EXPECT_TRUE(sync.syncButton()->isEnabled());

    // The button starts the model's sync.
    server.script("GET", "/api/items", ScriptedReply {});
    QTest::mouseClick(sync.syncButton(), Qt::LeftButton);
    EXPECT_EQ(model->syncStatus(), SyncStatus::syncing());
    ASSERT_TRUE(waitUntil([&] { return model->syncStatus() == SyncStatus::idle(); }));
}

TEST_F(SettingsViewTest, SecurityWithoutBiometrics)
{
    startLocalVault();
    SettingsView &v = makeView();
    SecuritySection &security = *v.securitySection();
    ASSERT_TRUE(shown(security.quickUnlockRow()));
    EXPECT_EQ(security.quickUnlockRow()->valueLabel()->text(), QStringLiteral("Bu cihazda yok"));
    EXPECT_FALSE(shown(security.biometricSwitch()));

    QStringList labels;
    for (int i = 0; i < security.autoLockPicker()->count(); ++i)
        labels << security.autoLockPicker()->itemText(i);
    EXPECT_EQ(labels,
        (QStringList { QStringLiteral("5 dakika"), QStringLiteral("10 dakika"), QStringLiteral("30 dakika"),
            QStringLiteral("1 saat"), QStringLiteral("Uygulama kapanınca") }));

    const QString start
        = QStringLiteral("Parolalara her erişim parola PIN'i ile ayrıca doğrulanır (60 sn geçerli, arka "
                         "plana geçince sıfırlanır). ");
    const QString end = QStringLiteral(" Kopyalanan parolalar 30 saniye sonra panodan silinir.");
    struct Case {
        int index;
        AutoLockSetting setting;
        qint64 stored;
        QString sentence;
    };
    const std::vector<Case> cases = {
        { 4, AutoLockSetting::onQuit, 0,
            QStringLiteral("Kasa yalnızca uygulama kapanınca ya da \"Şimdi kilitle\"ye basınca kilitlenir.") },
        { 1, AutoLockSetting::tenMinutes, 600, QStringLiteral("Kasa 10 dakika arka planda kalınca kilitlenir.") },
        { 3, AutoLockSetting::oneHour, 3600, QStringLiteral("Kasa 1 saat arka planda kalınca kilitlenir.") },
        { 0, AutoLockSetting::fiveMinutes, 300, QStringLiteral("Kasa 5 dakika arka planda kalınca kilitlenir.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        security.autoLockPicker()->setCurrentIndex(c.index);
        Q_EMIT security.autoLockPicker()->activated(c.index);
        EXPECT_EQ(model->autoLockSetting(), c.setting);
        EXPECT_EQ(defaults.integer(QStringLiteral("autoLockAfter")), c.stored);
        EXPECT_EQ(security.explanationLabel()->text(), start + c.sentence + end);
    }

    // "Şimdi kilitle" closes the vault.
    QTest::mouseClick(security.lockButton(), Qt::LeftButton);
    EXPECT_EQ(model->phase(), Phase::locked);
}

TEST_F(SettingsViewTest, ARefusedBiometricChangeShowsItsMessage)
{
    auto sensor = std::make_shared<SwitchableBiometrics>();
    sensor->bindable = false;
    customize = [sensor](AppModel::Environment &env) { env.biometrics = sensor.get(); };
    startLocalVault();
    viewBiometrics = sensor.get();
    SettingsView &v = makeView();
    SecuritySection &security = *v.securitySection();
    EXPECT_FALSE(shown(security.quickUnlockRow()));
    ASSERT_TRUE(shown(security.biometricSwitch()));
    EXPECT_EQ(security.biometricSwitch()->text(), QStringLiteral("Touch ID ile hızlı açma"));
    EXPECT_TRUE(security.explanationLabel()->text().startsWith(
        QStringLiteral("Parolalara her erişim Touch ID ya da parola PIN'i ile")));

    security.biometricSwitch()->click();
    EXPECT_FALSE(security.biometricSwitch()->isChecked());
    EXPECT_FALSE(model->biometricEnabled());
    ASSERT_TRUE(shown(security.biometricErrorLabel()));
    EXPECT_EQ(security.biometricErrorLabel()->text(), platform::KeychainError::biometryUnavailable().message());
    EXPECT_EQ(security.biometricErrorLabel()->colour(), Palette::light().danger);

    sensor->bindable = true;
    security.biometricSwitch()->click();
    EXPECT_TRUE(security.biometricSwitch()->isChecked());
    EXPECT_TRUE(model->biometricEnabled());
    EXPECT_FALSE(shown(security.biometricErrorLabel()));
}

TEST_F(SettingsViewTest, SheetsCloseWithTheForm)
{
    startLocalVault();
    SettingsView &v = makeView();
    QTest::mouseClick(v.changePasswordButton(), Qt::LeftButton);
    QPointer<ChangeMasterPasswordSheet> change = v.changePasswordSheet();
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->isVisible());
    QTest::mouseClick(v.deleteButton(), Qt::LeftButton);
    QPointer<DeleteAccountSheet> deletion = v.deleteSheet();
    ASSERT_TRUE(deletion);
    EXPECT_EQ(deletion->titleLabel()->text(), QStringLiteral("Bu cihazdaki kasayı sil"));
    // The vault closes: the window drops this form, and its sheets go too.
    model->lock();
    view.reset();
    settle();
    EXPECT_FALSE(change);
    EXPECT_FALSE(deletion);
}

TEST_F(SettingsViewTest, ASuccessfulChangeIsConfirmedInTheForm)
{
    startLocalVault(kLocalPassword);
    SettingsView &v = makeView();
    QTest::mouseClick(v.changePasswordButton(), Qt::LeftButton);
    QPointer<ChangeMasterPasswordSheet> sheet = v.changePasswordSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    type(sheet->currentField(), kLocalPassword);
    type(sheet->newField(), QStringLiteral("yeni parola 1"));
    type(sheet->confirmField(), QStringLiteral("yeni parola 1"));
    sheet->acknowledgement()->click();
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet; }));
    ASSERT_TRUE(shown(v.passwordChangedLabel()));
    EXPECT_EQ(v.passwordChangedLabel()->text(), QStringLiteral("Ana parola değiştirildi."));
    EXPECT_EQ(v.passwordChangedLabel()->textLabel()->colour(), Palette::light().success);
    // A new sheet starts empty; the confirmation stays.
    QTest::mouseClick(v.changePasswordButton(), Qt::LeftButton);
    ASSERT_TRUE(v.changePasswordSheet());
    EXPECT_TRUE(v.changePasswordSheet()->currentField()->text().isEmpty());
    v.changePasswordSheet()->reject();
    settle();
    EXPECT_TRUE(shown(v.passwordChangedLabel()));
}

TEST_F(SettingsViewTest, SigningOut)
{
    startAccountVault(kEmail, kPassword);
    for (int i = 0; i < 3; ++i)
        model->vault()->createNote(QStringLiteral("Not %1").arg(i), QStringLiteral("gövde"));
    SettingsView &v = makeView();

    // Cancelled: nothing changes.
    QTest::mouseClick(v.signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return v.signOutConfirmation() != nullptr; }));
    ConfirmSheet *confirm = v.signOutConfirmation();
    EXPECT_EQ(confirm->title(), QStringLiteral("Çıkış yapılsın mı?"));
    EXPECT_EQ(confirm->message(), QStringLiteral("3 değişiklik henüz gönderilmedi ve kaybolacak."));
    QTest::mouseClick(confirm->cancelButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(model->phase(), Phase::unlocked);

    // Everything sent: the account keeps the data, this device forgets it.
    awaitTask(model->syncNow());
    QTest::mouseClick(v.signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return v.signOutConfirmation() != nullptr; }));
    confirm = v.signOutConfirmation();
    EXPECT_EQ(confirm->message(), QStringLiteral("Bu cihazdaki şifreli kopya silinir; verilerin hesabında kalır."));
    QAbstractButton *action = confirm->buttons().front();
    EXPECT_EQ(action->text(), QStringLiteral("Çıkış yap"));
    EXPECT_EQ(confirm->roleOf(action), ConfirmRole::destructive);
    const std::size_t logouts = server.count("POST", "/api/auth/logout");
    QTest::mouseClick(action, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::onboarding; }));
    EXPECT_EQ(server.count("POST", "/api/auth/logout"), logouts + 1);
    EXPECT_TRUE(server.hasAccount(kEmail.toLower().toStdString()) || server.hasAccount(kEmail.toStdString()));
    EXPECT_EQ(model->api(), nullptr);
    EXPECT_FALSE(QFile::exists(vaultPath()));
}

} // namespace
} // namespace pellum::test
