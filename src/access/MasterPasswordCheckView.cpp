/*
 * Checks a typed master password for the gate and says why when it is not accepted. submit marks
 * the form busy and starts check, a coroutine that awaits the context's verification and hands the
 * outcome to finish. finish either tells the gate and emits verified, or fills the error line, and
 * then ends the busy state. busy_ and the field's text together decide whether the button is
 * enabled. View and context are held through QPointer in the coroutine, because either may go away
 * while it waits.
 */
#include "access/MasterPasswordCheckView.h"

#include "access/OnboardingErrorText.h"
#include "access/PasswordGateWidgets.h"
#include "app/ui/Callout.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/PaletteLabel.h"
#include "app/ui/StyledButton.h"
#include "app/ui/WindowPalette.h"
#include "platform/Settled.h"

#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pellum {

// A masked field without its own frame, on a rounded field background with a
// hairline border.
class MasterPasswordCheckView::Field : public QLineEdit {
public:
    explicit Field(QWidget *parent)
        : QLineEdit(parent)
    {
        setEchoMode(QLineEdit::Password);
        setFrame(false);
        setPlaceholderText(QStringLiteral("Ana parola"));
        setFont(themeFont(16, QFont::Normal));
        setFixedHeight(50);
        setTextMargins(14, 0, 14, 0);
        setAttribute(Qt::WA_MacShowFocusRect, false);
        setAccessibleName(QStringLiteral("Ana parola"));
        // The same 12 goes to paintCard in paintEvent; change the two together.
        KeyboardFocus::setFieldBox(this, 12);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        const Palette &palette = windowPalette(this);
        QPalette colours = this->palette();
        // The palette is set only when the theme's colours differ, since setting it from a paint
        // event can ask for another paint. The transparent base lets the card show behind the
        // text.
        if (colours.color(QPalette::Text) != palette.ink || colours.color(QPalette::PlaceholderText) != palette.textFaint) {
            colours.setColor(QPalette::Text, palette.ink);
            colours.setColor(QPalette::PlaceholderText, palette.textFaint);
            colours.setColor(QPalette::Base, Qt::transparent);
            setPalette(colours);
        }
        {
            // This painter must end before the base class opens its own on the same widget, hence
            // the inner block.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            paintCard(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), palette.field, 12, palette);
        }
        QLineEdit::paintEvent(event);
    }
};

namespace {

// One frame of the small spinner in the button: an open arc, turned by
// `step` twelfths of a turn.
QIcon spinnerFrame(int step, const QColor &colour)
{
    // 28 device pixels at a ratio of 2 make 14 logical ones, the icon size set on the button.
    constexpr int side = 28;
    QPixmap pixmap(side, side);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF arc(2, 2, side / 2.0 - 4, side / 2.0 - 4);
    // Qt counts angles in sixteenths of a degree, and a negative start turns clockwise: step 1
    // starts at -480, which is -30 degrees, and step 12 is back at the top of the cycle. The arc
    // spans 270 degrees.
    painter.drawArc(arc, -step * 30 * 16, 270 * 16);
    return QIcon(pixmap);
}

} // namespace

QString MasterPasswordCheckView::noticeText(bool lockedOut)
{
    return lockedOut ? QStringLiteral("5 kez yanlış PIN girildi. Devam etmek için ana parolanı gir; ardından yeni bir "
                                      "PIN oluşturacaksın.")
                     : QStringLiteral("Bu cihazdaki biyometri kayıtları değişti. Güvenlik için bir kez ana parolanı gir.");
}

