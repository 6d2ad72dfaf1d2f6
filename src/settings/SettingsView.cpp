/*
 * Shows the settings form and starts the flows behind it: upgrade, password change, backup,
 * deletion, sign-out and theme. buildForm() creates the widgets once; refresh() then shows, hides
 * and fills them from the model whenever the account, the vault or its damaged items change.
 * Sheets are held in guarded pointers that also keep a second one from opening. Work that waits
 * runs in Tasks or in callbacks that test whether the view still exists, because locking or
 * closing can remove it at any await.
 */
#include "settings/SettingsView.h"

#include "app/ui/Sheet.h"

#include "access/MasterPasswordFormView.h"
#include "app/model/AppModel.h"
#include "app/model/ModelFeatures.h"
#include "app/model/PasswordGate.h"
#include "app/ui/AppTheme.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"
#include "platform/UserDefaults.h"
#include "settings/ChangeMasterPasswordSheet.h"
#include "settings/DeleteAccountSheet.h"
#include "settings/SyncSecuritySections.h"
#include "sync/APIClient.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace pellum {

namespace {

const QString kThemeKey = QStringLiteral("theme");
// Used when the configuration gives no refusal text of its own.
const QString kNoServerText
    = QStringLiteral("Sunucu adresi (PELLUM_API_URL) yapılandırılmadığı için senkronizasyon kapalı.");

// Splits the damaged ids: hidden ones appear in neither the notes nor the passwords, refused ones
// are still listed there.
struct DamagedCounts {
    qsizetype hidden = 0;
    qsizetype refused = 0;
};

// The vault lists an item whose server version it refused with its
// damaged ones, though its own version is still shown.
DamagedCounts damagedCounts(const Vault &vault)
{
    DamagedCounts counts;
    const QStringList &failed = vault.tamperedIDs();
    // The usual case with no damage skips building the set of all ids.
    if (failed.isEmpty())
        return counts;
    QSet<QString> listed;
    for (const Note &n : vault.notes())
        listed.insert(n.id);
    for (const PasswordEntry &e : vault.passwords())
        listed.insert(e.id);
    // An id that is reported twice counts once. With failed ids a, b, a and only b still listed,
    // the result is one hidden and one refused.
    QSet<QString> seen;
    for (const QString &id : failed) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        ++(listed.contains(id) ? counts.refused : counts.hidden);
    }
    return counts;
}

// The upgrade sheet: the account form on the canvas colour.
class UpgradeSheet final : public Sheet {
public:
    UpgradeSheet(AppModel &app, QWidget *parent)
        : Sheet(parent)
    {
        setObjectName(QStringLiteral("upgradeSheet"));
        setTitle(QStringLiteral("Hesap oluştur ve senkronize et"));
        setSheetSize(QSize(460, 640));
        QVBoxLayout *column = scrollingColumn(QMargins(24, 24, 24, 24), -1);
        QWidget *content = column->parentWidget();
        // The form keeps the callback and may call it after the sheet was destroyed, so it goes
        // through a guarded pointer instead of capturing this.
        QPointer<UpgradeSheet> self(this);
        const auto close = [self] {
            if (self)
                self->reject();
        };
        // The same callback serves both of the form's slots: each of them just closes the sheet,
        // and nothing here depends on which one was called.
        form_ = new MasterPasswordFormView(app, MasterPasswordFormView::Kind::upgrade, close, close, content);
        column->addWidget(form_);
    }

    MasterPasswordFormView *form() const { return form_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), windowPalette(this).background);
    }

private:
    MasterPasswordFormView *form_;
};

// The form's content on the settings background.
class FormContent final : public QWidget {
public:
    explicit FormContent(QWidget *parent)
        : QWidget(parent)
    { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), windowPalette(this).panel);
    }
};

StyledButton *destructiveButton(const QString &text, QWidget *parent)
{
    // The colour is resolved now and then stays fixed in the style, which is why restyle() has to
    // set it again after a palette change.
    auto *button = new StyledButton(text, ButtonStyle::plain(32, windowPalette(parent).danger), parent);
    return button;
}

} // namespace

