// The settings form over a real model: what each account mode shows, the
// upgrade behind the password gate, the damaged-items notice, the footer,
// the theme, the sync rows and the security section.
#include "SettingsTestSupport.h"

#include "access/GateSheet.h"
#include "app/model/AppModelTestAccess.h"
#include "app/model/PasswordGate.h"
#include "app/ui/AppUITestAccess.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/FormSection.h"
#include "app/ui/Symbols.h"
#include "backup/BackupTestAccess.h"
#include "platform/Keychain.h"
#include "settings/ChangeMasterPasswordSheet.h"
#include "settings/DeleteAccountSheet.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsTestAccess.h"
#include "settings/SettingsView.h"
#include "settings/SyncSecuritySections.h"
#include "vault/AutoLock.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace pellum::test {
namespace {

using Phase = AppModel::Phase;

// Mixed case on purpose: tests can tell the address as typed from kEmail.toLower(), which the
// model keeps beside it.
const QString kEmail = QStringLiteral("Ada.Lovelace@Example.org");
const QString kPassword = QStringLiteral("hesap parolası");
// ASCII only, so type() sends it as real key presses instead of inserting it in one go.
const QString kLocalPassword = QStringLiteral("yerel parola");

// A sensor whose enrolment can refuse a bound secret.
class SwitchableBiometrics final : public platform::BiometricAuthenticator {
public:
    platform::BiometryKind biometryKind() const override { return kind; }
    // Read afresh at each call, so a test can refuse one click and allow the next on the same
    // object.
    bool canBindToCurrentEnrolment() const override { return bindable; }
    // Matches whatever it is asked, so a refusal seen in a test comes from bindable and not from
    // the prompt.
    Outcome authenticate(const QString &, const QString &) override { return Outcome::matched; }

    platform::BiometryKind kind = platform::BiometryKind::fingerprint;
    bool bindable = true;
};

// Holds one form at a time over the fixture's model. Time and delayed work are injected: the form
// reads wall as its clock, and what it schedules waits in a queue until the test runs it.
class SettingsViewTest : public SettingsFixture {
protected:
    // Needs a started vault, because the form is built over *model. The reference it returns is
    // good until the next makeView(), a view.reset() or TearDown().
    SettingsView &makeView()
    {
        // The old form goes before the new one is built; assigning over it would leave both on the
        // window for a moment.
        view.reset();
        SettingsEnvironment environment;
        // Null unless the test set viewBiometrics before calling makeView().
        environment.biometrics = viewBiometrics;
        // Captures the fixture and not the time, so moving wall later changes what an existing
        // form reads.
        environment.now = [this] { return wall; };
        // The delay is dropped and the callback kept. Nothing scheduled runs by itself, so a test
        // can look at the state before and after it.
        environment.backupSchedule
            = [this](std::chrono::milliseconds, std::function<void()> run) { scheduled.push_back(std::move(run)); };
        // Both the window and the unique_ptr could delete the form. A QWidget leaves its parent
        // when destroyed, so resetting the pointer first does not lead to a second delete.
        view = std::make_unique<SettingsView>(*model, ui, std::move(environment), &window);
        view->resize(window.size());
        // A child added to a window that is already visible stays hidden until it is shown itself.
        view->show();
        settle();
        return *view;
    }
    // Runs what the form has scheduled so far, in order of arrival, then lets the results settle.
    void runScheduled()
    {
        // The queue is emptied before the first callback runs. A callback that schedules another
        // one then appends to the new, empty vector instead of the one being walked, and that
        // later one waits for the next runScheduled().
        for (auto &run : std::exchange(scheduled, {}))
            run();
        settle();
    }

    void TearDown() override
    {
        // The form goes while the model and the window it was built on still exist; settle() then
        // carries out the deletions it left queued.
        view.reset();
        settle();
    }

