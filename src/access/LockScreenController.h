#pragma once

// The state and actions of the lock screen, without widgets: the typed
// master password, the unlock in flight, the line under the field, the
// automatic biometric prompt that waits for the foreground, and the wipe
// with its typed confirmation. A task started here may end after the
// screen is gone; it then writes nothing.

#include "platform/Biometrics.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace pellum {

class LockScreenOperations;
struct LockScreenTasks;

// The typed wipe confirmation: trimmed of white space and line breaks,
// lower-cased the Turkish way, it reads "sil" or "sıl" (the dotless capital
// I lower-cases to ı).
bool isDeleteConfirmation(const QString &text);

// "Yüz tanıma ile aç", "Parmak izi ile aç", "İris tanıma ile aç", else
// "Biyometrik kilit ile aç"; and the symbol of the button.
QString biometricButtonText(platform::BiometryKind kind);
QString biometricButtonSymbol(platform::BiometryKind kind);

// The line under the title: the e-mail of an account kept on the server,
// else "Hesapsız kasa · yalnızca bu cihaz".
QString lockScreenSubtitle(bool remoteAccount, const QString &email);

// A biometric prompt that waits until the application is in the foreground.
struct ForegroundPrompt {
    bool pending = false;
    friend bool operator==(const ForegroundPrompt &, const ForegroundPrompt &) = default;
};

class LockScreenController : public QObject {
    Q_OBJECT

public:
    explicit LockScreenController(std::shared_ptr<LockScreenOperations> operations, QObject *parent = nullptr);
    ~LockScreenController() override;

    const QString &password() const { return password_; }
    bool busy() const { return busy_; }
    const std::optional<QString> &error() const { return error_; }
    bool confirmReset() const { return confirmReset_; }
    const QString &resetWarning() const { return resetWarning_; }
    const QString &resetConfirmation() const { return resetConfirmation_; }
    // An automatic biometric prompt waits for the application to come to
    // the foreground.
    const ForegroundPrompt &biometricPrompt() const { return biometricPrompt_; }

    void setPassword(const QString &password);
    bool canUnlock() const { return !password_.isEmpty() && !busy_; }
    // "Açılıyor…" while busy, else "Kilidi aç".
    QString unlockLabel() const;

    // The unlock button and Return in the field. The password is sent
    // exactly as typed.
    void unlock();
    // One biometric attempt (the button, or the automatic prompt).
    void unlockWithBiometrics();

    // The screen was shown: focus the field and, unless a lock message is
    // shown or biometric unlock is off, start one prompt now or at the
    // first return to the foreground.
    void appeared(bool biometricEnabled, bool hasLockMessage, bool foreground);
    // The foreground flag changed after the screen was shown.
    void foregroundChanged(bool foreground);

    // The wipe link: fetches the warning and opens the confirmation with an
    // empty field.
    void openWipeConfirmation();
    void setResetConfirmation(const QString &text);
    bool canConfirmWipe() const { return isDeleteConfirmation(resetConfirmation_); }
    void cancelWipe();
    // "Kasayı sil": closes the confirmation and wipes the vault from this
    // device.
    void confirmWipe();

Q_SIGNALS:
    void changed();
    void focusPasswordRequested();

private:
    friend struct LockScreenTasks;
    friend struct AccessTestAccess;

    void setBusy(bool value);
    void setError(std::optional<QString> value);

    std::shared_ptr<LockScreenOperations> operations_;
    QString password_;
    bool busy_ = false;
    std::optional<QString> error_;
    bool confirmReset_ = false;
    QString resetWarning_;
    QString resetConfirmation_;
    ForegroundPrompt biometricPrompt_;
    bool wiping_ = false;
};

} // namespace pellum