// The window's tasks: they run to their end whatever happens to the view.
struct SettingsView::Tasks {
    // Gets the warning text before anything is asked. If the view has gone by then, no question is
    // shown and nobody is signed out.
    static QCoro::Task<void> warnBeforeSignOut(QPointer<SettingsView> view, QPointer<AppModel> app)
    {
        if (!app)
            co_return;
        auto warning = app->dataLossWarning();
        const QString text = co_await warning;
        if (view)
            view->showSignOutConfirmation(text);
    }

    // Takes no view, because the reset it ends with may close the settings; the steps depend on
    // the model alone.
    static QCoro::Task<void> signOut(QPointer<AppModel> app)
    {
        if (!app)
            co_return;
        // No more uploads; the session ends on the server and here; the
        // device is wiped and shows onboarding.
        if (AttachmentCoordinatorFeature *coordinator = app->attachmentSync())
            coordinator->halt();
        // The shared pointer is held across the co_await, so the client lives until the log-out
        // has ended. Without a client the device is reset all the same.
        if (const std::shared_ptr<APIClient> client = app->api()) {
            auto logOut = client->logOut();
            co_await logOut;
        }
        // Tested again because the model may have been destroyed while the server was answering.
        if (!app)
            co_return;
        auto reset = app->resetDevice();
        co_await reset;
    }
};