    platform::BiometricAuthenticator *viewBiometrics = nullptr;
    std::vector<std::function<void()>> scheduled;
    std::unique_ptr<SettingsView> view;
};

// Starts a vault of each kind in turn and compares one form per kind with a row of the table. The
// last part repeats the check for a server address that the configuration refuses.
TEST_F(SettingsViewTest, WhatEachAccountModeShows)
{
    enum class Mode { localWithoutServer, localWithServer, account };
    struct Case {
        const char *name;
        Mode mode;
        // Whether each row is shown. email also stands for the account note, which appears and
        // disappears with the address row.
        bool email, mode_, upgrade, noServer, sync, signOut;
        QString deleteTitle;
        QString passwordNote;
    };
    // Common to all three modes; the account case adds a sentence about signing in on other
    // devices.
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
        // Drops the form of the previous case before another vault is started under it.
        view.reset();
        if (c.mode == Mode::localWithoutServer)
            startLocalVault(kLocalPassword);
        else if (c.mode == Mode::localWithServer)
            startLocalVault(kLocalPassword, serverConfig());
        else
            startAccountVault(kEmail, kPassword);
        SettingsView &v = makeView();
        EXPECT_EQ(SettingsTestAccess::isAccountVault(v), c.mode == Mode::account);
        // shown() asks whether the widget would be visible with its window, so a row scrolled out
        // of sight still counts as shown, and a missing widget counts as hidden.
        EXPECT_EQ(shown(SettingsTestAccess::emailRow(v)), c.email);
        EXPECT_EQ(shown(SettingsTestAccess::accountNote(v)), c.email);
        if (c.email) {
            // As typed at sign-up, capitals kept.
            EXPECT_EQ(SettingsTestAccess::emailRow(v)->valueLabel()->text(), kEmail);
            EXPECT_EQ(SettingsTestAccess::accountNote(v)->text(),
                QStringLiteral("Ana parolan ve şifre çözme anahtarların bu cihazdan çıkmaz. Sunucu yalnızca şifreli "
                               "verileri saklar."));
        }
        EXPECT_EQ(shown(SettingsTestAccess::modeRow(v)), c.mode_);
        // Checked in every mode, also where the row is hidden: the row exists and keeps its text,
        // and only its visibility changes.
        EXPECT_EQ(SettingsTestAccess::modeRow(v)->valueLabel()->text(), QStringLiteral("Hesapsız · yalnızca bu cihaz"));
        EXPECT_EQ(shown(v.findChild<QAbstractButton *>(QStringLiteral("upgrade"))), c.upgrade);
        EXPECT_EQ(shown(SettingsTestAccess::noServerNote(v)), c.noServer);
        EXPECT_EQ(SettingsTestAccess::noServerNote(v)->text(),
            QStringLiteral("Sunucu adresi (PELLUM_API_URL) yapılandırılmadığı için senkronizasyon kapalı."));
        EXPECT_EQ(shown(SettingsTestAccess::syncSection(v)), c.sync);
        EXPECT_EQ(shown(v.findChild<QAbstractButton *>(QStringLiteral("signOut"))), c.signOut);
        EXPECT_EQ(v.findChild<QAbstractButton *>(QStringLiteral("signOut"))->text(), QStringLiteral("Çıkış yap"));
        EXPECT_EQ(SettingsTestAccess::deleteButton(v)->text(), c.deleteTitle);
        EXPECT_EQ(SettingsTestAccess::passwordNote(v)->text(), c.passwordNote);
        // Both depend on something happening first, a password change or unreadable items, so a
        // fresh form shows neither.
        EXPECT_FALSE(shown(v.findChild<SymbolTextLabel *>(QStringLiteral("passwordChanged"))));
        EXPECT_FALSE(shown(v.findChild<SettingsSection *>(QStringLiteral("damagedSection"))));
        // The order of the sections in the form.
        const QList<QWidget *> order = { v.findChild<SettingsSection *>(QStringLiteral("accountSection")), v.findChild<SettingsSection *>(QStringLiteral("passwordSection")),
            SettingsTestAccess::syncSection(v), v.findChild<SettingsSection *>(QStringLiteral("damagedSection")), SettingsTestAccess::backupSection(v),
            SettingsTestAccess::securitySection(v), v.findChild<SettingsSection *>(QStringLiteral("appearanceSection")), v.findChild<SettingsSection *>(QStringLiteral("deletionSection")) };
        // Below any valid position, so a first section standing at y = 0 still passes the strict
        // comparison.
        int previous = -1;
        for (QWidget *section : order) {
            // A hidden section has no place in the layout, so its y would say nothing about the
            // order. In the local modes this skips the sync section.
            if (!shown(section))
                continue;
            // y() is relative to the parent widget, so this comparison holds only while the
            // sections share one parent.
            EXPECT_GT(section->y(), previous) << section->objectName().toStdString();
            previous = section->y();
        }
    }

    // An address refused for want of https says why in the same place.
    view.reset();
    const AppConfig refused = AppConfig::fromValue(QStringLiteral("http://sync.example.org"));
    // Stops the test here if the address was accepted, because the optional is dereferenced at the
    // end.
    ASSERT_TRUE(refused.refusal);
    startLocalVault(kLocalPassword, refused);
    SettingsView &v = makeView();
    EXPECT_FALSE(shown(v.findChild<QAbstractButton *>(QStringLiteral("upgrade"))));
    EXPECT_TRUE(shown(SettingsTestAccess::noServerNote(v)));
    // The note's text is the refusal itself, in place of the sentence about a missing
    // PELLUM_API_URL that the first case expects.
    EXPECT_EQ(SettingsTestAccess::noServerNote(v)->text(), *refused.refusal);
}

// The form was built for a local vault and must change its rows in place when the model says the
// account has changed; it is not built again here.
TEST_F(SettingsViewTest, AnUpgradeCompletedElsewhereShowsTheAccountRows)
{
    startLocalVault(kLocalPassword, serverConfig());
    SettingsView &v = makeView();
    ASSERT_TRUE(shown(SettingsTestAccess::modeRow(v)));
    // What an upgrade changes, as the model announces it.
    store->file.account = AccountInfo { AccountInfo::Mode::remote, kEmail, kEmail.toLower(), std::nullopt };
    // Writing to the store's file directly tells nobody, so the signal is raised by name. Sender
    // and form live in one thread, so the connected slots have run when this returns and no
    // settle() is needed.
    QMetaObject::invokeMethod(model.get(), "accountRevisionChanged");
    EXPECT_TRUE(shown(SettingsTestAccess::emailRow(v)));
    EXPECT_FALSE(shown(SettingsTestAccess::modeRow(v)));
    EXPECT_TRUE(shown(SettingsTestAccess::syncSection(v)));
    EXPECT_EQ(SettingsTestAccess::deleteButton(v)->text(), QStringLiteral("Hesabı sil"));
}

