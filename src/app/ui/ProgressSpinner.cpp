/*
 * Draws a turning wait indicator, as a widget of its own, inside a button, or as a still icon for
 * a given angle. A timer advances the angle and asks for a repaint; it starts when the widget is
 * shown and stops when it is hidden, so a hidden spinner costs no wake-ups. ButtonSpinner steers
 * this through visibility alone and reserves the indicator's room in the button with a blank icon.
 */
#include "app/ui/ProgressSpinner.h"

#include "app/ui/StyledButton.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

namespace pellum {

namespace {

// Twelve steps of 30 degrees make a turn, which takes 12 * 80 = 960 ms.
constexpr int kStepDegrees = 30;
constexpr int kStepMilliseconds = 80;

void paintArc(QPainter &p, const QRectF &box, const QColor &colour, int angle)
{
    p.setRenderHint(QPainter::Antialiasing);
    const qreal width = std::max<qreal>(1.5, box.width() / 8.0);
    const QRectF ring = box.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QColor faint = colour;
    faint.setAlphaF(0.25f);
    p.setPen(QPen(faint, width, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(ring);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree, counter-clockwise from three o'clock.
    p.drawArc(ring, (90 - angle) * 16, -100 * 16);
}

} // namespace

ProgressSpinner::ProgressSpinner(int side, QColor colour, QWidget *parent)
    : ProgressSpinner(side, std::move(colour), Look::ring, parent)
{ }

ProgressSpinner::ProgressSpinner(int side, QColor colour, Look look, QWidget *parent)
    : QWidget(parent)
    , side_(side)
    , colour_(std::move(colour))
    , look_(look)
    , timer_(new QTimer(this))
{
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("Bekleniyor"));
    timer_->setInterval(kStepMilliseconds);
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + kStepDegrees) % 360;
        update();
        Q_EMIT turned();
    });
}

ProgressSpinner *buttonSpinner(const QColor &colour, QWidget *button)
{
    auto *spinner = new ProgressSpinner(16, colour, ProgressSpinner::Look::openArc, button);
    // Clicks on the indicator reach the button below it.
    spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    return spinner;
}

// The spinner is a child of the button, which deletes it. It starts hidden, so its timer does not
// run yet.
ButtonSpinner::ButtonSpinner(StyledButton *button, const QColor &colour)
    : button_(button)
    , spinner_(buttonSpinner(colour, button))
{
    spinner_->hide();
}

void ButtonSpinner::setSpinning(bool spinning)
{
    spinner_->setVisible(spinning);
    if (!spinning) {
        // This clears whatever icon the button had, not just the blank one.
        button_->setIcon(QIcon());
        return;
    }
    // The button lays out a blank icon and the text; the indicator turns in
    // the icon's place, 10 points before the text.
    QPixmap blank(spinner_->size());
    blank.fill(Qt::transparent);
    button_->setIconSize(spinner_->size());
    button_->setIcon(QIcon(blank));
    const ButtonLook look = button_->currentLook();
    // Icon, gap and text are centred as one group: in a button 200 wide with text 80 wide, the
    // spinner goes to (200 - 16 - 90) / 2 = 47. The place is worked out only here, so a new text
    // or size needs another call.
    const int textWidth = QFontMetrics(themeFont(look.fontSize, look.weight)).horizontalAdvance(button_->text()) + 10;
    spinner_->move(
        (button_->width() - spinner_->width() - textWidth) / 2, (button_->height() - spinner_->height()) / 2);
}

void ButtonSpinner::setColour(const QColor &colour)
{
    spinner_->setColour(colour);
}

void ProgressSpinner::setColour(const QColor &colour)
{
    colour_ = colour;
    update();
}

bool ProgressSpinner::isTurning() const
{
    return timer_->isActive();
}

QSize ProgressSpinner::sizeHint() const
{
    return { side_, side_ };
}

QIcon ProgressSpinner::frame(int side, const QColor &colour, int angle, qreal devicePixelRatio)
{
    // A side of 16 at a ratio of 2 gives 32 by 32 pixels, while painting still uses coordinates
    // from 0 to 16.
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the icon.
        QPainter p(&pixmap);
        paintArc(p, QRectF(0, 0, side, side), colour, angle);
    }
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    // Without a pixmap for the disabled state Qt would derive a greyed one.
    icon.addPixmap(pixmap, QIcon::Disabled);
    return icon;
}

void ProgressSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (look_ == Look::ring) {
        paintArc(p, QRectF(rect()), colour_, angle_);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour_, 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Three quarters of a circle; the negated start angle makes it turn clockwise as angle_ grows.
    p.drawArc(QRectF(2, 2, width() - 4, height() - 4), -angle_ * 16, 270 * 16);
}

void ProgressSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    timer_->start();
}

void ProgressSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // angle_ is kept, so the next show goes on from the same position.
    timer_->stop();
}

} // namespace pellum
