#include "app/ui/ProgressSpinner.h"

#include <QPainter>
#include <QPixmap>
#include <QTimer>

namespace pellum {

namespace {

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
    : QWidget(parent)
    , side_(side)
    , colour_(std::move(colour))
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
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        paintArc(p, QRectF(0, 0, side, side), colour, angle);
    }
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled);
    return icon;
}

void ProgressSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintArc(p, QRectF(rect()), colour_, angle_);
}

void ProgressSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    timer_->start();
}

void ProgressSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    timer_->stop();
}

} // namespace pellum