// A recent success at the gate normally spares the user another prompt. The upgrade must ask
// regardless, and its sheet may open only after the gate reports success and the scheduled delay
// has run.
TEST_F(SettingsViewTest, TheUpgradeAlwaysAsksTheGate)
{
    startLocalVault(kLocalPassword, serverConfig());
    passGate();
    // The gate's own biometric prompt waits: the test answers the gate.
    biometrics.hold();
    // Confirms the starting point: the gate would ask for nothing now, so the prompt below can
    // only come from the upgrade's own demand.
    ASSERT_EQ(model->passwordGate().requirement(), PasswordGate::Requirement::none());
    SettingsView &v = makeView();
    // Kept to show that the click itself moves the gate's tick on.
    const qint64 tick = AppModelTestAccess::tick(model->passwordGate());

    // Cancelled: nothing opens.
    QTest::mouseClick(v.findChild<QAbstractButton *>(QStringLiteral("upgrade")), Qt::LeftButton);
    ASSERT_NE(BackupTestAccess::gateSheet(SettingsTestAccess::backupHost(v)), nullptr)
        << "asked although the gate had just succeeded";
    // The click discarded the earlier success, and that is why the gate asks again.
    EXPECT_FALSE(AppModelTestAccess::lastAuthenticatedAt(model->passwordGate()));
    EXPECT_GT(AppModelTestAccess::tick(model->passwordGate()), tick);
    // Emits the sheet's own signal in place of a user's cancel, so the test does not depend on the
    // sheet's controls. The cast is needed because the accessor does not return a GateSheet.
    Q_EMIT dynamic_cast<GateSheet *>(BackupTestAccess::gateSheet(SettingsTestAccess::backupHost(v)))->cancelled();
    settle();
    // The upgrade sheet opens by way of this queue, so an empty queue means that cancelling did
    // not leave an opening for later.
    EXPECT_TRUE(scheduled.empty());
    EXPECT_EQ(SettingsTestAccess::upgradeSheet(v), nullptr);

    // Passed, even right after a success: the sheet opens after the delay.
    AppModelTestAccess::markAuthenticated(model->passwordGate());
    QTest::mouseClick(v.findChild<QAbstractButton *>(QStringLiteral("upgrade")), Qt::LeftButton);
    // The gate was marked as passed just before the click, and the sheet still appears.
    ASSERT_NE(BackupTestAccess::gateSheet(SettingsTestAccess::backupHost(v)), nullptr);
    Q_EMIT dynamic_cast<GateSheet *>(BackupTestAccess::gateSheet(SettingsTestAccess::backupHost(v)))->succeeded();
    settle();
    // Success only queues the opening. The sheet must not be there until runScheduled() runs the
    // callback.
    EXPECT_EQ(SettingsTestAccess::upgradeSheet(v), nullptr);
    runScheduled();
    ASSERT_NE(SettingsTestAccess::upgradeSheet(v), nullptr);
    EXPECT_EQ(SettingsTestAccess::upgradeSheet(v)->size(), QSize(460, 640));
    // Closing must also release the sheet: once settle() has run the deferred deletions, the form
    // reports none open.
    SettingsTestAccess::upgradeSheet(v)->reject();
    settle();
    EXPECT_EQ(SettingsTestAccess::upgradeSheet(v), nullptr);
}

// Spoils stored notes behind the vault's back and expects an open form to count them after a
// reload.
TEST_F(SettingsViewTest, DamagedItemsAreCounted)
{
    startLocalVault();
    for (int i = 0; i < 4; ++i)
        model->vault()->createNote(QStringLiteral("Not %1").arg(i), QStringLiteral("gövde"));
    SettingsView &v = makeView();
    EXPECT_FALSE(shown(v.findChild<SettingsSection *>(QStringLiteral("damagedSection"))));
    int spoiled = 0;
    for (std::size_t i = 0; i < store->file.items.size(); ++i) {
        StoredItem &item = store->file.items[i];
        // Only notes are touched, and only three of the four: spoiled goes 0, 1, 2, 3 and the last
        // note stays readable. The notice must therefore say 3, not the number of notes.
        if (item.kind == QStringLiteral("note") && spoiled < 3) {
            item.payload = "v1.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
            ++spoiled;
        }
    }
    // The vault works from what it has already read, so the spoiled payloads count only after a
    // reload. The form follows without being rebuilt.
    model->vault()->reload();
    ASSERT_TRUE(shown(v.findChild<SettingsSection *>(QStringLiteral("damagedSection"))));
    EXPECT_EQ(SettingsTestAccess::text(SettingsTestAccess::damagedLabel(v)),
        QStringLiteral("3 öğe çözülemedi ve gizlendi (kurcalanmış ya da bozuk veri)."));
    EXPECT_EQ(SettingsTestAccess::symbol(SettingsTestAccess::symbolLabel(SettingsTestAccess::damagedLabel(v))),
        QStringLiteral("shield-exclamation"));
    // Compared with the light palette, so the test relies on the light theme being in use.
    EXPECT_EQ(AppUITestAccess::colour(SettingsTestAccess::damagedLabel(v)->textLabel()), Palette::light().danger);
}

