#pragma once

// The settings window's content while the vault is open: a scroll area of
// sections (account, master password, sync, damaged items, the AI key, the
// autofill page's row, backups, security, updates, appearance, sign-out and
// deletion with the footer) and the autofill page pushed over it with a
// back button. Rows follow the model's change signals. The view is made
// anew after every unlock, so its state starts fresh each time.

#include "backup/BackupViews.h"
#include "platform/Biometrics.h"
#include "platform/BrowserExtension.h"
#include "settings/SettingsLook.h"
#include "vault/Date.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QScrollArea;
class QStackedWidget;

namespace pellum {

class AppModel;
class AutoFillStatusView;
class ChangeMasterPasswordSheet;
class ConfirmSheet;
class DeleteAccountSheet;
class MacUpdater;
class SecuritySection;
class StyledButton;
class SyncSection;
class UIState;
class UpdatesSection;

// A section another subsystem places in the form (the AI key section).
using SettingsSectionFactory = std::function<QWidget *(AppModel &, UIState &, QWidget *parent)>;

// What the view reaches outside the model; empty fields take the
// platform's own.
struct SettingsEnvironment {
    // None: this platform's (no biometrics).
    platform::BiometricAuthenticator *biometrics = nullptr;
    // The reference time of "Son senkron" and "Son denetim"; none: the system's.
    std::function<Date()> now;
    BackupPicker *backupPicker = nullptr;
    BackupFlowHost::Scheduler backupSchedule;
    // Empty: no such section.
    SettingsSectionFactory aiSection;
    // None: this platform's (no such browser).
    platform::BrowserExtensions *extensions = nullptr;
    // The browser extension's identifier; none: the build's.
    std::function<QString()> extensionIdentifier;
};

class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(AppModel &app, UIState &ui, MacUpdater &updater, SettingsEnvironment environment = {},
        QWidget *parent = nullptr);
    ~SettingsView() override;

    // The browser extensions of the environment, or this system's (none).
    platform::BrowserExtensions &extensions() const;

    // ---- The form's parts (read by tests and shots) ------------------------

    QWidget *aiSection() const { return aiSection_; }
    UpdatesSection *updatesSection() const { return updates_; }

    // ---- Sheets and dialogs -------------------------------------------------

    bool passwordChanged() const { return passwordChangedFlag_; }

    // The button actions.
    void openAutoFill();
    void closeAutoFill();
    void startUpgrade();
    void openChangePassword();
    void openDelete();
    void startSignOut();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend struct TestAccess;

    // An account record with the mode remote; a missing record is a local vault.
    bool isAccountVault() const;
    ChangeMasterPasswordSheet *changePasswordSheet() const;
    DeleteAccountSheet *deleteSheet() const;
    QDialog *upgradeSheet() const;
    ConfirmSheet *signOutConfirmation() const;
    // The autofill page while it is pushed over the form.
    AutoFillStatusView *autoFillPage() const;
    StyledButton *backButton() const;

    struct Tasks;
    void restyle();
    void buildForm();
    void refresh();
    void watchVault();
    void showSignOutConfirmation(const QString &warning);
    void confirmSignOut();
    void openUpgradeSheet();
    void themeChosen(int index);

    AppModel &app_;
    UIState &ui_;
    MacUpdater &updater_;
    SettingsEnvironment env_;
    platform::BiometricAuthenticator &biometrics_;

    QStackedWidget *pages_ = nullptr;
    QScrollArea *form_ = nullptr;
    SettingsSection *account_ = nullptr;
    SettingsRow *emailRow_ = nullptr;
    ToneLabel *accountNote_ = nullptr;
    SettingsRow *modeRow_ = nullptr;
    StyledButton *upgrade_ = nullptr;
    ToneLabel *noServerNote_ = nullptr;
    SettingsSection *password_ = nullptr;
    StyledButton *changePassword_ = nullptr;
    SymbolTextLabel *passwordChanged_ = nullptr;
    ToneLabel *passwordNote_ = nullptr;
    SyncSection *sync_ = nullptr;
    SettingsSection *damaged_ = nullptr;
    SymbolTextLabel *damagedLabel_ = nullptr;
    SymbolTextLabel *refusedLabel_ = nullptr;
    QWidget *aiSection_ = nullptr;
    SettingsSection *autoFill_ = nullptr;
    StyledButton *autoFillButton_ = nullptr;
    BackupFlowHost *backupHost_ = nullptr;
    BackupSection *backup_ = nullptr;
    SecuritySection *security_ = nullptr;
    UpdatesSection *updates_ = nullptr;
    SettingsSection *appearance_ = nullptr;
    QComboBox *theme_ = nullptr;
    SettingsSection *deletion_ = nullptr;
    StyledButton *signOut_ = nullptr;
    StyledButton *delete_ = nullptr;

    QPointer<QWidget> autoFillWrapper_;
    QPointer<AutoFillStatusView> autoFillPage_;
    QPointer<StyledButton> back_;
    QPointer<ChangeMasterPasswordSheet> changeSheet_;
    QPointer<DeleteAccountSheet> deleteSheet_;
    QPointer<QDialog> upgradeSheet_;
    QPointer<ConfirmSheet> signOutConfirm_;
    QPointer<QObject> watchedVault_;
    bool passwordChangedFlag_ = false;
    bool signingOut_ = false;
};

// The settings window's content of this build: the form with the given
// section of the AI key (empty: none).
std::function<QWidget *(AppModel &, UIState &, MacUpdater &, QWidget *)> settingsScreen(
    SettingsSectionFactory aiSection = {});

} // namespace pellum