MasterPasswordCheckView::MasterPasswordCheckView(PasswordGateContext &context, bool lockedOut, QWidget *parent)
    : QWidget(parent)
    , context_(&context)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    notice_ = makeGateCallout(QStringLiteral("alert-triangle"), noticeText(lockedOut), this);
    column->addWidget(notice_);
    field_ = new Field(this);
    column->addWidget(field_);
    errorLabel_ = wrappingLabel(QString(), 13.5, QFont::Normal, &Palette::danger, this);
    errorLabel_->hide();
    column->addWidget(errorLabel_);
    button_ = new StyledButton(QStringLiteral("Doğrula"), ButtonStyle::primary(50), this);
    button_->setIconSize(QSize(14, 14));
    column->addWidget(button_);
    spinner_ = new QTimer(this);
    // Twelve steps of 80 ms make one turn in 960 ms.
    spinner_->setInterval(80);
    connect(spinner_, &QTimer::timeout, this, [this] {
        ++spinnerStep_;
        button_->setIcon(spinnerFrame(spinnerStep_, windowPalette(this).onAccent));
    });
    connect(field_, &QLineEdit::textChanged, this, &MasterPasswordCheckView::updateButton);
    connect(field_, &QLineEdit::returnPressed, this, &MasterPasswordCheckView::submit);
    connect(button_, &QAbstractButton::clicked, this, &MasterPasswordCheckView::submit);
    setFocusProxy(field_);
    updateButton();
}

// The child widgets still exist here, as Qt deletes them in the base destructor, so updateButton
// may still run through textChanged.
MasterPasswordCheckView::~MasterPasswordCheckView()
{
    // The typed password does not outlive the form.
    field_->clear();
}

void MasterPasswordCheckView::submit()
{
    // Return in the field arrives here even while the button is disabled, so the conditions are
    // tested again.
    if (field_->text().isEmpty() || busy_ || !context_)
        return;
    setBusy(true);
    // The coroutine runs at once up to its first suspension and goes on after the returned task is
    // dropped.
    check(this, context_, field_->text());
}

QCoro::Task<void> MasterPasswordCheckView::check(
    QPointer<MasterPasswordCheckView> view, QPointer<PasswordGateContext> context, QString password)
{
    QCoro::Task<bool> verification = context->verifyMasterPassword(password);
    // A failure is shown by finish: the password could not be checked.
    const platform::Settled<bool> checked = co_await platform::settled(std::move(verification));
    password.fill(QChar(u'\0'));
    // A failed check has no value and counts as not correct; the error passed along lets finish
    // tell it from a wrong password.
    if (view)
        view->finish(checked.value.value_or(false), checked.error);
}

void MasterPasswordCheckView::finish(bool correct, const std::exception_ptr &failure)
{
    // Telling the gate or emitting verified may lead to this view being deleted, so self is tested
    // after each.
    QPointer<MasterPasswordCheckView> self(this);
    if (correct && context_) {
        field_->clear();
        context_->gate().masterPasswordVerified();
        if (!self)
            return;
        Q_EMIT verified();
    } else {
        // A check that could not be made (no server, a damaged key) says
        // why, never that the password is wrong.
        error_ = failure ? userMessageOr(failure, QStringLiteral("Ana parola şu anda doğrulanamadı. Tekrar dene."))
                         : QStringLiteral("Ana parola hatalı.");
        errorLabel_->setText(*error_);
        errorLabel_->show();
    }
    if (self)
        setBusy(false);
}

void MasterPasswordCheckView::setBusy(bool busy)
{
    busy_ = busy;
    button_->setText(busy ? QStringLiteral("Doğrulanıyor…") : QStringLiteral("Doğrula"));
    if (busy) {
        spinnerStep_ = 0;
        // The first frame is set by hand, because the timer first fires after 80 ms.
        button_->setIcon(spinnerFrame(0, windowPalette(this).onAccent));
        spinner_->start();
    } else {
        spinner_->stop();
        button_->setIcon(QIcon());
    }
    updateButton();
}

void MasterPasswordCheckView::updateButton()
{
    button_->setEnabled(!field_->text().isEmpty() && !busy_);
}

void MasterPasswordCheckView::paintEvent(QPaintEvent *event)
{
    followAppearance(notice_);
    QWidget::paintEvent(event);
}

} // namespace pellum
