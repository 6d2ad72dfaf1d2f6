#pragma once

// The one screen through which the password gate is satisfied: it shows what
// the gate's requirement asks for (the biometric choice with the PIN as
// alternative, the PIN entry, the PIN setup, the master-password check, a
// notice that the records cannot be read, or a progress indicator while a
// success is handed on) and reports the success once per arming. It opens
// the biometric prompt by itself when biometrics are offered, but only while
// the application is in the foreground and no sticky note has the focus.

#include "access/PasswordGateContext.h"
#include "app/model/PasswordGate.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QVBoxLayout;

namespace pellum {

class PaletteLabel;
class StyledButton;

class PasswordGateView : public QWidget {
    Q_OBJECT

public:
    enum class Content { progress, setupPIN, masterPassword, unavailable, biometricChoice, pinWithSwitch, pinOnly };

    // Without cancellable there is no close button and Escape does nothing.
    PasswordGateView(PasswordGateContext &context, QString reason, bool cancellable, QWidget *parent = nullptr);
    ~PasswordGateView() override;

    static QString title(const PasswordGate::Requirement &requirement);
    // The notice of an unavailable gate: what keeps the records from being
    // read, when the keyring's answer tells.
    static QString unavailableText(const std::optional<platform::KeychainError> &problem);
    // "Parmak izi", "Yüz tanıma", "İris tanıma", else "Biyometri"; and the symbol.
    static QString biometryName(platform::BiometryKind kind);
    static QString biometrySymbol(platform::BiometryKind kind);

    QString title() const;
    bool usePIN() const { return usePIN_; }

Q_SIGNALS:
    void succeeded();
    void cancelled();
    // The title shown changed with the requirement.
    void titleChanged(const QString &title);

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend struct AccessTestAccess;

    void startBiometricPrompt();

    void comeOnScreen();
    void requirementChanged();
    void foregroundChanged();
    void succeedOnce();
    void setMessage(std::optional<QString> message);
    void chooseUsePIN(bool usePIN);
    void applyOutcome(BiometricGateOutcome outcome);
    Content contentFor(const PasswordGate::Requirement &requirement) const;
    void rebuild(bool force = false);
    QWidget *makeContent(Content content);
    platform::BiometryKind biometryKind() const;
    static QCoro::Task<void> prompt(QPointer<PasswordGateView> view, QPointer<PasswordGate> gate, QString reason);

    QPointer<PasswordGateContext> context_;
    QPointer<PasswordGate> gate_;
    QString reason_;
    bool cancellable_;

    bool usePIN_ = false;
    bool bioInFlight_ = false;
    bool promptPending_ = false;
    std::optional<QString> message_;
    GateSuccessLatch latch_;
    bool shown_ = false;
    PasswordGate::Requirement lastRequirement_;
    bool lastForeground_ = true;
    Content content_ = Content::progress;
    bool contentLockedOut_ = false;
    QString contentNotice_; // unavailable only

    PaletteLabel *titleLabel_ = nullptr;
    PaletteLabel *messageLabel_ = nullptr;
    StyledButton *closeButton_ = nullptr;
    QVBoxLayout *contentLayout_ = nullptr;
    QWidget *contentWidget_ = nullptr;
    StyledButton *biometricButton_ = nullptr;
    StyledButton *usePINButton_ = nullptr;
    QAbstractButton *switchButton_ = nullptr;
    StyledButton *retryButton_ = nullptr;
};

} // namespace pellum