// Two different troubles share one section. A refused server version leaves the local item listed,
// while an unreadable stored item is hidden; each has its own label and count.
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
    // The test indexes ids[0] to ids[2] below, so a wrong count has to stop it here.
    ASSERT_EQ(ids.size(), 4);

    // A sync run refused a server version that did not open: the item is
    // still listed with this device's version, nothing is hidden.
    model->vault()->noteRefusedServerVersions({ ids[0] });
    model->vault()->reload();
    // The note is still there after the reload, which is why it must not be counted as hidden.
    ASSERT_TRUE(model->vault()->note(ids[0]));
    // The section appears for either trouble, so its being shown does not say which one; the two
    // labels are checked separately.
    ASSERT_TRUE(shown(v.findChild<SettingsSection *>(QStringLiteral("damagedSection"))));
    EXPECT_FALSE(shown(SettingsTestAccess::damagedLabel(v)));
    ASSERT_TRUE(shown(SettingsTestAccess::refusedLabel(v)));
    EXPECT_EQ(SettingsTestAccess::text(SettingsTestAccess::refusedLabel(v)),
        QStringLiteral("1 öğenin sunucudaki sürümü çözülemedi ve alınmadı; bu cihazdaki sürümü duruyor."));

    // Two stored items that no longer open are hidden.
    for (std::size_t i = 0; i < store->file.items.size(); ++i)
        if (StoredItem &item = store->file.items[i]; item.id == ids[1] || item.id == ids[2])
            item.payload = "v1.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    // ids[0] was reported as refused and keeps its payload, while ids[1] and ids[2] no longer
    // open. The counts are therefore 1 refused and 2 hidden, with both labels shown at once.
    model->vault()->reload();
    ASSERT_TRUE(shown(SettingsTestAccess::damagedLabel(v)));
    EXPECT_EQ(SettingsTestAccess::text(SettingsTestAccess::damagedLabel(v)),
        QStringLiteral("2 öğe çözülemedi ve gizlendi (kurcalanmış ya da bozuk veri)."));
    EXPECT_TRUE(shown(SettingsTestAccess::refusedLabel(v)));
}

// The server's text has no fixed length, so the status label must break it into lines instead of
// pushing the form wider than the window.
TEST_F(SettingsViewTest, ALongServerMessageWrapsInsideTheWindow)
{
    startAccountVault(kEmail, kPassword);
    SettingsView &v = makeView();
    SyncStatusLabel *status = SettingsTestAccess::statusLabel(SettingsTestAccess::syncSection(v));
    const int lineHeight = status->textLabel()->fontMetrics().height();
    QString words;
    // The phrase has 15 characters with its trailing space, so 20 rounds reach 300 exactly.
    while (words.size() < 300)
        words += QStringLiteral("sunucu iletisi ");
    // The first message has spaces to break at. The second is a single run of 300 characters,
    // which ordinary word wrapping cannot break.
    const std::vector<QString> messages = { words.left(300), QString(300, QLatin1Char('x')) };
    for (const QString &message : messages) {
        SCOPED_TRACE(message.left(20).toStdString());
        // The message is pasted into the JSON without escaping, so the texts above must not
        // contain quotes or backslashes.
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
        // The right edge of the whole section is checked too, since a wide label could stretch its
        // parent while its own left edge stays in place.
        EXPECT_LE(SettingsTestAccess::syncSection(v)->mapTo(&window, QPoint(SettingsTestAccess::syncSection(v)->width(), 0)).x(),
            window.width());
        // More than two lines high, so the text really was wrapped and not cut off.
        EXPECT_GT(status->textLabel()->height(), 2 * lineHeight);
        // The label may hold zero-width spaces (U+200B) as places to break. They are taken out
        // before comparing, so the test asks only that no visible character was lost or added.
        EXPECT_EQ(QString(SettingsTestAccess::text(status)).remove(QChar(0x200B)), model->syncStatus().text);
    }
}

