/*
 * Keeps the state of the master-password form and runs its steps. Sign-in and local vaults go from
 * primaryAction straight to submit; create and upgrade first request an e-mail code, and
 * verifyCode submits once it is complete. Setting codeAddress_ is what moves the form into the
 * code step, and clearing it moves back. The tasks take copies of their input, await the model
 * operations, and write back through setters that emit changed when a value really differs. busy_
 * and sending_ keep a second action from starting while a task runs.
 */
#include "access/MasterPasswordFormController.h"

#include "access/EmailCodeFilter.h"
#include "access/MasterPasswordFormOperations.h"
#include "access/OnboardingErrorText.h"
#include "access/ResendLimiter.h"
#include "platform/Graphemes.h"
#include "platform/Settled.h"
#include "platform/UnicodeText.h"
#include "sync/APIError.h"

#include <QPointer>

namespace pellum {

namespace {

const QString &failureFallback()
{
    static const QString text = QStringLiteral("Bir sorun oluştu. Tekrar dene.");
    return text;
}

// Rethrowing is the way to reach the type behind an exception_ptr. Both the http kind and the
// server's code must match, so other failures leave the typed code in place.
bool isInvalidCode(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIException &e) {
        return e.error().kind() == APIError::Kind::http && e.error().code() == QLatin1String("invalid_code");
    } catch (...) {
        // Only a question of kind: the caller still holds the failure and
        // shows its text.
        return false;
    }
}

} // namespace

// An "e" followed by a combining accent counts as 1 here, while QString::size gives 2, so the
// length rule follows what the user sees.
int characterCount(const QString &text)
{
    return static_cast<int>(platform::graphemeCount(text));
}