SettingsView::SettingsView(AppModel &app, UIState &ui, SettingsEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , app_(app)
    , ui_(ui)
    , env_(std::move(environment))
    , biometrics_(env_.biometrics ? *env_.biometrics : platform::UnavailableBiometrics::shared())
{
    setObjectName(QStringLiteral("settingsView"));
    // Must come before buildForm(), which passes the clock on to the sync section.
    if (!env_.now)
        env_.now = [] { return Date::now(); };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // refresh() uses the widgets without null tests, so the form is built before a signal is
    // connected or refresh() is called.
    buildForm();
    layout->addWidget(form_);

    connect(&app_, &AppModel::accountRevisionChanged, this, &SettingsView::refresh);
    connect(&app_, &AppModel::vaultChanged, this, [this] {
        // The new vault is watched before the form is refreshed; otherwise later changes to its
        // damaged items would go unnoticed.
        watchVault();
        refresh();
    });
    watchVault();
    refresh();
}

// The sheets are children of the window, not of this view, so they would stay open if they were
// not closed here.
SettingsView::~SettingsView()
{
    // The sheets belong to this state of the window: they close with it
    // (when the vault closes). Their running operations go on.
    for (QDialog *sheet : { static_cast<QDialog *>(changeSheet_.data()), static_cast<QDialog *>(deleteSheet_.data()),
             upgradeSheet_.data(), static_cast<QDialog *>(signOutConfirm_.data()) }) {
        // Null when the sheet was never opened or has been deleted since.
        if (sheet)
            sheet->reject();
    }
}

// Null while no such sheet exists: it deletes itself on closing, which empties the guarded
// pointer. The three accessors below behave the same way.
ChangeMasterPasswordSheet *SettingsView::changePasswordSheet() const
{
    return changeSheet_;
}

DeleteAccountSheet *SettingsView::deleteSheet() const
{
    return deleteSheet_;
}

// Returned as a QDialog because UpgradeSheet is known in this source alone.
QDialog *SettingsView::upgradeSheet() const
{
    return upgradeSheet_;
}

ConfirmSheet *SettingsView::signOutConfirmation() const
{
    return signOutConfirm_;
}

bool SettingsView::isAccountVault() const
{
    // Read anew at each call, so the answer follows an upgrade. A missing record, or one in
    // another mode, means a local vault.
    const std::optional<AccountInfo> &account = app_.store().file.account;
    return account && account->mode == AccountInfo::Mode::remote;
}

// Creates the rows of both kinds of vault; refresh() decides which are visible, so a change of
// kind needs no rebuilding. Rows are made without a parent and adopted by addRow().
void SettingsView::buildForm()
{
    form_ = new QScrollArea(this);
    form_->setFocusPolicy(Qt::NoFocus); // Tab goes through the form, not to its frame
    form_->setObjectName(QStringLiteral("settingsForm"));
    form_->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so notes wrap and there is no need for a
    // horizontal scroll bar.
    form_->setWidgetResizable(true);
    form_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    form_->viewport()->setAutoFillBackground(false);
    auto *content = new FormContent(form_);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);

    // Hesap
    account_ = new SettingsSection(QStringLiteral("Hesap"), content);
    account_->setObjectName(QStringLiteral("accountSection"));
    // Empty for now, as a local vault has no address; refresh() fills it in for an account.
    emailRow_ = SettingsRow::text(QStringLiteral("E-posta"), QString());
    account_->addRow(emailRow_);
    accountNote_ = footnote(QStringLiteral("Ana parolan ve şifre çözme anahtarların bu cihazdan çıkmaz. Sunucu "
                                           "yalnızca şifreli verileri saklar."),
        &Palette::textTertiary, nullptr);
    account_->addRow(accountNote_);
    modeRow_ = SettingsRow::text(QStringLiteral("Mod"), QStringLiteral("Hesapsız · yalnızca bu cihaz"));
    account_->addRow(modeRow_);
    upgrade_ = new StyledButton(QStringLiteral("Hesap oluştur ve senkronize et"), ButtonStyle::secondary(34));
    upgrade_->setObjectName(QStringLiteral("upgrade"));
    account_->addRow(upgrade_);
    noServerNote_ = footnote(kNoServerText, &Palette::textTertiary, nullptr);
    account_->addRow(noServerNote_);
    column->addWidget(account_);
    connect(upgrade_, &QAbstractButton::clicked, this, &SettingsView::startUpgrade);

    // Ana parola
    password_ = new SettingsSection(QStringLiteral("Ana parola"), content);
    password_->setObjectName(QStringLiteral("passwordSection"));
    changePassword_ = new StyledButton(QStringLiteral("Ana parolayı değiştir"), ButtonStyle::secondary(34));
    changePassword_->setObjectName(QStringLiteral("changePassword"));
    password_->addRow(changePassword_);
    passwordChanged_ = new SymbolTextLabel(
        QStringLiteral("circle-check"), QStringLiteral("Ana parola değiştirildi."), &Palette::success);
    passwordChanged_->setObjectName(QStringLiteral("passwordChanged"));
    password_->addRow(passwordChanged_);
    passwordNote_ = footnote(QString(), &Palette::textTertiary, nullptr);
    password_->addRow(passwordNote_);
    column->addWidget(password_);
    connect(changePassword_, &QAbstractButton::clicked, this, &SettingsView::openChangePassword);

    // Senkronizasyon (account vaults)
    sync_ = new SyncSection(app_, env_.now, content);
    column->addWidget(sync_);

    // The damaged items
    damaged_ = new SettingsSection(QString(), content);
    damaged_->setObjectName(QStringLiteral("damagedSection"));
    damagedLabel_ = new SymbolTextLabel(QStringLiteral("shield-exclamation"), QString(), &Palette::danger);
    // SymbolTextLabel has a fixed size by default. These long messages have to wrap, so the policy
    // is loosened to let the layout set the width.
    damagedLabel_->textLabel()->setWordWrap(true);
    damagedLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    damaged_->addRow(damagedLabel_);
    refusedLabel_ = new SymbolTextLabel(QStringLiteral("cloud-exclamation"), QString(), &Palette::danger);
    refusedLabel_->textLabel()->setWordWrap(true);
    refusedLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    damaged_->addRow(refusedLabel_);
    column->addWidget(damaged_);

    // The AI key (its own section, when the build has one)
    if (env_.aiSection) {
        // The factory may be absent, and it may also return null; in both cases the form goes on
        // without the section.
        aiSection_ = env_.aiSection(app_, ui_, content);
        if (aiSection_)
            column->addWidget(aiSection_);
    }

    // Yedek
    backupHost_ = new BackupFlowHost(
        this, app_, env_.backupPicker ? *env_.backupPicker : BackupPicker::standard(), env_.backupSchedule);
    backup_ = new BackupSection(*backupHost_, app_, content);
    column->addWidget(backup_);

    // Güvenlik
    security_ = new SecuritySection(app_, biometrics_, content);
    column->addWidget(security_);

    // Görünüm
    appearance_ = new SettingsSection(QStringLiteral("Görünüm"), content);
    appearance_->setObjectName(QStringLiteral("appearanceSection"));
    theme_ = new QComboBox();
    theme_->setObjectName(QStringLiteral("themePicker"));
    theme_->addItem(QStringLiteral("Sistem"), QStringLiteral("system"));
    theme_->addItem(QStringLiteral("Açık"), QStringLiteral("light"));
    theme_->addItem(QStringLiteral("Koyu"), QStringLiteral("dark"));
    const std::optional<ThemePreference> stored = storedThemePreference(app_.defaults());
    // With nothing stored the picker shows the system entry. The index is looked up by the data
    // string, so the entries can be reordered without breaking stored choices.
    theme_->setCurrentIndex(theme_->findData(themePreferenceRawValue(stored.value_or(ThemePreference::system))));
    appearance_->addRow(new SettingsRow(QStringLiteral("Tema"), theme_));
    column->addWidget(appearance_);
    // activated is emitted for a choice by the user, not for setCurrentIndex(), so filling the
    // picker does not write the preference back.
    connect(theme_, &QComboBox::activated, this, &SettingsView::themeChosen);

    // Leaving and deleting
    deletion_ = new SettingsSection(QString(), content);
    deletion_->setObjectName(QStringLiteral("deletionSection"));
    signOut_ = destructiveButton(QStringLiteral("Çıkış yap"), content);
    signOut_->setObjectName(QStringLiteral("signOut"));
    deletion_->addRow(signOut_);
    delete_ = destructiveButton(QString(), content);
    delete_->setObjectName(QStringLiteral("delete"));
    deletion_->addRow(delete_);
    deletion_->setFooter(
        app_.appDisplayName() + QLatin1Char(' ') + app_.appVersion() + QStringLiteral(" · uçtan uca şifreli (v1)"));
    column->addWidget(deletion_);
    connect(signOut_, &QAbstractButton::clicked, this, &SettingsView::startSignOut);
    connect(delete_, &QAbstractButton::clicked, this, &SettingsView::openDelete);

    column->addStretch(1);
    // The content has its layout by now, which QScrollArea needs before it takes the widget. The
    // scroll area owns it from here on.
    form_->setWidget(content);
}