TEST_F(SettingsViewTest, FooterNamesTheApplicationAndItsVersion)
{
    struct Case {
        BuildInfo info;
        QString footer;
    };
    // Without a version the footer keeps the space on either side of the empty place, hence two
    // spaces after the name in the first case.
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
        // Set before startLocalVault(), because the hook has to be in place when the model's
        // environment is made.
        customize = [&c](AppModel::Environment &env) { env.info = c.info; };
        startLocalVault();
        EXPECT_EQ(makeView().findChild<SettingsSection *>(QStringLiteral("deletionSection"))->footer()->text(), c.footer);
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
        // The search returns every label in the form, so headers are picked out by their text, and
        // hidden labels are left out.
        if (!shown(label)
            || !(text == QStringLiteral("Hesap") || text == QStringLiteral("Ana parola")
                || text == QStringLiteral("Yedek") || text == QStringLiteral("Güvenlik")
                || text == QStringLiteral("Görünüm")))
            continue;
        names << text;
        // Measured from the contents rectangle and mapped to the form, so labels with different
        // margins or parents are compared by where their contents begin.
        insets << label->mapTo(&v, label->contentsRect().topLeft()).x();
        QWidget *section = label->parentWidget();
        // Direct children only: a card nested deeper inside the section must not count towards its
        // one card.
        const QList<SectionCard *> cards = section->findChildren<SectionCard *>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(cards.size(), 1) << text.toStdString();
        EXPECT_GT(cards.front()->y(), label->y()) << text.toStdString();
    }
    // Fails when a header is missing and also when a second visible label bears the same text. It
    // also makes sure insets.front() exists below.
    ASSERT_EQ(names.size(), 5) << names.join(u',').toStdString();
    for (int inset : insets)
        EXPECT_EQ(inset, insets.front()) << names.join(u',').toStdString();
    EXPECT_NE(SettingsTestAccess::backupSection(v)->findChild<SectionCard *>(), nullptr);
}

TEST_F(SettingsViewTest, TheThemeChoiceIsStored)
{
    startLocalVault();
    SettingsView &v = makeView();
    auto *picker = v.findChild<QComboBox *>(QStringLiteral("themePicker"));
    ASSERT_TRUE(picker);
    // Nothing has been stored yet, so this is the default choice.
    EXPECT_EQ(picker->currentText(), QStringLiteral("Sistem"));
    QStringList options;
    for (int i = 0; i < picker->count(); ++i)
        options << picker->itemText(i);
    EXPECT_EQ(options, (QStringList { QStringLiteral("Sistem"), QStringLiteral("Açık"), QStringLiteral("Koyu") }));
    picker->setCurrentIndex(2);
    // setCurrentIndex() does not emit activated, which QComboBox keeps for a choice made by the
    // user, so the test emits it as a click would.
    Q_EMIT picker->activated(2);
    // The stored value is a fixed key, not the label the user sees.
    EXPECT_EQ(defaults.string(QStringLiteral("theme")), QStringLiteral("dark"));
    // The next form shows what is stored.
    EXPECT_EQ(makeView().findChild<QComboBox *>(QStringLiteral("themePicker"))->currentText(), QStringLiteral("Koyu"));
}

TEST_F(SettingsViewTest, SyncStatusAppearances)
{
    struct Case {
        SyncStatus status;
        QString symbol;
        QString text;
        // Names a member of Palette and not a colour value, so the expectation holds for the light
        // and the dark palette alike.
        PaletteColour colour;
    };
    // The error case passes its own text through unchanged; the other states have fixed texts.
    const std::vector<Case> cases = {
        { SyncStatus::localOnly(), QStringLiteral("device-mobile"), QStringLiteral("Yalnızca bu cihaz"),
            &Palette::textSecondary },
        { SyncStatus::idle(), QStringLiteral("cloud-check"), QStringLiteral("Senkronize"), &Palette::success },
        { SyncStatus::syncing(), QStringLiteral("cloud-up"),
            QStringLiteral("Senkronize ediliyor…"), &Palette::textSecondary },
        { SyncStatus::offline(), QStringLiteral("cloud-off"), QStringLiteral("Çevrimdışı"), &Palette::warning },
        { SyncStatus::signedOut(), QStringLiteral("user-exclamation"),
            QStringLiteral("Oturum kapalı"), &Palette::warning },
        { SyncStatus::error(QStringLiteral("Sunucu hatası (500).")), QStringLiteral("cloud-exclamation"),
            QStringLiteral("Sunucu hatası (500)."), &Palette::danger },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const SyncStatusAppearance look = syncStatusAppearance(c.status);
        EXPECT_EQ(look.symbol, c.symbol);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.colour, c.colour);
        // A symbol name can match the table and still have no drawing behind it; this catches
        // that.
        EXPECT_TRUE(hasSymbol(look.symbol));
    }
}

