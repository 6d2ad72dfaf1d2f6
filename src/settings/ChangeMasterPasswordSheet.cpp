/*
 * Collects the current and new master password, checks them as they are typed and hands them to
 * AppModel in a coroutine. Each edit runs render(), which derives the message, the button and the
 * spinner from the fields, busy_ and error_. submit() sets busy_ and starts Task::run, which
 * reports back through finishedSuccessfully() or finished(), or calls onDone itself when the sheet
 * is gone. The two free functions hold the input rules and touch no widget.
 */
#include "settings/ChangeMasterPasswordSheet.h"

#include "access/OnboardingErrorText.h"
#include "app/model/AppModel.h"
#include "app/ui/StyledButton.h"
#include "app/ui/WindowPalette.h"
#include "platform/Graphemes.h"
#include "platform/Settled.h"
#include "vault/TextCompare.h"

#include <QCheckBox>
#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QVBoxLayout>

#include <stdexcept>

namespace pellum {

namespace {

constexpr qsizetype kMinimumLength = 10;

const QString kChangeFallback = QStringLiteral("Ana parola değiştirilemedi.");

} // namespace

// The length is judged before the repetition, so "abc" with "xyz" gives the length message. An
// empty confirm gives no message, since the repetition has not been started; an empty next with a
// filled confirm gives the mismatch message.
std::optional<QString> changePasswordValidationMessage(const QString &next, const QString &confirm)
{
    if (!next.isEmpty() && platform::graphemeCount(next) < kMinimumLength)
        return QStringLiteral("Yeni ana parola en az 10 karakter olmalı.");
    if (confirm.isEmpty() || plainTextEqual(confirm, next))
        return std::nullopt;
    return QStringLiteral("Yeni parolalar eşleşmiyor.");
}

// Stricter than the message: empty fields show no complaint but still block sending. Nine
// characters typed twice fail here, ten pass once the current password and the acknowledgement are
// there.
bool changePasswordCanSubmit(
    bool busy, const QString &current, const QString &next, const QString &confirm, bool acknowledged)
{
    return !busy && !current.isEmpty() && platform::graphemeCount(next) >= kMinimumLength
        && plainTextEqual(next, confirm) && acknowledged;
}

// The change, owned by no widget: it runs to its end after the sheet closed.
struct ChangeMasterPasswordSheet::Task {
    // Everything is taken by value because the coroutine frame must keep it across the co_await.
    // The two QPointers turn null when the model or the sheet is destroyed, so they are tested
    // again after the wait.
    static QCoro::Task<void> run(QPointer<AppModel> app, QPointer<ChangeMasterPasswordSheet> sheet, QString current,
        QString next, std::function<void()> onDone)
    {
        const platform::Settled<void> changed = co_await platform::settled([&]() -> QCoro::Task<void> {
            if (!app)
                throw std::runtime_error("no model");
            auto change = app->changeMasterPassword(current, next);
            // The frame lets go of both passwords as soon as the call has been made, not when the
            // change ends.
            current = QString();
            next = QString();
            return change;
        });
        // Repeated for the path where the lambda threw before it reached its own clearing.
        current = QString();
        next = QString();
        // onDone runs once per success: the sheet calls it if it still exists, otherwise this
        // branch does.
        if (!changed.error) {
            if (sheet)
                sheet->finishedSuccessfully(onDone);
            else if (onDone)
                onDone();
            co_return;
        }
        // Shown in the sheet: the error's own text, else the fallback.
        if (sheet)
            sheet->finished(userMessageOr(changed.error, kChangeFallback));
    }
};

// The base constructor has already made the column, so the initialisers can add fields to it. They
// run in the order the members are declared, which puts current, new and repetition on the sheet
// in that order.
ChangeMasterPasswordSheet::ChangeMasterPasswordSheet(AppModel &app, std::function<void()> onDone, QWidget *parent)
    : SettingsSheet(QStringLiteral("Ana parolayı değiştir"), kSize, parent)
    , app_(app)
    , onDone_(std::move(onDone))
    , current_(addSecureField(QStringLiteral("Mevcut ana parola"), QStringLiteral("Mevcut parolan")))
    , next_(addSecureField(QStringLiteral("Yeni ana parola"), QStringLiteral("En az 10 karakter")))
    , confirm_(addSecureField(QStringLiteral("Yeni ana parola (tekrar)"), QStringLiteral("Tekrar yaz")))
{
    setObjectName(QStringLiteral("changeMasterPasswordSheet"));
    QWidget *content = column()->parentWidget();
    addCallout(QStringLiteral("Yeni ana parolanı unutursan notlarına ve parolalarına kimse — biz dahil — erişemez. "
                              "Ana parola kurtarılamaz; güvenli bir yere not et."),
        &Palette::accent);
    acknowledged_ = new QCheckBox(QStringLiteral("Ana parolanın kurtarılamayacağını anladım."), content);
    acknowledged_->setObjectName(QStringLiteral("acknowledgement"));
    acknowledged_->setFont(themeFont(14, QFont::Normal));
    column()->addWidget(acknowledged_);
    message_ = new PaletteLabel(QString(), 13.5, QFont::Normal, &Palette::danger, content);
    message_->setObjectName(QStringLiteral("message"));
    message_->setWordWrap(true);
    column()->addWidget(message_);
    submit_ = new StyledButton(QStringLiteral("Ana parolayı değiştir"), ButtonStyle::primary(50), content);
    spinner_ = std::make_unique<ButtonSpinner>(submit_, windowPalette(this).onAccent);
    submit_->setObjectName(QStringLiteral("submit"));
    column()->addWidget(submit_);
    column()->addStretch(1);

    // Connected after the widgets exist, because render() uses message_, submit_ and spinner_
    // without a null test.
    for (QLineEdit *field : { current_, next_, confirm_ })
        connect(field, &QLineEdit::textChanged, this, &ChangeMasterPasswordSheet::render);
    connect(acknowledged_, &QAbstractButton::toggled, this, &ChangeMasterPasswordSheet::render);
    connect(submit_, &QAbstractButton::clicked, this, &ChangeMasterPasswordSheet::submit);
    setConfirmButton(submit_);
    render();
}

ChangeMasterPasswordSheet::~ChangeMasterPasswordSheet()
{
    for (QLineEdit *field : { current_, next_, confirm_ })
        clearSecret(field);
}

bool ChangeMasterPasswordSheet::canSubmit() const
{
    return changePasswordCanSubmit(
        busy_, current_->text(), next_->text(), confirm_->text(), acknowledged_->isChecked());
}

void ChangeMasterPasswordSheet::submit()
{
    if (!canSubmit())
        return;
    // Set before the task starts: QCoro runs a task at once, so one that ends without suspending
    // resets busy_ before run() returns.
    busy_ = true;
    error_.reset();
    render();
    Task::run(&app_, this, current_->text(), next_->text(), onDone_);
}

// onDone must leave the sheet alive, since the sheet is used right after it. The reference points
// into the task's frame, so it does not depend on the sheet's own copy.
void ChangeMasterPasswordSheet::finishedSuccessfully(const std::function<void()> &onDone)
{
    for (QLineEdit *field : { current_, next_, confirm_ })
        clearSecret(field);
    if (onDone)
        onDone();
    // accept() can run slots that destroy the sheet; the guard decides whether the members may
    // still be touched.
    QPointer<ChangeMasterPasswordSheet> self(this);
    accept();
    if (!self)
        return;
    busy_ = false;
    render();
}

void ChangeMasterPasswordSheet::finished(std::optional<QString> error)
{
    // A failure text stays through further typing, because render() prefers it to the validation
    // message, until the next submit() resets it. The fields keep their text for another attempt.
    error_ = std::move(error);
    busy_ = false;
    render();
}

void ChangeMasterPasswordSheet::render()
{
    const std::optional<QString> shown
        = error_ ? error_ : changePasswordValidationMessage(next_->text(), confirm_->text());
    message_->setVisible(shown.has_value());
    message_->setText(shown.value_or(QString()));
    submit_->setText(busy_ ? QStringLiteral("Anahtarlar türetiliyor…") : QStringLiteral("Ana parolayı değiştir"));
    submit_->setEnabled(canSubmit());
    spinner_->setSpinning(busy_);
}

} // namespace pellum
