#pragma once

// The master-password form of the gate, shown after five wrong PINs or a
// change of the enrolled biometrics. The application model checks the
// password against the open vault without unlocking anything; on success the
// gate clears the lock-out (and the PIN) or the biometric change.

#include "access/PasswordGateContext.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <optional>

class QLineEdit;
class QTimer;

namespace pellum {

class Callout;
class PaletteLabel;
class StyledButton;

class MasterPasswordCheckView : public QWidget {
    Q_OBJECT

public:
    MasterPasswordCheckView(PasswordGateContext &context, bool lockedOut, QWidget *parent = nullptr);
    ~MasterPasswordCheckView() override;

    static QString noticeText(bool lockedOut);

Q_SIGNALS:
    void verified();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct AccessTestAccess;

    // The button and Return in the field.
    void submit();

    class Field;

    // A failure: the check could not be made.
    void finish(bool correct, const std::exception_ptr &failure);
    void setBusy(bool busy);
    void updateButton();
    static QCoro::Task<void> check(QPointer<MasterPasswordCheckView> view, QPointer<PasswordGateContext> context,
        QString password);

    QPointer<PasswordGateContext> context_;
    Callout *notice_ = nullptr;
    QLineEdit *field_ = nullptr;
    PaletteLabel *errorLabel_ = nullptr;
    StyledButton *button_ = nullptr;
    QTimer *spinner_ = nullptr;
    int spinnerStep_ = 0;
    bool busy_ = false;
    std::optional<QString> error_;
};

} // namespace pellum