// Takes one form through pending notes, a running sync, a finished one, a failed one and a click
// on the button, without building it again.
TEST_F(SettingsViewTest, SyncRowsFollowTheModel)
{
    startAccountVault(kEmail, kPassword);
    // A vault that has never synced: no "Son senkron".
    model->vault()->createNote(QStringLiteral("Bekleyen"), QStringLiteral("gövde"));
    model->vault()->createNote(QStringLiteral("Bekleyen 2"), QStringLiteral("gövde"));
    SettingsView &v = makeView();
    SyncSection &sync = *SettingsTestAccess::syncSection(v);
    auto *syncButton = sync.findChild<QAbstractButton *>(QStringLiteral("syncNow"));
    ASSERT_TRUE(syncButton);
    EXPECT_EQ(SettingsTestAccess::pendingRow(sync)->valueLabel()->text(), QStringLiteral("2"));
    // Compared with the model instead of a fixed answer, so the row must agree with whatever
    // sign-up left behind.
    EXPECT_EQ(shown(SettingsTestAccess::lastSyncRow(sync)), model->lastSyncAt().has_value());

    // While a run goes on, only the button is disabled.
    server.script("GET", "/api/items", ScriptedReply { .delay = std::chrono::milliseconds(300) });
    // The task is kept and not awaited, so the checks below see the run while the delayed reply is
    // still outstanding.
    QCoro::Task<Outcome<void>> running = capture(model->syncNow());
    ASSERT_EQ(model->syncStatus(), SyncStatus::syncing());
    EXPECT_FALSE(syncButton->isEnabled());
    EXPECT_EQ(SettingsTestAccess::text(SettingsTestAccess::statusLabel(sync)), QStringLiteral("Senkronize ediliyor…"));
    EXPECT_EQ(AppUITestAccess::colour(SettingsTestAccess::statusLabel(sync)->textLabel()), Palette::light().textSecondary);
    // Runs the event loop until the sync ends; only then can the button and the labels change
    // back.
    EXPECT_FALSE(QCoro::waitFor(running).error);
    EXPECT_TRUE(syncButton->isEnabled());
    EXPECT_EQ(SettingsTestAccess::text(SettingsTestAccess::statusLabel(sync)), QStringLiteral("Senkronize"));
    EXPECT_EQ(SettingsTestAccess::pendingRow(sync)->valueLabel()->text(), QStringLiteral("0"));
    // "Son senkron" against the injected clock, worked out when shown.
    ASSERT_TRUE(model->lastSyncAt());
    // 5 * 60 + 10 is 310 seconds, five whole minutes and 10 seconds over; the row must show 5.
    wall = model->lastSyncAt()->addingSeconds(5 * 60 + 10);
    // Moving the clock notifies nobody, so the section has to be told to work out the elapsed time
    // again.
    SettingsTestAccess::refresh(sync);
    ASSERT_TRUE(shown(SettingsTestAccess::lastSyncRow(sync)));
    EXPECT_EQ(SettingsTestAccess::lastSyncRow(sync)->valueLabel()->text(), QStringLiteral("5 dk önce"));

    // A failed run: the error's text, in the danger colour; the button stays.
    server.script("GET", "/api/items", ScriptedReply { .status = 500, .body = R"({"error":"x"})" });
    awaitTask(model->syncNow());
    ASSERT_EQ(model->syncStatus().kind, SyncStatus::Kind::error);
    EXPECT_EQ(SettingsTestAccess::text(SettingsTestAccess::statusLabel(sync)), model->syncStatus().text);
    EXPECT_EQ(AppUITestAccess::colour(SettingsTestAccess::statusLabel(sync)->textLabel()), Palette::light().danger);
    // A failure must leave the button usable, as it is the user's way to try again.
    EXPECT_TRUE(syncButton->isEnabled());

    // The button starts the model's sync.
    server.script("GET", "/api/items", ScriptedReply {});
    QTest::mouseClick(syncButton, Qt::LeftButton);
    // Checked straight after the click, before the event loop runs: the click itself must start
    // the sync.
    EXPECT_EQ(model->syncStatus(), SyncStatus::syncing());
    ASSERT_TRUE(waitUntil([&] { return model->syncStatus() == SyncStatus::idle(); }));
}