bool canonicallyEqual(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    // Keyboards may produce "é" as one code point or as two; both compose to the same text.
    // Compatibility forms, such as a ligature and its separate letters, stay different.
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// The form's tasks. Each holds the model operations itself and looks at the
// form only through a guarded pointer after every suspension.
struct MasterPasswordFormTasks {
    using Form = MasterPasswordFormController;

    static QCoro::Task<void> requestCode(
        QPointer<Form> form, std::shared_ptr<MasterPasswordFormOperations> operations, QString address)
    {
        const platform::Settled<void> sent
            = co_await platform::settled([&] { return operations->sendSignupCode(address); });
        if (!form)
            co_return;
        if (sent.error) {
            form->setError(userMessageOr(sent.error, failureFallback()));
        } else {
            // The old code is emptied before the address opens the code step, so the step starts
            // with an empty field.
            form->setCodeText(QString());
            form->setCodeAddress(address);
        }
        form->setSending(false);
        form->limiter_->refresh();
    }

    // Unlike requestCode, this leaves codeAddress_ alone: the form is already in the code step,
    // and success shows as a notice.
    static QCoro::Task<void> resend(
        QPointer<Form> form, std::shared_ptr<MasterPasswordFormOperations> operations, QString address)
    {
        const platform::Settled<void> sent
            = co_await platform::settled([&] { return operations->sendSignupCode(address); });
        if (!form)
            co_return;
        if (sent.error) {
            form->setError(userMessageOr(sent.error, failureFallback()));
        } else {
            form->setCodeText(QString());
            form->setCodeNotice(QStringLiteral("Yeni kod gönderildi."));
        }
        form->setSending(false);
        form->limiter_->refresh();
    }

    // The values are copies, so edits made while the operation runs do not reach it.
    static QCoro::Task<void> submit(QPointer<Form> form, std::shared_ptr<MasterPasswordFormOperations> operations,
        Form::Kind kind, QString email, QString password, QString current, QString code)
    {
        std::exception_ptr failure;
        try {
            switch (kind) {
            case Form::Kind::create: {
                auto task = operations->createAccount(email, password, code);
                co_await task;
                break;
            }
            case Form::Kind::signIn: {
                auto task = operations->signIn(email, password);
                co_await task;
                break;
            }
            case Form::Kind::local: {
                auto task = operations->createLocalVault(password);
                co_await task;
                break;
            }
            case Form::Kind::upgrade: {
                auto task = operations->upgradeToAccount(email, password, current, code);
                co_await task;
                break;
            }
            }
        } catch (...) {
            // The failure is kept rather than shown here, so that one test of the form pointer
            // comes before both outcomes.
            failure = std::current_exception();
        }
        if (!form)
            co_return;
        if (failure) {
            form->setError(userMessageOr(failure, failureFallback()));
            const bool wrongCode = isInvalidCode(failure);
            if (wrongCode)
                form->setCodeText(QString());
            form->setBusy(false);
            // The field is usable again only now that busy is cleared.
            if (wrongCode && form)
                Q_EMIT form->focusRequested(Form::Field::code);
            co_return;
        }
        // The fields are cleared directly, not through their setters, so that one notify covers
        // all four. The e-mail address and the acknowledgement stay.
        form->current_.clear();
        form->password_.clear();
        form->confirm_.clear();
        form->code_.clear();
        form->notify();
        if (form->done_) {
            // The callback may delete the form and done_ with it; the copy keeps the running
            // function alive, and the form is tested again afterwards.
            const std::function<void()> done = form->done_;
            done();
        }
        if (form)
            form->setBusy(false);
    }
};

MasterPasswordFormController::MasterPasswordFormController(Kind kind,
    std::shared_ptr<MasterPasswordFormOperations> operations, std::unique_ptr<ResendTicker> ticker, QObject *parent)
    : QObject(parent)
    , kind_(kind)
    , operations_(std::move(operations))
{
    // The limiter's callbacks hold this raw pointer. It stays valid because operations_ is
    // declared before limiter_ and is therefore destroyed after it; keep that order.
    MasterPasswordFormOperations *ops = operations_.get();
    limiter_ = std::make_unique<ResendLimiter>(
        [ops] { return ops->signupCodeSends(); }, [ops] { return ops->now(); }, std::move(ticker));
    connect(limiter_.get(), &ResendLimiter::stateChanged, this, &MasterPasswordFormController::changed);
}

// Defined here because the header only declares ResendLimiter, and unique_ptr needs the complete
// type to delete it.
MasterPasswordFormController::~MasterPasswordFormController() = default;

QString MasterPasswordFormController::title() const
{
    switch (kind_) {
    case Kind::create:
        return QStringLiteral("Hesap oluştur");
    case Kind::signIn:
        return QStringLiteral("Giriş yap");
    case Kind::local:
        return QStringLiteral("Ana parola belirle");
    case Kind::upgrade:
        return QStringLiteral("Hesap oluştur ve senkronize et");
    }
    return {};
}

QString MasterPasswordFormController::passwordCaption() const
{
    return kind_ == Kind::upgrade ? QStringLiteral("Hesabın ana parolası") : QStringLiteral("Ana parola");
}

// Sign-in names no minimum, since an existing password is not held to the length rule.
QString MasterPasswordFormController::passwordPlaceholder() const
{
    return kind_ == Kind::signIn ? QStringLiteral("Ana parolan") : QStringLiteral("En az 10 karakter");
}

QString MasterPasswordFormController::idleSubmitLabel() const
{
    switch (kind_) {
    case Kind::create:
    case Kind::upgrade:
        return QStringLiteral("Devam et");
    case Kind::signIn:
        return QStringLiteral("Giriş yap");
    case Kind::local:
        return QStringLiteral("Kasayı oluştur");
    }
    return {};
}

QString MasterPasswordFormController::submitLabel() const
{
    return busy_ ? QStringLiteral("Anahtarlar türetiliyor…") : idleSubmitLabel();
}

// The code step is tested first because it applies whatever the kind; a local vault has no e-mail
// field to start in.
MasterPasswordFormController::Field MasterPasswordFormController::initialFocus() const
{
    if (inCodeStep())
        return Field::code;
    return kind_ == Kind::local ? Field::password : Field::email;
}

void MasterPasswordFormController::notify()
{
    Q_EMIT changed();
}

void MasterPasswordFormController::setEmail(const QString &email)
{
    if (email == email_)
        return;
    email_ = email;
    // Cleared directly, so the new address and the empty code are announced by a single notify.
    code_.clear();
    notify();
}

void MasterPasswordFormController::setCurrent(const QString &current)
{
    if (current == current_)
        return;
    current_ = current;
    notify();
}

void MasterPasswordFormController::setPassword(const QString &password)
{
    if (password == password_)
        return;
    password_ = password;
    notify();
}

void MasterPasswordFormController::setConfirm(const QString &confirm)
{
    if (confirm == confirm_)
        return;
    confirm_ = confirm;
    notify();
}

void MasterPasswordFormController::setAcknowledged(bool acknowledged)
{
    if (acknowledged == acknowledged_)
        return;
    acknowledged_ = acknowledged;
    notify();
}

void MasterPasswordFormController::setCode(const QString &code)
{
    // Filtering comes before the comparison: "12a" typed after "12" gives "12" again, and changed
    // is not emitted.
    setCodeText(signupCodeDigits(code));
}

void MasterPasswordFormController::setCodeText(const QString &value)
{
    if (value == code_)
        return;
    code_ = value;
    notify();
}

void MasterPasswordFormController::setBusy(bool value)
{
    if (value == busy_)
        return;
    busy_ = value;
    notify();
}

void MasterPasswordFormController::setSending(bool value)
{
    if (value == sending_)
        return;
    sending_ = value;
    notify();
}

void MasterPasswordFormController::setError(std::optional<QString> value)
{
    if (value == error_)
        return;
    error_ = std::move(value);
    notify();
}

void MasterPasswordFormController::setCodeNotice(std::optional<QString> value)
{
    if (value == codeNotice_)
        return;
    codeNotice_ = std::move(value);
    notify();
}

// The limiter is started or stopped before notify, so listeners already find it in its new state.
// The focus request comes last and depends on the value just set: the code field on entering the
// step, the first field of the password step on leaving it. Setting the same address again does
// not restart the limiter.
void MasterPasswordFormController::setCodeAddress(std::optional<QString> value)
{
    if (value == codeAddress_)
        return;
    codeAddress_ = std::move(value);
    if (codeAddress_)
        limiter_->start(*codeAddress_);
    else
        limiter_->stop();
    notify();
    Q_EMIT focusRequested(initialFocus());
}

QString MasterPasswordFormController::normalisedEmail() const
{
    // Computed on demand; email_ keeps the text as typed, so the field is not rewritten under the
    // user.
    return platform::lowercasedRoot(platform::trimmedWhiteSpace(email_));
}

std::optional<QString> MasterPasswordFormController::validationMessage() const
{
    if (kind_ == Kind::signIn)
        return std::nullopt;
    // No hint about passwords appears until the address contains an @.
    if ((kind_ == Kind::create || kind_ == Kind::upgrade) && !email_.contains(u'@'))
        return std::nullopt;
    const int length = characterCount(password_);
    // An empty password gives no length hint, 1 to 9 characters do, and 10 pass. Length comes
    // before the mismatch, so a short password with a differing repetition shows the length hint.
    if (length >= 1 && length <= 9)
        return QStringLiteral("Ana parola en az 10 karakter olmalı.");
    if (!confirm_.isEmpty() && !canonicallyEqual(confirm_, password_))
        return QStringLiteral("Parolalar eşleşmiyor.");
    return std::nullopt;
}

// An error hides the hint until it is cleared; typing does not clear it, but the next request,
// submission or step back does.
std::optional<QString> MasterPasswordFormController::passwordStepMessage() const
{
    if (error_)
        return error_;
    return validationMessage();
}

// Stricter than validationMessage, which stays silent about fields not filled in yet: an empty
// repetition gives no hint but still blocks here.
bool MasterPasswordFormController::canSubmit() const
{
    if (busy_ || sending_)
        return false;
    if (password_.isEmpty())
        return false;
    if (kind_ == Kind::upgrade && current_.isEmpty())
        return false;
    if (kind_ != Kind::local && !normalisedEmail().contains(u'@'))
        return false;
    // Sign-in leaves before the length, repetition and acknowledgement rules, which concern a
    // newly chosen password.
    if (kind_ == Kind::signIn)
        return true;
    return characterCount(password_) >= 10 && canonicallyEqual(confirm_, password_) && acknowledged_;
}

bool MasterPasswordFormController::canVerify() const
{
    return !busy_ && !sending_ && isCompleteEmailCode(code_);
}

QString MasterPasswordFormController::codeStepText() const
{
    return codeAddress_.value_or(QString())
        + QStringLiteral(" adresine 6 haneli bir kod gönderdik. Kod 15 dakika geçerli.");
}

void MasterPasswordFormController::primaryAction()
{
    // Return in the repetition field calls this without passing through the button, so the rules
    // are applied again.
    if (!canSubmit())
        return;
    if (kind_ == Kind::create || kind_ == Kind::upgrade)
        requestCode();
    else
        submit();
}

void MasterPasswordFormController::passwordReturn()
{
    if (kind_ == Kind::signIn) {
        if (canSubmit())
            submit();
        return;
    }
    // The other kinds move on even when the password is too short; primaryAction holds it back
    // later.
    Q_EMIT focusRequested(Field::confirm);
}

void MasterPasswordFormController::requestCode()
{
    const QString address = normalisedEmail();
    setError(std::nullopt);
    setCodeNotice(std::nullopt);
    // No code is sent in this branch, and code_ is kept, whereas a successful send empties it.
    if (!mayRequestSignupCode(operations_->signupCodeSends(), address, operations_->now())) {
        // A wait is pending or the limit is reached: the user types a code
        // received earlier.
        setCodeAddress(address);
        return;
    }
    // Set before the task starts, because the coroutine runs immediately and could finish within
    // the call; setting it afterwards would then leave the form sending.
    setSending(true);
    auto task = MasterPasswordFormTasks::requestCode(QPointer<MasterPasswordFormController>(this), operations_, address);
    Q_UNUSED(task);
}

void MasterPasswordFormController::submit()
{
    // busy_ goes up first, so listeners told of the cleared error already find the buttons
    // blocked.
    setBusy(true);
    setError(std::nullopt);
    setCodeNotice(std::nullopt);
    auto task = MasterPasswordFormTasks::submit(
        QPointer<MasterPasswordFormController>(this), operations_, kind_, email_, password_, current_, code_);
    Q_UNUSED(task);
}

void MasterPasswordFormController::verifyCode()
{
    if (busy_ || sending_ || !isCompleteEmailCode(code_))
        return;
    // Only an upgrade asks for the gate. The request is stored in gate_ and announced, and nothing
    // is submitted until gateSucceeded runs its action. submit then reads the fields as they are
    // at that moment.
    if (kind_ == Kind::upgrade && !operations_->gateSatisfied()) {
        GateRequest request;
        request.reason = QStringLiteral("Hesap oluşturmak için doğrula.");
        QPointer<MasterPasswordFormController> self(this);
        // A copy of the request can be taken through gate() and outlive the form, so the action
        // holds a guarded pointer.
        request.action = [self] {
            if (self)
                self->submit();
        };
        gate_ = std::move(request);
        notify();
        return;
    }
    submit();
}

void MasterPasswordFormController::resend()
{
    if (busy_ || sending_ || !codeAddress_)
        return;
    const QString address = *codeAddress_;
    // The limit is asked again with the current time, as the state shown on screen may be older
    // than the click.
    if (!mayRequestSignupCode(operations_->signupCodeSends(), address, operations_->now()))
        return;
    setSending(true);
    setError(std::nullopt);
    setCodeNotice(std::nullopt);
    auto task = MasterPasswordFormTasks::resend(QPointer<MasterPasswordFormController>(this), operations_, address);
    Q_UNUSED(task);
}

void MasterPasswordFormController::backFromCode()
{
    if (busy_ || !codeAddress_)
        return;
    setError(std::nullopt);
    setCodeNotice(std::nullopt);
    // Comes last because it stops the limiter and sends the focus to the password step, where an
    // old error should no longer show. code_ is kept.
    setCodeAddress(std::nullopt);
}

void MasterPasswordFormController::gateSucceeded()
{
    if (!gate_)
        return;
    // The action is copied out because reset destroys the stored one. Clearing the gate first also
    // means a second call finds nothing, so the action runs once per request.
    const std::function<void()> action = gate_->action;
    gate_.reset();
    notify();
    if (action)
        action();
}

// The action is dropped without running; the form stays in the code step with its code, and
// verifyCode can ask again.
void MasterPasswordFormController::gateDismissed()
{
    if (!gate_)
        return;
    gate_.reset();
    notify();
}

} // namespace pellum
