/*
 * Checks a PIN typed on the pad against the gate and shows the outcome. The pad's completed signal
 * starts verify(), which locks the pad and hands the PIN to the coroutine check(); the result
 * returns through apply(), which unlocks and empties the pad before it reports anything. busy_
 * covers that whole round, so a second entry cannot start a check meanwhile.
 */
#include "access/PINEntryView.h"

#include "app/ui/PaletteLabel.h"

#include "access/PINPad.h"
#include "access/PasswordGateWidgets.h"

#include <QVBoxLayout>

namespace pellum {

PINEntryView::PINEntryView(PasswordGate &gate, QWidget *parent)
    : QWidget(parent)
    , gate_(&gate)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto *prompt = wrappingLabel(QStringLiteral("Parola PIN'ini gir"), 14.5, QFont::Normal, &Palette::textSecondary, this);
    prompt->setAlignment(Qt::AlignHCenter);
    column->addWidget(prompt);
    pad_ = new PINPad(this);
    column->addWidget(pad_);
    errorLabel_ = wrappingLabel(QString(), 13.5, QFont::Normal, &Palette::danger, this);
    errorLabel_->setAlignment(Qt::AlignHCenter);
    errorLabel_->hide();
    column->addWidget(errorLabel_);
    connect(pad_, &PINPad::completed, this, &PINEntryView::verify);
    setFocusProxy(pad_);
}

PINEntryView::~PINEntryView() = default;

void PINEntryView::verify(const QString &entered)
{
    const QString pin = entered;
    if (busy_ || !gate_)
        return;
    busy_ = true;
    pad_->setPadDisabled(true);
    check(this, gate_, pin);
}

// Static and given guarded pointers, because the view can be destroyed while the check is
// suspended; the result is then dropped. The gate is used only before the suspension, right after
// verify() has tested it.
QCoro::Task<void> PINEntryView::check(QPointer<PINEntryView> view, QPointer<PasswordGate> gate, QString pin)
{
    QCoro::Task<PINCheckResult> verification = gate->verifyPIN(pin);
    const PINCheckResult result = co_await verification;
    if (view)
        view->apply(result);
}

// The pad is reset first and succeeded() comes last, so nothing touches the view after a receiver
// has reacted to the signal.
void PINEntryView::apply(PINCheckResult result)
{
    busy_ = false;
    pad_->setPadDisabled(false);
    pad_->setPin(QString());
    switch (result.kind) {
    case PINCheckResult::Kind::wrong:
        setError(QStringLiteral("PIN yanlış. ") + QString::number(result.remaining)
            + QStringLiteral(" deneme hakkın kaldı."));
        break;
    case PINCheckResult::Kind::success:
        Q_EMIT succeeded();
        break;
    case PINCheckResult::Kind::lockedOut:
        setError(std::nullopt);
        break;
    }
}

void PINEntryView::setError(std::optional<QString> error)
{
    error_ = std::move(error);
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
}

} // namespace pellum
