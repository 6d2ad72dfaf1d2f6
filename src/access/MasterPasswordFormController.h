#pragma once

// The state and rules of the master-password form, without widgets: the
// fields as typed, the checks that enable the buttons, the hint under the
// fields, the e-mail code step with its resend row, and the tasks that
// call the model. A task started here may end after the form is gone; it
// then writes nothing.

#include "app/model/GateRequest.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pellum {

class MasterPasswordFormOperations;
class ResendLimiter;
class ResendTicker;
struct MasterPasswordFormTasks;

class MasterPasswordFormController : public QObject {
    Q_OBJECT

public:
    enum class Kind { create, signIn, local, upgrade };
    enum class Field { email, password, confirm, code };
    Q_ENUM(Kind)
    Q_ENUM(Field)

    MasterPasswordFormController(Kind kind, std::shared_ptr<MasterPasswordFormOperations> operations,
        std::unique_ptr<ResendTicker> ticker = nullptr, QObject *parent = nullptr);
    ~MasterPasswordFormController() override;

    // Called after the model's operation succeeded.
    void setDone(std::function<void()> done) { done_ = std::move(done); }

    // What the password step shows for the kind.
    QString title() const;
    bool hasEmailField() const { return kind_ != Kind::local; }
    bool hasCurrentField() const { return kind_ == Kind::upgrade; }
    bool hasConfirmation() const { return kind_ != Kind::signIn; }
    QString passwordCaption() const;
    QString passwordPlaceholder() const;
    QString idleSubmitLabel() const;
    // "Anahtarlar türetiliyor…" while busy, else the idle label.
    QString submitLabel() const;
    // The field that takes the focus when the current step is shown.
    Field initialFocus() const;

    const QString &email() const { return email_; }
    const QString &current() const { return current_; }
    const QString &password() const { return password_; }
    const QString &confirm() const { return confirm_; }
    bool acknowledged() const { return acknowledged_; }
    bool busy() const { return busy_; }
    bool sending() const { return sending_; }
    const std::optional<QString> &error() const { return error_; }
    const std::optional<QString> &codeAddress() const { return codeAddress_; }
    bool inCodeStep() const { return codeAddress_.has_value(); }
    const QString &code() const { return code_; }
    const std::optional<QString> &codeNotice() const { return codeNotice_; }
    const std::optional<GateRequest> &gate() const { return gate_; }

    // Changing the address empties a code typed earlier.
    void setEmail(const QString &email);
    void setCurrent(const QString &current);
    void setPassword(const QString &password);
    void setConfirm(const QString &confirm);
    void setAcknowledged(bool acknowledged);
    // Keeps only the digits (at most six, as ASCII).
    void setCode(const QString &code);

    // Trimmed of white space and line breaks, lower-cased.
    QString normalisedEmail() const;
    // The line under the password step's fields: the error, else the hint.
    std::optional<QString> passwordStepMessage() const;
    bool canSubmit() const;
    bool canVerify() const;
    // "<address> adresine 6 haneli bir kod gönderdik. Kod 15 dakika geçerli."
    QString codeStepText() const;

    // The submit button and Return in the repetition field.
    void primaryAction();
    // Return in the password field: signs in for kind signIn, else moves on.
    void passwordReturn();
    // The create button and Return in the code field.
    void verifyCode();
    void resend();
    // "Geri" of the code step: back to the password step, fields kept.
    void backFromCode();
    // The gate sheet's outcome.
    void gateSucceeded();
    void gateDismissed();

    ResendLimiter &resendLimiter() const { return *limiter_; }

Q_SIGNALS:
    void changed();
    void focusRequested(MasterPasswordFormController::Field field);

private:
    friend struct MasterPasswordFormTasks;
    friend struct AccessTestAccess;

    std::optional<QString> validationMessage() const;

    void requestCode();
    void submit();
    void setBusy(bool value);
    void setSending(bool value);
    void setError(std::optional<QString> value);
    void setCodeNotice(std::optional<QString> value);
    void setCodeAddress(std::optional<QString> value);
    void setCodeText(const QString &value);
    void notify();

    Kind kind_;
    std::shared_ptr<MasterPasswordFormOperations> operations_;
    std::unique_ptr<ResendLimiter> limiter_;
    std::function<void()> done_;

    QString email_;
    QString current_;
    QString password_;
    QString confirm_;
    bool acknowledged_ = false;
    bool busy_ = false;
    bool sending_ = false;
    std::optional<QString> error_;
    std::optional<QString> codeAddress_;
    QString code_;
    std::optional<QString> codeNotice_;
    std::optional<GateRequest> gate_;
};

// User-perceived characters (extended grapheme clusters).
int characterCount(const QString &text);
// Equal under canonical equivalence.
bool canonicallyEqual(const QString &a, const QString &b);

} // namespace pellum