// The view gets no sensor here, so a plain row takes the place of the switch. The rest follows the
// auto-lock picker into the setting, the stored value and the explanation.
TEST_F(SettingsViewTest, SecurityWithoutBiometrics)
{
    startLocalVault();
    SettingsView &v = makeView();
    SecuritySection &security = *SettingsTestAccess::securitySection(v);
    auto *picker = security.findChild<QComboBox *>(QStringLiteral("autoLockPicker"));
    ASSERT_TRUE(picker);
    auto *explanation = security.findChild<QLabel *>(QStringLiteral("securityExplanation"));
    ASSERT_TRUE(explanation);
    ASSERT_TRUE(shown(SettingsTestAccess::quickUnlockRow(security)));
    EXPECT_EQ(SettingsTestAccess::quickUnlockRow(security)->valueLabel()->text(), QStringLiteral("Bu cihazda yok"));
    EXPECT_FALSE(shown(security.findChild<QCheckBox *>(QStringLiteral("biometricSwitch"))));

    QStringList labels;
    for (int i = 0; i < picker->count(); ++i)
        labels << picker->itemText(i);
    // The order matters as well as the texts: the cases below choose by index.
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
        // Seconds, with 0 standing for locking only on quit: ten minutes is stored as 600 and one
        // hour as 3600.
        qint64 stored;
        QString sentence;
    };
    // No case repeats the setting before it, so each has to change the setting, the stored number
    // and the sentence again.
    const std::vector<Case> cases = {
        { 4, AutoLockSetting::onQuit, 0,
            QStringLiteral("Kasa yalnızca uygulama kapanınca ya da \"Şimdi kilitle\"ye basınca kilitlenir.") },
        { 1, AutoLockSetting::tenMinutes, 600, QStringLiteral("Kasa 10 dakika arka planda kalınca kilitlenir.") },
        { 3, AutoLockSetting::oneHour, 3600, QStringLiteral("Kasa 1 saat arka planda kalınca kilitlenir.") },
        { 0, AutoLockSetting::fiveMinutes, 300, QStringLiteral("Kasa 5 dakika arka planda kalınca kilitlenir.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        picker->setCurrentIndex(c.index);
        Q_EMIT picker->activated(c.index);
        EXPECT_EQ(model->autoLockSetting(), c.setting);
        EXPECT_EQ(defaults.integer(QStringLiteral("autoLockAfter")), c.stored);
        // Only the middle sentence depends on the choice; the opening and the ending must stay as
        // they were.
        EXPECT_EQ(explanation->text(), start + c.sentence + end);
    }

    // "Şimdi kilitle" closes the vault.
    QTest::mouseClick(security.findChild<QAbstractButton *>(QStringLiteral("lockNow")), Qt::LeftButton);
    EXPECT_EQ(model->phase(), Phase::locked);
}

TEST_F(SettingsViewTest, ARefusedBiometricChangeShowsItsMessage)
{
    // Shared because the customize hook keeps a copy. The model and the form hold plain pointers
    // to the sensor and outlive this test body, so a local object would be gone too early.
    auto sensor = std::make_shared<SwitchableBiometrics>();
    sensor->bindable = false;
    customize = [sensor](AppModel::Environment &env) { env.biometrics = sensor.get(); };
    startLocalVault();
    // The form takes its sensor separately from the model, so both are given the same one;
    // otherwise flipping bindable would reach only one of them.
    viewBiometrics = sensor.get();
    SettingsView &v = makeView();
    SecuritySection &security = *SettingsTestAccess::securitySection(v);
    auto *biometricSwitch = security.findChild<QCheckBox *>(QStringLiteral("biometricSwitch"));
    ASSERT_TRUE(biometricSwitch);
    auto *explanation = security.findChild<QLabel *>(QStringLiteral("securityExplanation"));
    ASSERT_TRUE(explanation);
    EXPECT_FALSE(shown(SettingsTestAccess::quickUnlockRow(security)));
    ASSERT_TRUE(shown(biometricSwitch));
    EXPECT_EQ(biometricSwitch->text(), QStringLiteral("Parmak izi ile hızlı açma"));
    // With a sensor the explanation names the fingerprint beside the PIN; without one it mentions
    // the PIN alone.
    EXPECT_TRUE(explanation->text().startsWith(
        QStringLiteral("Parolalara her erişim parmak izi ya da parola PIN'i ile")));

    biometricSwitch->click();
    // The click ticks the box first and the model then refuses, so the form has to take the tick
    // back to match biometricEnabled().
    EXPECT_FALSE(biometricSwitch->isChecked());
    EXPECT_FALSE(model->biometricEnabled());
    ASSERT_TRUE(shown(SettingsTestAccess::biometricErrorLabel(security)));
    EXPECT_EQ(
        SettingsTestAccess::biometricErrorLabel(security)->text(), platform::KeychainError::biometryUnavailable().message());
    EXPECT_EQ(AppUITestAccess::colour(SettingsTestAccess::biometricErrorLabel(security)), Palette::light().danger);

    sensor->bindable = true;
    biometricSwitch->click();
    EXPECT_TRUE(biometricSwitch->isChecked());
    EXPECT_TRUE(model->biometricEnabled());
    // A later success clears the earlier message, so an old error does not stand beside a switch
    // that is on.
    EXPECT_FALSE(shown(SettingsTestAccess::biometricErrorLabel(security)));
}

TEST_F(SettingsViewTest, SheetsCloseWithTheForm)
{
    startLocalVault();
    SettingsView &v = makeView();
    QTest::mouseClick(v.findChild<QAbstractButton *>(QStringLiteral("changePassword")), Qt::LeftButton);
    // A QPointer turns null when its object is destroyed, which is what the end of this test looks
    // for.
    QPointer<ChangeMasterPasswordSheet> change = SettingsTestAccess::changePasswordSheet(v);
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->isVisible());
    QTest::mouseClick(SettingsTestAccess::deleteButton(v), Qt::LeftButton);
    QPointer<DeleteAccountSheet> deletion = SettingsTestAccess::deleteSheet(v);
    ASSERT_TRUE(deletion);
    EXPECT_EQ(SettingsTestAccess::titleLabel(deletion)->text(), QStringLiteral("Bu cihazdaki kasayı sil"));
    // The vault closes: the window drops this form, and its sheets go too.
    model->lock();
    view.reset();
    // Sheets that were closed with deleteLater() are destroyed only when the deferred deletions
    // run.
    settle();
    EXPECT_FALSE(change);
    EXPECT_FALSE(deletion);
}

