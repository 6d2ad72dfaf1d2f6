/*
 * Takes a new PIN in two matching entries and has the gate store it. Each full pad calls
 * complete(), and first_ tells the rounds apart: empty means the first entry is awaited, set means
 * the repeat is. A match starts the coroutine store(), whose outcome returns through finish();
 * busy_ blocks further entries until then.
 */
#include "access/PINSetupView.h"

#include "app/ui/PaletteLabel.h"

#include "access/PINPad.h"
#include "access/PasswordGateWidgets.h"
#include "app/model/PINRules.h"

#include <QFontMetrics>
#include <QVBoxLayout>

namespace pellum {

QString PINSetupView::firstInstruction()
{
    return QStringLiteral("Parolalarına erişirken biyometri yoksa ya da kullanılamazsa bu 6 haneli PIN istenir. "
                          "Yalnızca bu cihazda saklanır.");
}

PINSetupView::PINSetupView(PasswordGate &gate, QWidget *parent)
    : QWidget(parent)
    , gate_(&gate)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    instruction_ = wrappingLabel(firstInstruction(), 14, QFont::Normal, &Palette::textSecondary, this);
    // Top alignment keeps the short repeat text on the first of the three lines reserved below.
    instruction_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // Room for three lines at all times, so the pad does not move.
    instruction_->setFixedHeight(QFontMetrics(instruction_->font()).lineSpacing() * 3);
    column->addWidget(instruction_);
    pad_ = new PINPad(this);
    column->addWidget(pad_);
    errorLabel_ = wrappingLabel(QString(), 13.5, QFont::Normal, &Palette::danger, this);
    errorLabel_->setAlignment(Qt::AlignHCenter);
    errorLabel_->hide();
    column->addWidget(errorLabel_);
    progress_ = new GateBusyIndicator(this);
    progress_->hide();
    column->addWidget(progress_);
    connect(pad_, &PINPad::completed, this, &PINSetupView::complete);
    setFocusProxy(pad_);
}

PINSetupView::~PINSetupView() = default;

QString PINSetupView::instruction() const
{
    return instruction_->text();
}

void PINSetupView::complete(const QString &entered)
{
    const QString pin = entered;
    if (busy_ || !gate_)
        return;
    // Every outcome needs an empty pad for what follows; pin is a separate copy and stays intact.
    pad_->setPin(QString());
    if (!first_) {
        // The PIN rules are tested only on the first entry, since the repeat has to equal it
        // anyway.
        if (const auto violation = validatePIN(pin)) {
            setError(PINError::message(*violation));
            return;
        }
        setError(std::nullopt);
        first_ = pin;
        showInstruction();
        return;
    }
    // A mismatch discards both entries: the differing repeat does not become the new first one.
    // first_ is reset before showInstruction(), which picks its text by it.
    if (pin != *first_) {
        first_.reset();
        setError(PINError::message(PINError::Kind::mismatch));
        showInstruction();
        return;
    }
    setBusy(true);
    store(this, gate_, pin);
}

// complete() drops the returned task, so an exception leaving this coroutine would reach nobody
// and the pad would stay locked. Each failure is therefore turned into a value for finish(),
// provided the view still exists.
QCoro::Task<void> PINSetupView::store(QPointer<PINSetupView> view, QPointer<PasswordGate> gate, QString pin)
{
    // Some: it failed, with the text to show when the error has one.
    std::optional<std::optional<QString>> failure;
    try {
        QCoro::Task<void> storing = gate->setPIN(pin);
        co_await storing;
    } catch (const PINError &e) {
        failure = e.message();
    } catch (const platform::KeychainError &e) {
        failure = e.message();
    } catch (...) {
        // Not dropped: the form goes back to the first entry, so the PIN
        // is plainly not set; an error without a text of its own adds no
        // line under the pad.
        failure = std::optional<QString>();
    }
    if (view)
        view->finish(std::move(failure));
}

// An empty outer optional means stored. A set outer one means failure, and its inner value is the
// text to show, or empty for none.
void PINSetupView::finish(std::optional<std::optional<QString>> failure)
{
    if (!failure) {
        // A receiver of done() may delete this view, so the guard is tested before the busy state
        // is lifted.
        QPointer<PINSetupView> self(this);
        Q_EMIT done();
        if (self)
            setBusy(false);
        return;
    }
    first_.reset();
    setError(*failure);
    showInstruction();
    setBusy(false);
}

void PINSetupView::setError(std::optional<QString> error)
{
    error_ = std::move(error);
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
}

void PINSetupView::setBusy(bool busy)
{
    busy_ = busy;
    pad_->setPadDisabled(busy);
    progress_->setVisible(busy);
}

void PINSetupView::showInstruction()
{
    instruction_->setText(first_ ? repeatInstruction() : firstInstruction());
}

} // namespace pellum