// Moves the connection from the previous vault to the current one. Disconnecting first means that
// a replaced vault no longer refreshes the form, and that a repeated call for the same vault
// leaves one connection, not two.
void SettingsView::watchVault()
{
    if (watchedVault_)
        disconnect(watchedVault_, nullptr, this, nullptr);
    watchedVault_ = app_.vault();
    // There may be no vault, and then nothing is connected until the next vaultChanged.
    if (Vault *vault = app_.vault())
        connect(vault, &Vault::tamperedIDsChanged, this, &SettingsView::refresh);
}

// Recomputes the whole form from the model and keeps no state of its own, so it can be called at
// any time after buildForm() and as often as needed.
void SettingsView::refresh()
{
    const bool account = isAccountVault();
    const bool server = app_.isSyncConfigured();
    emailRow_->setVisible(account);
    accountNote_->setVisible(account);
    // The record is read only for an account vault, since it may be missing otherwise; the hidden
    // row then keeps its old text.
    if (account)
        emailRow_->valueLabel()->setText(app_.store().file.account->email);
    modeRow_->setVisible(!account);
    // Exactly one of three cases holds: an account shows neither widget, a local vault with a
    // server shows the upgrade button, and one without a server shows the note.
    upgrade_->setVisible(!account && server);
    noServerNote_->setVisible(!account && !server);
    noServerNote_->setText(app_.config().refusal.value_or(kNoServerText));

    // Once set, the flag keeps the confirmation visible for the rest of this view's life.
    passwordChanged_->setVisible(passwordChangedFlag_);
    QString note
        = QStringLiteral("Notların yeniden şifrelenmez; yalnızca veri anahtarın yeni parolayla yeniden sarılır.");
    if (account)
        note += QStringLiteral(" Diğer cihazlarda yeni parolayla giriş yapman gerekir.");
    passwordNote_->setText(note);

    sync_->setVisible(account);

    // Only what is hidden counts as hidden: a server version that did not
    // open was refused, and its item is still listed with this device's
    // version.
    const DamagedCounts damaged = app_.vault() ? damagedCounts(*app_.vault()) : DamagedCounts {};
    damaged_->setVisible(damaged.hidden > 0 || damaged.refused > 0);
    damagedLabel_->setVisible(damaged.hidden > 0);
    // Set even when the count is 0, as the label is hidden then. With both counts at zero the
    // section is hidden too, so no empty card remains.
    damagedLabel_->set(QStringLiteral("shield-exclamation"),
        QString::number(damaged.hidden)
            + QStringLiteral(" öğe çözülemedi ve gizlendi (kurcalanmış ya da bozuk veri)."),
        &Palette::danger);
    refusedLabel_->setVisible(damaged.refused > 0);
    refusedLabel_->set(QStringLiteral("cloud-exclamation"),
        QString::number(damaged.refused)
            + QStringLiteral(" öğenin sunucudaki sürümü çözülemedi ve alınmadı; bu cihazdaki sürümü duruyor."),
        &Palette::danger);

    signOut_->setVisible(account);
    delete_->setText(account ? QStringLiteral("Hesabı sil") : QStringLiteral("Bu cihazdaki kasayı sil"));
}

