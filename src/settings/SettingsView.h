#pragma once

// The settings window's content while the vault is open: a scroll area of
// sections (account, master password, sync, damaged items, the AI key,
// backups, security, appearance, sign-out and deletion with the footer).
// Rows follow the model's change signals. The view is made
// anew after every unlock, so its state starts fresh each time.

#include "backup/BackupFlowHost.h"
#include "backup/BackupSection.h"
#include "platform/Biometrics.h"
#include "settings/SettingsLook.h"
#include "vault/Date.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QScrollArea;

namespace pellum {

class AppModel;
class ChangeMasterPasswordSheet;
class ConfirmSheet;
class DeleteAccountSheet;
class SecuritySection;
class StyledButton;
class SyncSection;
class UIState;

// A section another subsystem places in the form (the AI key section).
using SettingsSectionFactory = std::function<QWidget *(AppModel &, UIState &, QWidget *parent)>;

// What the view reaches outside the model; empty fields take the
// platform's own.
struct SettingsEnvironment {
    // None: this platform's (no biometrics).
    platform::BiometricAuthenticator *biometrics = nullptr;
    // The reference time of "Son senkron"; none: the system's.
    std::function<Date()> now;
    BackupPicker *backupPicker = nullptr;
    BackupFlowHost::Scheduler backupSchedule;
    // Empty: no such section.
    SettingsSectionFactory aiSection;
};

class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(AppModel &app, UIState &ui, SettingsEnvironment environment = {}, QWidget *parent = nullptr);
    ~SettingsView() override;

    // ---- The form's parts (read by tests and shots) ------------------------

    QWidget *aiSection() const { return aiSection_; }

    // ---- Sheets and dialogs -------------------------------------------------

    bool passwordChanged() const { return passwordChangedFlag_; }

    // The button actions.
    void startUpgrade();
    void openChangePassword();
    void openDelete();
    void startSignOut();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend struct SettingsTestAccess;

    // An account record with the mode remote; a missing record is a local vault.
    bool isAccountVault() const;
    ChangeMasterPasswordSheet *changePasswordSheet() const;
    DeleteAccountSheet *deleteSheet() const;
    QDialog *upgradeSheet() const;
    ConfirmSheet *signOutConfirmation() const;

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
    SettingsEnvironment env_;
    platform::BiometricAuthenticator &biometrics_;

    QScrollArea *form_ = nullptr;
    SettingsSection *account_ = nullptr;
    SettingsRow *emailRow_ = nullptr;
    PaletteLabel *accountNote_ = nullptr;
    SettingsRow *modeRow_ = nullptr;
    StyledButton *upgrade_ = nullptr;
    PaletteLabel *noServerNote_ = nullptr;
    SettingsSection *password_ = nullptr;
    StyledButton *changePassword_ = nullptr;
    SymbolTextLabel *passwordChanged_ = nullptr;
    PaletteLabel *passwordNote_ = nullptr;
    SyncSection *sync_ = nullptr;
    SettingsSection *damaged_ = nullptr;
    SymbolTextLabel *damagedLabel_ = nullptr;
    SymbolTextLabel *refusedLabel_ = nullptr;
    QWidget *aiSection_ = nullptr;
    BackupFlowHost *backupHost_ = nullptr;
    BackupSection *backup_ = nullptr;
    SecuritySection *security_ = nullptr;
    SettingsSection *appearance_ = nullptr;
    QComboBox *theme_ = nullptr;
    SettingsSection *deletion_ = nullptr;
    StyledButton *signOut_ = nullptr;
    StyledButton *delete_ = nullptr;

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
std::function<QWidget *(AppModel &, UIState &, QWidget *)> settingsScreen(SettingsSectionFactory aiSection = {});

} // namespace pellum
