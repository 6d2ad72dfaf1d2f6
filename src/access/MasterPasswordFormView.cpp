/*
 * Builds and draws the two-step master-password form and lets it work on the application model.
 * What the user types goes from the fields into the controller; when the controller signals a
 * change, render() copies its state back into the widgets. Which optional fields exist is settled
 * once in build(), and those left out stay null, so later code tests for them. Construction has a
 * fixed order: build the widgets, connect the controller's signals, then draw for the first time.
 * A gate request held by the controller makes render() open a password sheet, whose outcome is
 * reported back to the controller.
 */
#include "access/MasterPasswordFormView.h"

#include "access/EmailCodeFilter.h"
#include "access/GateSheet.h"
#include "access/MasterPasswordFormOperations.h"
#include "access/ResendLimiter.h"
#include "app/model/PasswordGate.h"
#include "app/ui/Callout.h"
#include "app/ui/PaletteLabel.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "sync/CancellationError.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStackedLayout>

namespace pellum {

namespace {

// The form's operations over the application model.
class AppModelFormOperations final : public MasterPasswordFormOperations {
public:
    explicit AppModelFormOperations(AppModel &app)
        : app_(&app)
    { }

    // The string parameters and the inner task live in this coroutine's frame until the await
    // ends, so they outlast the caller's strings. model() runs inside the coroutine, so a lost
    // model reaches the caller as an exception from the awaited task, not from the call itself.
    // The other tasks below follow the same pattern.
    QCoro::Task<void> sendSignupCode(QString email) override
    {
        AppModel &app = model();
        auto task = app.sendSignupCode(email);
        co_await task;
    }
    QCoro::Task<void> createAccount(QString email, QString password, std::optional<QString> code) override
    {
        AppModel &app = model();
        auto task = app.createAccount(email, password, code);
        co_await task;
    }
    QCoro::Task<void> signIn(QString email, QString password) override
    {
        AppModel &app = model();
        auto task = app.signIn(email, password);
        co_await task;
    }
    QCoro::Task<void> createLocalVault(QString password) override
    {
        AppModel &app = model();
        auto task = app.createLocalVault(password);
        co_await task;
    }
    QCoro::Task<void> upgradeToAccount(
        QString email, QString password, QString current, std::optional<QString> code) override
    {
        AppModel &app = model();
        auto task = app.upgradeToAccount(email, password, current, code);
        co_await task;
    }
    // These queries have no task to carry a cancellation, so without a model they answer with
    // defaults instead of throwing: a default-constructed send record, Date::now() and an
    // unsatisfied gate.
    SignupCodeSends signupCodeSends() const override { return app_ ? app_->signupCodeSends() : SignupCodeSends {}; }
    Date now() const override { return app_ ? app_->now() : Date::now(); }
    bool gateSatisfied() const override
    {
        // A lost model counts as not satisfied, so the answer leans towards asking for the
        // password.
        return app_ && app_->passwordGate().requirement() == PasswordGate::Requirement::none();
    }

private:
    AppModel &model() const
    {
        // Turns a lost model into a cancellation, for which userMessageOf() yields no text.
        if (!app_)
            throw CancellationError();
        return *app_;
    }