void SettingsView::changeEvent(QEvent *event)
{
    // The buttons are updated before the event is passed on to the base class.
    if (event->type() == QEvent::PaletteChange)
        restyle();
    QWidget::changeEvent(event);
}

// The buttons drawn in one fixed colour take the new appearance's.
void SettingsView::restyle()
{
    // A palette change can arrive before the form is built. delete_ is created after signOut_, so
    // testing it covers both buttons.
    if (!delete_)
        return;
    const Palette &palette = windowPalette(this);
    signOut_->setButtonStyle(ButtonStyle::plain(32, palette.danger));
    delete_->setButtonStyle(ButtonStyle::plain(32, palette.danger));
}

void SettingsView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), windowPalette(this).panel);
}

// ---- Upgrade --------------------------------------------------------------------

void SettingsView::startUpgrade()
{
    // Always asks the gate, whatever it remembered.
    app_.passwordGate().forgetAuthentication();
    // The answer can come long after the request, when the view may be gone.
    QPointer<SettingsView> self(this);
    backupHost_->requestGate(QStringLiteral("Hesap oluşturmak için doğrula."), [self] {
        if (self)
            self->openUpgradeSheet();
    });
}

void SettingsView::openUpgradeSheet()
{
    // The phase is checked here and not before the gate, because the vault may have been locked
    // while the user was being asked. An upgrade sheet that is already open stays the only one.
    if (upgradeSheet_ || app_.phase() != AppModel::Phase::unlocked)
        return;
    auto *sheet = new UpgradeSheet(app_, window());
    // Deleting on close empties upgradeSheet_, which is what allows the sheet to be opened again.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    upgradeSheet_ = sheet;
    sheet->open();
}

// ---- Sheets ---------------------------------------------------------------------

