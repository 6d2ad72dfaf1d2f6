/*
 * Shows a live one-time code and keeps it in step with the host's clock. refresh derives the code
 * and the seconds left from one clock reading and stores both; the labels, ring, colours and copy
 * button work from those stored values, so they agree with each other. A single-shot timer is
 * armed anew by schedule after each tick, stops when the row is hidden and starts again, after a
 * fresh computation, when it is shown.
 */
#include "passwords/TOTPRow.h"

#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"
#include "passwords/PasswordViewHost.h"
#include "passwords/TOTP.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace pellum {

QString displayCode(const QString &code)
{
    if (code.size() < 6)
        return code;
    // An odd length puts the shorter part first: seven characters split into three and four.
    const qsizetype half = code.size() / 2;
    return code.left(half) + QLatin1Char(' ') + code.mid(half);
}

// The spaces let a screen reader speak single digits instead of one large number.
QString spokenCode(const QString &code)
{
    QStringList digits;
    for (QChar c : code)
        digits.append(QString(c));
    return QStringLiteral("Kod ") + digits.join(QLatin1Char(' '));
}

namespace {

TOTP::Instant codeInstantOf(Date date)
{
    return TOTP::Instant(std::chrono::duration<double>(date.secondsSince1970));
}

// Reads the row's values while painting and keeps no copy, so the row must ask for an update
// whenever they change.
class CountdownRing : public QWidget {
public:
    explicit CountdownRing(const TOTPRow &row, QWidget *parent)
        : QWidget(parent)
        , row_(row)
    {
        setFixedSize(30, 30);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &palette = Palette::of(appearanceOf(this));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half the 3-pixel pen, so the stroke is not cut off at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        QPen track(palette.chip, 3);
        track.setCapStyle(Qt::FlatCap);
        p.setPen(track);
        p.drawEllipse(r);
        QPen arc(row_.expiring() ? palette.danger : palette.accent, 3);
        arc.setCapStyle(Qt::RoundCap);
        // drawArc counts in sixteenths of a degree, counter-clockwise when positive, hence the
        // minus: 15 of 30 seconds left spans -2880, half the circle.
        p.setPen(arc);
        // From the top, clockwise.
        p.drawArc(r, 90 * 16, -int(std::lround(row_.arcFraction() * 360 * 16)));
        QFont f = themeFont(11, QFont::Medium);
        f.setStyleHint(QFont::Monospace);
        p.setFont(f);
        p.setPen(palette.textSecondary);
        p.drawText(rect(), Qt::AlignCenter, QString::number(row_.secondsLeft()));
    }

private:
    const TOTPRow &row_;
};

} // namespace

TOTPRow::TOTPRow(PasswordViewHost &host, const TOTP &totp, std::function<void(const QString &)> copy, QWidget *parent)
    : QWidget(parent)
    , host_(host)
    , totp_(std::make_unique<TOTP>(totp))
    , copyAction_(std::move(copy))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    caption_ = new QLabel(this);
    // Plain text keeps any markup in the issuer from being rendered.
    caption_->setTextFormat(Qt::PlainText);
    caption_->setFont(themeFont(12.5, QFont::Normal));
    caption_->setText(totp_->issuer.isEmpty() ? QStringLiteral("Tek kullanımlık kod")
                                              : totp_->issuer + QStringLiteral(" · Tek kullanımlık kod"));
    codeLabel_ = new QLabel(this);
    codeLabel_->setTextFormat(Qt::PlainText);
    QFont mono = themeFont(22, QFont::DemiBold);
    mono.setFamily(QStringLiteral("JetBrains Mono"));
    mono.setStyleHint(QFont::Monospace);
    codeLabel_->setFont(mono);
    texts->addWidget(caption_);
    texts->addWidget(codeLabel_);
    row->addLayout(texts);
    row->addStretch(1);
    ring_ = new CountdownRing(*this, this);
    row->addWidget(ring_);
    copy_ = new StyledButton(QString(), ButtonStyle::icon(44, QColor()), this);
    copy_->setIconSize(QSize(15, 15));
    copy_->setAccessibleName(QStringLiteral("Kodu kopyala"));
    row->addWidget(copy_);
    // The code is read at the click, not captured here, so the one now on screen is copied.
    connect(copy_, &QAbstractButton::clicked, this, [this] {
        if (copyAction_)
            copyAction_(code_);
    });
    timer_ = new QTimer(this);
    // Single-shot because every delay is measured afresh from the clock; a repeating interval
    // would drift away from the whole seconds.
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, [this] {
        refresh();
        schedule();
    });
    // Must follow the creation of the labels, ring, button and timer, which these two calls use
    // without checking.
    refresh();
    schedule();
}

// Defaulted here because the unique_ptr needs the complete TOTP type, which the header only
// declares.
TOTPRow::~TOTPRow() = default;

void TOTPRow::refresh()
{
    // Read once, so the code and its seconds left cannot fall on different sides of a step
    // boundary.
    const TOTP::Instant now = codeInstantOf(host_.now());
    code_ = totpCode(*totp_, totp_->counter(now));
    secondsLeft_ = totp_->secondsRemaining(now);
    codeLabel_->setText(displayCode(code_));
    codeLabel_->setAccessibleName(spokenCode(code_));
    ring_->setAccessibleName(QString::number(secondsLeft_) + QStringLiteral(" saniye kaldı"));
    applyColours();
    ring_->update();
}

double TOTPRow::arcFraction() const
{
    return totp_->period > 0 ? double(secondsLeft_) / double(totp_->period) : 0.0;
}

int TOTPRow::nextTickIn() const
{
    const double seconds = host_.now().secondsSince1970;
    const double fraction = seconds - std::floor(seconds);
    // At 12.25 seconds this gives 750 ms. Rounding up avoids waking just before the second turns,
    // which would show the old value again.
    return std::max(1, int(std::ceil((1.0 - fraction) * 1000.0)));
}

void TOTPRow::schedule()
{
    // Starting a running timer restarts it, so extra calls never leave two ticks pending.
    timer_->start(nextTickIn());
}

void TOTPRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
    schedule();
}

void TOTPRow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    timer_->stop();
}

void TOTPRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColours();
}

void TOTPRow::applyColours()
{
    const Palette &palette = Palette::of(appearanceOf(this));
    setTextColour(caption_, palette.textTertiary);
    setTextColour(codeLabel_, expiring() ? palette.danger : palette.ink);
    // This runs on every tick, so the button is restyled and its icon rebuilt only when the colour
    // differs.
    if (copy_->buttonStyle().iconColor != palette.textSecondary) {
        copy_->setButtonStyle(ButtonStyle::icon(44, palette.textSecondary));
        copy_->setIcon(symbolIcon(QStringLiteral("copy"), palette.textSecondary));
    }
}

} // namespace pellum
