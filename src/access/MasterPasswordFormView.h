#pragma once

// The master-password form: create an account, sign in, create a
// device-only vault, or turn the device-only vault into an account vault;
// with the e-mail code step for the kinds that create an account. The
// rules and the tasks live in MasterPasswordFormController; this widget
// draws its state and passes the typing on.

#include "access/MasterPasswordFormController.h"
#include "access/OnboardingPane.h"
#include "app/model/AppModel.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class QCheckBox;

class QLineEdit;
class QStackedLayout;

namespace pellum {

class Callout;
class LabeledField;
class MasterPasswordFormOperations;
class StyledButton;
struct GateRequest;

class MasterPasswordFormView : public OnboardingPane {
    Q_OBJECT

public:
    using Kind = MasterPasswordFormController::Kind;
    using Field = MasterPasswordFormController::Field;

    // The form over the application model. `back` is shown as "Geri" on the
    // password step when present; `done` is called after the operation
    // succeeded.
    MasterPasswordFormView(AppModel &app, Kind kind, std::function<void()> back = {}, std::function<void()> done = {},
        QWidget *parent = nullptr);
    // The form over other operations (the upgrade's gate sheet needs `app`;
    // without it the request stays with the controller).
    MasterPasswordFormView(Kind kind, std::shared_ptr<MasterPasswordFormOperations> operations, AppModel *app,
        std::function<void()> back = {}, std::function<void()> done = {}, QWidget *parent = nullptr);
    ~MasterPasswordFormView() override;

    PaletteLabel *resendLimitLabel() const { return resendLimit_; }

protected:
    void applyAppearance(const Palette &palette) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct AccessTestAccess;

    MasterPasswordFormController &controller() const { return *controller_; }

    void build(std::function<void()> back);
    void render();
    void focusField(Field field);
    void codeEdited(const QString &text);
    void openGateSheet();
    void closeGateSheet();

    std::unique_ptr<MasterPasswordFormController> controller_;
    QPointer<AppModel> app_;

    QStackedLayout *steps_ = nullptr;
    QWidget *passwordStep_ = nullptr;
    QWidget *codeStep_ = nullptr;
    OnboardingTextButton *back_ = nullptr;
    PaletteLabel *title_ = nullptr;
    QLineEdit *email_ = nullptr;
    QLineEdit *current_ = nullptr;
    QLineEdit *password_ = nullptr;
    QLineEdit *confirm_ = nullptr;
    QCheckBox *acknowledge_ = nullptr;
    PaletteLabel *message_ = nullptr;
    StyledButton *submit_ = nullptr;
    OnboardingTextButton *codeBack_ = nullptr;
    PaletteLabel *codeText_ = nullptr;
    QLineEdit *code_ = nullptr;
    PaletteLabel *codeMessage_ = nullptr;
    StyledButton *create_ = nullptr;
    StyledButton *resend_ = nullptr;
    PaletteLabel *resendLimit_ = nullptr;
    QPointer<QDialog> gateSheet_;
    bool editingCode_ = false;
    bool shownOnce_ = false;
};

} // namespace pellum