// Goes through the real sheet from typing to submitting, then checks that the form keeps its
// confirmation while another sheet is opened and dismissed.
TEST_F(SettingsViewTest, ASuccessfulChangeIsConfirmedInTheForm)
{
    startLocalVault(kLocalPassword);
    SettingsView &v = makeView();
    QTest::mouseClick(v.findChild<QAbstractButton *>(QStringLiteral("changePassword")), Qt::LeftButton);
    QPointer<ChangeMasterPasswordSheet> sheet = SettingsTestAccess::changePasswordSheet(v);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    type(sheet->currentField(), kLocalPassword);
    type(sheet->newField(), QStringLiteral("yeni parola 1"));
    type(sheet->confirmField(), QStringLiteral("yeni parola 1"));
    // Ticked before submitting, along with a matching new password and confirmation, so that
    // nothing in the form stands in the way of the change.
    sheet->acknowledgement()->click();
    QTest::mouseClick(sheet->findChild<QAbstractButton *>(QStringLiteral("submit")), Qt::LeftButton);
    // The change runs as a task, and the sheet's own destruction marks its success: the QPointer
    // is null only once the sheet is gone.
    ASSERT_TRUE(waitUntil([&] { return !sheet; }));
    ASSERT_TRUE(shown(v.findChild<SymbolTextLabel *>(QStringLiteral("passwordChanged"))));
    EXPECT_EQ(SettingsTestAccess::text(v.findChild<SymbolTextLabel *>(QStringLiteral("passwordChanged"))), QStringLiteral("Ana parola değiştirildi."));
    EXPECT_EQ(AppUITestAccess::colour(v.findChild<SymbolTextLabel *>(QStringLiteral("passwordChanged"))->textLabel()), Palette::light().success);
    // A new sheet starts empty; the confirmation stays.
    QTest::mouseClick(v.findChild<QAbstractButton *>(QStringLiteral("changePassword")), Qt::LeftButton);
    ASSERT_TRUE(SettingsTestAccess::changePasswordSheet(v));
    // No password from the earlier change may be carried over into the next sheet.
    EXPECT_TRUE(SettingsTestAccess::changePasswordSheet(v)->currentField()->text().isEmpty());
    SettingsTestAccess::changePasswordSheet(v)->reject();
    settle();
    EXPECT_TRUE(shown(v.findChild<SymbolTextLabel *>(QStringLiteral("passwordChanged"))));
}

// The warning depends on what is still unsent. The first round cancels with three unsent notes;
// the second syncs first and then signs out for good.
TEST_F(SettingsViewTest, SigningOut)
{
    startAccountVault(kEmail, kPassword);
    for (int i = 0; i < 3; ++i)
        model->vault()->createNote(QStringLiteral("Not %1").arg(i), QStringLiteral("gövde"));
    SettingsView &v = makeView();

    // Cancelled: nothing changes.
    QTest::mouseClick(v.findChild<QAbstractButton *>(QStringLiteral("signOut")), Qt::LeftButton);
    // The confirmation does not have to be there right after the click, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return SettingsTestAccess::signOutConfirmation(v) != nullptr; }));
    ConfirmSheet *confirm = SettingsTestAccess::signOutConfirmation(v);
    EXPECT_EQ(AppUITestAccess::title(confirm), QStringLiteral("Çıkış yapılsın mı?"));
    EXPECT_EQ(AppUITestAccess::message(confirm), QStringLiteral("3 değişiklik henüz gönderilmedi ve kaybolacak."));
    QTest::mouseClick(AppUITestAccess::cancelButton(confirm), Qt::LeftButton);
    settle();
    EXPECT_EQ(model->phase(), Phase::unlocked);

    // Everything sent: the account keeps the data, this device forgets it.
    awaitTask(model->syncNow());
    QTest::mouseClick(v.findChild<QAbstractButton *>(QStringLiteral("signOut")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return SettingsTestAccess::signOutConfirmation(v) != nullptr; }));
    // Fetched again, because the first confirmation was dismissed and its pointer must not be used
    // any more.
    confirm = SettingsTestAccess::signOutConfirmation(v);
    // The sync sent all three notes, so the warning about lost changes gives way to the plain
    // explanation.
    EXPECT_EQ(
        AppUITestAccess::message(confirm), QStringLiteral("Bu cihazdaki şifreli kopya silinir; verilerin hesabında kalır."));
    QAbstractButton *action = confirm->buttons().front();
    EXPECT_EQ(action->text(), QStringLiteral("Çıkış yap"));
    EXPECT_EQ(confirm->roleOf(action), ConfirmRole::destructive);
    // Counted beforehand, so the check below looks only at the request this sign-out sends.
    const std::size_t logouts = server.count("POST", "/api/auth/logout");
    QTest::mouseClick(action, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::onboarding; }));
    EXPECT_EQ(server.count("POST", "/api/auth/logout"), logouts + 1);
    // Signing out must leave the account on the server. Either spelling is accepted, so the test
    // does not depend on which one the server files it under.
    EXPECT_TRUE(server.hasAccount(kEmail.toLower().toStdString()) || server.hasAccount(kEmail.toStdString()));
    EXPECT_EQ(model->api(), nullptr);
    // The vault file goes with the sign-out, so nothing of this account's vault is left to unlock
    // at that path.
    EXPECT_FALSE(QFile::exists(vaultPath()));
}

} // namespace
} // namespace pellum::test
