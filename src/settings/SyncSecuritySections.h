#pragma once

// The sections "Senkronizasyon" (account vaults only) and "Güvenlik" of the
// settings window, and the label that turns the model's sync status into a
// symbol, a text and a colour. Both sections are drawn from the model and
// follow its change signals.

#include "app/model/AppModel.h"
#include "platform/Biometrics.h"
#include "settings/SettingsLook.h"
#include "vault/Date.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QComboBox;

namespace pellum {

class StyledButton;
enum class AutoLockSetting : int;

struct SyncStatusAppearance {
    QString symbol;
    QString text;
    PaletteColour colour;
};

// The one mapping of a sync status to what the status rows show.
SyncStatusAppearance syncStatusAppearance(const SyncStatus &status);

// The auto-lock choice's label: "5 dakika" … "Uygulama kapanınca".
QString autoLockChoiceLabel(AutoLockSetting setting);
// The biometric switch's name: "Biyometrik kilit" for none, else the method.
QString biometricName(platform::BiometryKind kind);
// The security explanation under the auto-lock choice; `biometry` names the
// method that can be used now (none: no method is named).
QString securityExplanation(platform::BiometryKind biometry, AutoLockSetting setting);

class SyncStatusLabel : public SymbolTextLabel {
    Q_OBJECT
public:
    explicit SyncStatusLabel(AppModel &app, QWidget *parent = nullptr);

private:
    void refresh();
    AppModel &app_;
};

class SyncSection : public SettingsSection {
    Q_OBJECT
public:
    // `now` gives the reference time of "Son senkron".
    SyncSection(AppModel &app, std::function<Date()> now, QWidget *parent = nullptr);

    PaletteLabel *rejectedLabel() const { return rejected_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend struct SettingsTestAccess;

    // Draws the rows again from the model.
    void refresh();

    void watchVault();

    AppModel &app_;
    std::function<Date()> now_;
    SyncStatusLabel *status_;
    SettingsRow *lastSync_;
    SettingsRow *pending_;
    PaletteLabel *rejected_;
    StyledButton *syncNow_;
    QPointer<QObject> watchedVault_;
};

class SecuritySection : public SettingsSection {
    Q_OBJECT
public:
    SecuritySection(AppModel &app, platform::BiometricAuthenticator &biometrics, QWidget *parent = nullptr);

    const std::optional<QString> &biometricError() const { return error_; }

    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend struct SettingsTestAccess;

    void biometricToggled(bool on);

    AppModel &app_;
    platform::BiometricAuthenticator &biometrics_;
    std::optional<QString> error_;
    SettingsRow *quickUnlock_;
    QCheckBox *switch_;
    PaletteLabel *biometricError_;
    QComboBox *autoLock_;
    PaletteLabel *explanation_;
    StyledButton *lockNow_;
};

} // namespace pellum