void SettingsView::openChangePassword()
{
    // A second click while the sheet exists does nothing. The guard is lifted when the closed
    // sheet is deleted.
    if (changeSheet_)
        return;
    // The callback can outlive both the sheet and this view, as the password change runs on after
    // they close.
    QPointer<SettingsView> self(this);
    auto *sheet = new ChangeMasterPasswordSheet(
        app_,
        [self] {
            // After a second change the confirmation is already showing, so there is nothing to
            // update.
            if (!self || self->passwordChangedFlag_)
                return;
            self->passwordChangedFlag_ = true;
            self->refresh();
        },
        window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    changeSheet_ = sheet;
    sheet->open();
}

// Takes no callback: the sheet reports nothing back to this view.
void SettingsView::openDelete()
{
    if (deleteSheet_)
        return;
    auto *sheet = new DeleteAccountSheet(app_, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    deleteSheet_ = sheet;
    sheet->open();
}

// ---- Sign-out -------------------------------------------------------------------

void SettingsView::startSignOut()
{
    // Two guards cover two stretches of time: signingOut_ while the warning is being worked out,
    // signOutConfirm_ while the question is on screen.
    if (signOutConfirm_ || signingOut_)
        return;
    signingOut_ = true;
    // The returned task is dropped; QCoro lets it run on, and it comes back through
    // showSignOutConfirmation().
    Tasks::warnBeforeSignOut(this, &app_);
}

void SettingsView::showSignOutConfirmation(const QString &warning)
{
    // Reset before the early return below. Otherwise a question that is not shown would leave the
    // sign-out button without effect.
    signingOut_ = false;
    // The vault may have been locked while the warning was being prepared; then no question is
    // asked.
    if (signOutConfirm_ || app_.phase() != AppModel::Phase::unlocked)
        return;
    // Chosen when the question is shown, by the kind of vault at that moment.
    const QString action = isAccountVault() ? QStringLiteral("Çıkış yap") : QStringLiteral("Kasayı sil");
    auto *sheet = new ConfirmSheet(QStringLiteral("Çıkış yapılsın mı?"), warning,
        { { action, ConfirmRole::destructive, QStringLiteral("confirmSignOut") },
            { QStringLiteral("Vazgeç"), ConfirmRole::cancel, QStringLiteral("cancelSignOut") } },
        window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    signOutConfirm_ = sheet;
    // With this view as context the connection ends when the view is destroyed. The sheet can be
    // captured as a plain pointer because it is the sender and exists while it emits.
    connect(sheet, &ConfirmSheet::finished, this, [this, sheet](QAbstractButton *clicked) {
        // clicked is null when no button ended the sheet. Nothing but the destructive button leads
        // to a sign-out; every other way out counts as cancelling.
        if (clicked && sheet->roleOf(clicked) == ConfirmRole::destructive)
            confirmSignOut();
    });
    sheet->present();
}

void SettingsView::confirmSignOut()
{
    // Runs apart from the view, so closing the settings does not stop it.
    Tasks::signOut(&app_);
}

// ---- Appearance -----------------------------------------------------------------

void SettingsView::themeChosen(int index)
{
    // The stored value is the entry's data string, such as "dark", and not its visible text or its
    // position.
    const QString raw = theme_->itemData(index).toString();
    app_.defaults().setString(kThemeKey, raw);
    // Called after the write, so that a reload finds the new choice. Without a theme instance the
    // choice is still stored.
    if (AppTheme *theme = AppTheme::instance())
        theme->reload();
}

// Returns a factory the window can call more than once. It keeps its own copy of aiSection, and
// each call builds a fresh environment, with a clock supplied by the view's constructor if none is
// set.
std::function<QWidget *(AppModel &, UIState &, QWidget *)> settingsScreen(SettingsSectionFactory aiSection)
{
    return [aiSection](AppModel &app, UIState &ui, QWidget *parent) -> QWidget * {
        SettingsEnvironment environment;
        environment.aiSection = aiSection;
        return new SettingsView(app, ui, std::move(environment), parent);
    };
}

} // namespace pellum