    // Becomes null when the model is destroyed. The operations are held by shared pointer, so they
    // may outlive it.
    QPointer<AppModel> app_;
};

// Returns the field without a parent; it belongs to the caller until it is placed in a parent
// widget.
QLineEdit *makeField(const QString &placeholder, bool secure)
{
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    edit->setFrame(false);
    edit->setFont(themeFont(15, QFont::Normal));
    if (secure) {
        edit->setEchoMode(QLineEdit::Password);
        // These hints ask the input method neither to suggest words nor to store what is typed.
        edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    } else {
        edit->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    }
    return edit;
}

// isVisibleTo() tells whether the widget would show if its parent did, so the comparison also
// holds while the form is hidden or the other step is in front. isVisible() would be false in both
// cases, and a label due to be hidden would be skipped and turn up later.
void setShown(QWidget *widget, bool shown)
{
    if (widget->isVisibleTo(widget->parentWidget()) != shown)
        widget->setVisible(shown);
}

void setLabelText(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

// QLineEdit::setText() moves the cursor to the end and clears the undo history. Writing back equal
// text after each keystroke would make editing in the middle of a field impossible, hence the
// test.
void setEditText(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

// The model is passed on twice: wrapped in the operations for the controller, and directly because
// the gate sheet is opened over it.
MasterPasswordFormView::MasterPasswordFormView(
    AppModel &app, Kind kind, std::function<void()> back, std::function<void()> done, QWidget *parent)
    : MasterPasswordFormView(
        kind, std::make_shared<AppModelFormOperations>(app), &app, std::move(back), std::move(done), parent)
{ }

MasterPasswordFormView::MasterPasswordFormView(Kind kind, std::shared_ptr<MasterPasswordFormOperations> operations,
    AppModel *app, std::function<void()> back, std::function<void()> done, QWidget *parent)
    : OnboardingPane(false, parent)
    , controller_(std::make_unique<MasterPasswordFormController>(kind, std::move(operations)))
    , app_(app)
{
    // The two callbacks part ways here: the controller keeps `done`, while `back` only serves the
    // button that build() makes.
    controller_->setDone(std::move(done));
    build(std::move(back));
    // Connected after build(), because both slots use the widgets created there.
    connect(controller_.get(), &MasterPasswordFormController::changed, this, &MasterPasswordFormView::render);
    connect(controller_.get(), &MasterPasswordFormController::focusRequested, this,
        &MasterPasswordFormView::focusField);
    // No change has been signalled yet, so this first draw fills the labels and sets the buttons'
    // enabled states from the controller.
    render();
}

MasterPasswordFormView::~MasterPasswordFormView()
{
    // The sheet is opened over the window, not over this form, so the form removes it explicitly.
    // The guarded pointer is null if the sheet was destroyed earlier, which rules out a second
    // delete. The controller is still alive at this point, as members are destroyed after this
    // body.
    if (gateSheet_)
        delete gateSheet_.data();
}

// Creates both steps at once and installs the form's layout, so it may run only once. Texts and
// states that change later are left to render().
void MasterPasswordFormView::build(std::function<void()> back)
{
    MasterPasswordFormController &form = *controller_;
    steps_ = new QStackedLayout(this);
    steps_->setContentsMargins(0, 0, 0, 0);

    // ---- The password step ----
    passwordStep_ = new QWidget;
    auto *column = new QVBoxLayout(passwordStep_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    // Without a callback there is no button, and Escape on the password step then has nothing to
    // click.
    if (back) {
        back_ = new OnboardingTextButton(QStringLiteral("Geri"), 15, QFont::Normal, &Palette::accent);
        back_->setSymbol(QStringLiteral("chevron-left"));
        // The lambda keeps its own copy of the callback, since the parameter ends with build().
        connect(back_, &QAbstractButton::clicked, this, [back] { back(); });
        column->addWidget(back_, 0, Qt::AlignLeft);
    }
    title_ = wrappingLabel(form.title(), 28, QFont::Bold, &Palette::ink);
    title_->setKerning(-0.6);
    column->addWidget(title_);

    if (form.hasEmailField()) {
        email_ = makeField(QStringLiteral("ornek@eposta.com"), false);
        // Return means something different in each field, so eventFilter() gets to see the key
        // before the field does.
        email_->installEventFilter(this);
        // textEdited fires for the user's edits only, not for setText(), so what render() writes
        // into a field is not sent back to the controller as typing.
        connect(email_, &QLineEdit::textEdited, this, [this](const QString &text) { controller_->setEmail(text); });
        column->addWidget(new LabeledField(QStringLiteral("E-posta"), email_));
    }
    if (form.hasCurrentField()) {
        current_ = makeField(QStringLiteral("Bu kasanın ana parolası"), true);
        current_->installEventFilter(this);
        connect(
            current_, &QLineEdit::textEdited, this, [this](const QString &text) { controller_->setCurrent(text); });
        column->addWidget(new LabeledField(QStringLiteral("Mevcut ana parola"), current_));
    }
    password_ = makeField(form.passwordPlaceholder(), true);
    password_->installEventFilter(this);
    connect(password_, &QLineEdit::textEdited, this, [this](const QString &text) { controller_->setPassword(text); });
    column->addWidget(new LabeledField(form.passwordCaption(), password_));

    // The second field, the warning and the checkbox come as one group, so confirm_ and
    // acknowledge_ are either both set or both null.
    if (form.hasConfirmation()) {
        confirm_ = makeField(QStringLiteral("Tekrar yaz"), true);
        confirm_->installEventFilter(this);
        connect(confirm_, &QLineEdit::textEdited, this, [this](const QString &text) { controller_->setConfirm(text); });
        column->addWidget(new LabeledField(QStringLiteral("Ana parola (tekrar)"), confirm_));

        auto *warning = new QVBoxLayout;
        warning->setSpacing(12);
        addCallout(warning, QStringLiteral("alert-triangle"),
            QStringLiteral("Ana parolanı unutursan notlarına ve parolalarına kimse — biz dahil — erişemez. Ana parola "
                           "kurtarılamaz; güvenli bir yere not et."),
            &Palette::accent);
        acknowledge_ = new QCheckBox(QStringLiteral("Ana parolanın kurtarılamayacağını anladım."));
        acknowledge_->setFont(themeFont(14, QFont::Normal));
        // Unlike textEdited, toggled also fires when render() calls setChecked(). That is
        // harmless: the controller is merely told the value it already holds.
        connect(acknowledge_, &QCheckBox::toggled, this, [this](bool on) { controller_->setAcknowledged(on); });
        warning->addWidget(acknowledge_);
        // Attaching the nested layout gives its widgets their parent, passwordStep_; until then
        // the callout and the checkbox have none.
        column->addLayout(warning);
    }

    message_ = wrappingLabel(QString(), 13.5, QFont::Normal, &Palette::danger);
    column->addWidget(message_);
    submit_ = new StyledButton(form.idleSubmitLabel(), ButtonStyle::primary(50));
    connect(submit_, &QAbstractButton::clicked, this, [this] { controller_->primaryAction(); });
    column->addWidget(submit_);
    column->addStretch(1);
    steps_->addWidget(passwordStep_);

    // ---- The code step ----
    codeStep_ = new QWidget;
    auto *code = new QVBoxLayout(codeStep_);
    code->setContentsMargins(0, 0, 0, 0);
    code->setSpacing(20);
    codeBack_ = new OnboardingTextButton(QStringLiteral("Geri"), 15, QFont::Normal, &Palette::accent);
    codeBack_->setSymbol(QStringLiteral("chevron-left"));
    // This button only changes the step, which the controller keeps; the one on the password step
    // leaves the form through the callback.
    connect(codeBack_, &QAbstractButton::clicked, this, [this] { controller_->backFromCode(); });
    code->addWidget(codeBack_, 0, Qt::AlignLeft);

    auto *header = new QVBoxLayout;
    header->setSpacing(10);
    auto *codeTitle = wrappingLabel(QStringLiteral("E-postanı doğrula"), 28, QFont::Bold, &Palette::ink);
    codeTitle->setKerning(-0.6);
    header->addWidget(codeTitle);
    codeText_ = wrappingLabel(QString(), 15, QFont::Normal, &Palette::textSecondary);
    header->addWidget(codeText_);
    code->addLayout(header);

    code_ = makeField(QString(), false);
    code_->setAccessibleName(QStringLiteral("Doğrulama kodu"));
    // Replaces the address hints set by makeField(). Hints only advise the input method, so pasted
    // or typed text is still filtered in codeEdited().
    code_->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    code_->installEventFilter(this);
    // Goes to a slot of its own, because the code is filtered before the controller gets it.
    connect(code_, &QLineEdit::textEdited, this, &MasterPasswordFormView::codeEdited);
    code->addWidget(new LabeledField(QStringLiteral("Doğrulama kodu"), code_));

    codeMessage_ = wrappingLabel(QString(), 13.5, QFont::Normal, &Palette::danger);
    code->addWidget(codeMessage_);
    create_ = new StyledButton(QStringLiteral("Hesabı oluştur"), ButtonStyle::primary(50));
    connect(create_, &QAbstractButton::clicked, this, [this] { controller_->verifyCode(); });
    code->addWidget(create_);

    auto *resendRow = new QVBoxLayout;
    resendRow->setSpacing(10);
    resend_ = new StyledButton(QStringLiteral("Kodu yeniden gönder"), ButtonStyle::secondary(50));
    // A child widget has no opacity property of its own, so the effect carries the fading that
    // render() takes from the resend state. The button owns the effect.
    resend_->setGraphicsEffect(new QGraphicsOpacityEffect(resend_));
    connect(resend_, &QAbstractButton::clicked, this, [this] { controller_->resend(); });
    resendRow->addWidget(resend_);
    // The text is set once; render() only shows or hides the line.
    resendLimit_ = wrappingLabel(resendLimitText(), 13.5, QFont::Normal, &Palette::textSecondary);
    resendRow->addWidget(resendLimit_);
    code->addLayout(resendRow);

    code->addWidget(wrappingLabel(
        QStringLiteral("Kod gelmediyse spam klasörüne bak. Bu adresle zaten hesabın varsa kod yerine bilgi e-postası "
                       "gelir, giriş yapmayı dene."),
        13, QFont::Normal, &Palette::textTertiary));
    code->addStretch(1);
    steps_->addWidget(codeStep_);
}

// Brings the widgets in line with the controller. It runs on each change and on a new appearance,
// so it must stay repeatable: calling it again with the same state must not move a cursor or open
// a second sheet.
void MasterPasswordFormView::render()
{
    const MasterPasswordFormController &form = *controller_;
    const Palette &colours = this->colours();
    QWidget *step = form.inCodeStep() ? codeStep_ : passwordStep_;
    if (steps_->currentWidget() != step)
        steps_->setCurrentWidget(step);

    // Fields: the form only ever empties them or filters the code.
    if (email_)
        setEditText(email_, form.email());
    if (current_)
        setEditText(current_, form.current());
    setEditText(password_, form.password());
    if (confirm_)
        setEditText(confirm_, form.confirm());
    if (acknowledge_ && acknowledge_->isChecked() != form.acknowledged())
        acknowledge_->setChecked(form.acknowledged());

    const std::optional<QString> message = form.passwordStepMessage();
    setLabelText(message_, message.value_or(QString()));
    setShown(message_, message.has_value());
    submit_->setText(form.submitLabel());
    // busy() and sending() are separate states. This button shows the progress mark for either,
    // the create button only for busy() and the resend button only for sending().
    submit_->setIcon(form.busy() || form.sending() ? progressMark(colours.onAccent) : QIcon());
    submit_->setEnabled(form.canSubmit());

    // The code step.
    codeBack_->setEnabled(!form.busy());
    setLabelText(codeText_, form.codeStepText());
    // codeEdited() puts the filtered text into the field before handing it on, so after typing the
    // two are normally equal and the cursor stays put. The flag marks a replacement made here as
    // the form's own.
    if (code_->text() != form.code()) {
        editingCode_ = true;
        code_->setText(form.code());
        editingCode_ = false;
    }
    code_->setEnabled(!form.busy());
    // An error wins over a notice when both are present. With neither, the label keeps its old
    // text but is hidden below.
    if (form.error()) {
        codeMessage_->setColour(&Palette::danger);
        setLabelText(codeMessage_, *form.error());
    } else if (form.codeNotice()) {
        codeMessage_->setColour(&Palette::success);
        setLabelText(codeMessage_, *form.codeNotice());
    }
    setShown(codeMessage_, form.error() || form.codeNotice());
    create_->setText(form.busy() ? QStringLiteral("Anahtarlar türetiliyor…") : QStringLiteral("Hesabı oluştur"));
    create_->setIcon(form.busy() ? progressMark(colours.onAccent) : QIcon());
    create_->setEnabled(form.canVerify());

    // One copy of the state drives the text, the enabled flag, the opacity and the limit line, so
    // the four agree.
    const ResendState resend = form.resendLimiter().state();
    resend_->setText(resend.buttonText());
    resend_->setIcon(form.sending() ? progressMark(colours.ink) : QIcon());
    resend_->setEnabled(resend.buttonEnabled(form.busy(), form.sending()));
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(resend_->graphicsEffect()))
        effect->setOpacity(resend.buttonOpacity());
    setShown(resendLimit_, resend.limitReached);

    // The request is a lasting state, not an event. While it stands, gateSheet_ keeps further
    // draws from opening another sheet; once it is gone, a sheet still held is closed. Without a
    // model no sheet opens and the request stays with the controller.
    if (form.gate() && !gateSheet_)
        openGateSheet();
    else if (!form.gate() && gateSheet_)
        closeGateSheet();
}

void MasterPasswordFormView::applyAppearance(const Palette &palette)
{
    OnboardingPane::applyAppearance(palette);
    // The base class restyles line edits only, so the checkbox gets its colours here.
    if (acknowledge_) {
        QPalette p = acknowledge_->palette();
        p.setColor(QPalette::WindowText, palette.textSoft);
        p.setColor(QPalette::Highlight, palette.accent);
        acknowledge_->setPalette(p);
    }
    // Progress marks are pixmaps painted in one fixed colour, so they have to be made again for
    // the new palette.
    render();
}

void MasterPasswordFormView::showEvent(QShowEvent *event)
{
    OnboardingPane::showEvent(event);
    // Only the first show sets the focus; later ones leave it where the user put it.
    if (!shownOnce_) {
        shownOnce_ = true;
        focusField(controller_->initialFocus());
    }
}

void MasterPasswordFormView::focusField(Field field)
{
    QLineEdit *edit = nullptr;
    switch (field) {
    case Field::email:
        edit = email_;
        break;
    case Field::password:
        edit = password_;
        break;
    case Field::confirm:
        edit = confirm_;
        break;
    case Field::code:
        edit = code_;
        break;
    }
    // A request for a field this kind does not have is dropped, as its pointer is null.
    if (edit)
        edit->setFocus(Qt::OtherFocusReason);
}

void MasterPasswordFormView::codeEdited(const QString &text)
{
    if (editingCode_)
        return;
    // The cursor is read before setText() moves it to the end; the filter returns the position
    // that fits the filtered text.
    const EmailCodeEdit edit = filterEmailCode(text, code_->cursorPosition());
    editingCode_ = true;
    if (code_->text() != edit.text) {
        code_->setText(edit.text);
        code_->setCursorPosition(edit.cursor);
    }
    // Runs after the field holds the filtered text and while the flag is still set, so a render()
    // caused by this call finds nothing to replace and keeps the cursor.
    controller_->setCode(edit.text);
    editingCode_ = false;
}

// Handles Return and Enter for the form's fields. Returning true swallows the key; otherwise it
// would travel on to keyPressEvent(), and one press in the password field would trigger both
// passwordReturn() and the step's main action.
bool MasterPasswordFormView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return OnboardingPane::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return OnboardingPane::eventFilter(watched, event);
    MasterPasswordFormController &form = *controller_;
    // The fields above the password pass the focus on instead of submitting. A field this kind
    // lacks is null and cannot equal `watched`, so no extra test is needed.
    if (watched == email_ || watched == current_) {
        focusField(Field::password);
    } else if (watched == password_) {
        form.passwordReturn();
    } else if (watched == confirm_) {
        form.primaryAction();
    } else if (watched == code_) {
        form.verifyCode();
    } else {
        return OnboardingPane::eventFilter(watched, event);
    }
    return true;
}

// Receives keys the focused child left alone; Return inside a field has already been taken by
// eventFilter().
void MasterPasswordFormView::keyPressEvent(QKeyEvent *event)
{
    // The step's main button is the default action of the window.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (controller_->inCodeStep())
            controller_->verifyCode();
        else
            controller_->primaryAction();
        event->accept();
        return;
    }
    // Escape is "Geri": from the code back to the password step, from the
    // password step back to the welcome; not while the form is at work.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Accepted before the checks, so Escape is used up even when the form is busy or has no
        // way back. Otherwise it would reach the enclosing window, and a dialog closes on it.
        event->accept();
        if (controller_->busy())
            return;
        if (controller_->inCodeStep()) {
            if (codeBack_->isEnabled())
                codeBack_->click();
        } else if (back_ && back_->isEnabled()) {
            back_->click();
        }
        return;
    }
    OnboardingPane::keyPressEvent(event);
}

void MasterPasswordFormView::openGateSheet()
{
    const std::optional<GateRequest> &request = controller_->gate();
    if (!request || !app_)
        return;
    // The sheet's callbacks may run after this form is gone; the guarded pointer then turns them
    // into no-ops.
    QPointer<MasterPasswordFormController> form(controller_.get());
    // The sheet asks anew, whatever the gate's recent success.
    app_->passwordGate().forgetAuthentication();
    gateSheet_ = showGateSheet(
        *app_, request->reason, window(),
        [form] {
            if (form)
                form->gateSucceeded();
        },
        [form] {
            if (form)
                form->gateDismissed();
        });
}

void MasterPasswordFormView::closeGateSheet()
{
    // A sheet that has already been hidden is not closed a second time.
    if (gateSheet_ && gateSheet_->isVisible())
        gateSheet_->close();
    // Forgets the sheet even if the dialog object still exists, so that the next request opens a
    // new one.
    gateSheet_.clear();
}

} // namespace pellum
