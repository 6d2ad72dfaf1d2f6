#pragma once

// The lock screen: the master-password field, biometric unlock when it is
// switched on, the lock's message, and wiping the vault from this device
// after the typed confirmation. Created anew each time the application
// enters its locked phase. The rules and tasks live in LockScreenController.

#include "app/ui/Sheet.h"
#include "access/OnboardingPane.h"
#include "platform/Biometrics.h"

#include <QPointer>

#include <memory>

class QLineEdit;

namespace pellum {

class AppModel;
class ButtonSpinner;
class Callout;
class LockScreenController;
class LockScreenOperations;
class StyledButton;

// The confirmation of the wipe: the model's warning, the field for the word
// and the two buttons.
class LockScreenWipeSheet : public Sheet {
    Q_OBJECT
public:
    LockScreenWipeSheet(LockScreenController &controller, QWidget *parent);
    void render();

protected:
    void changeEvent(QEvent *event) override;

private:
    friend struct AccessTestAccess;

    void confirm();

    QPointer<LockScreenController> controller_;
    PaletteLabel *title_ = nullptr;
    PaletteLabel *message_ = nullptr;
    QLineEdit *field_ = nullptr;
    StyledButton *wipe_ = nullptr;
    StyledButton *cancel_ = nullptr;
};

class LockScreenView : public OnboardingPane {
    Q_OBJECT

public:
    explicit LockScreenView(AppModel &app, QWidget *parent = nullptr);
    // The biometry the button is named after.
    LockScreenView(AppModel &app, const platform::BiometricAuthenticator &biometrics, QWidget *parent = nullptr);
    // Other operations in place of the model's (the model still gives the
    // texts and the observed values).
    LockScreenView(AppModel &app, std::shared_ptr<LockScreenOperations> operations,
        const platform::BiometricAuthenticator &biometrics, QWidget *parent = nullptr);
    ~LockScreenView() override;

    LockScreenController &controller() const { return *controller_; }
    QLineEdit *passwordField() const { return password_; }

protected:
    void applyAppearance(const Palette &palette) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct AccessTestAccess;

    // The lock message's notice box, when shown.
    Callout *lockMessageCallout() const;

    void build();
    void render();
    bool foreground() const;
    void foregroundMayHaveChanged();

    AppModel &app_;
    std::unique_ptr<LockScreenController> controller_;
    PaletteLabel *title_ = nullptr;
    PaletteLabel *subtitle_ = nullptr;
    QBoxLayout *messageSlot_ = nullptr;
    QLineEdit *password_ = nullptr;
    PaletteLabel *error_ = nullptr;
    StyledButton *unlock_ = nullptr;
    // Turns before "Açılıyor…" while the vault opens.
    std::unique_ptr<ButtonSpinner> unlockSpinner_;
    StyledButton *biometric_ = nullptr;
    OnboardingTextButton *wipeLink_ = nullptr;
    QPointer<LockScreenWipeSheet> dialog_;
    platform::BiometryKind biometryKind_ = platform::BiometryKind::none;
    bool appeared_ = false;
    bool lastForeground_ = true;
};

} // namespace pellum
