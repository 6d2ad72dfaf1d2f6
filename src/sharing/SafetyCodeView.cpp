/*
 * Draws the safety code box and its tick. The tick shown is the user's latest flip while one is
 * held in shown_, else the stored flag verified_. A click runs flip(), which shows the new value
 * and hands it to onVerify_; a changed flag arriving through setVerified() drops the flip again.
 * The code is kept unbroken in codeString_, while the label may show it on two lines, chosen anew
 * at each resize.
 */
#include "sharing/SafetyCodeView.h"

#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace pellum::sharing {

// ---- SafetyTickBox ------------------------------------------------------------

SafetyTickBox::SafetyTickBox(QWidget *parent)
    : QCheckBox(parent)
{
    setText(QStringLiteral("Karşılaştırdım, aynı"));
    setAccessibleName(text());
    setAccessibleDescription(QStringLiteral("Kapalı"));
    setCursor(Qt::PointingHandCursor);
    setFont(themeFont(14.5, QFont::Normal));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SafetyTickBox::setTicked(bool ticked)
{
    // ticked_ drives the painting, while the checked state and the description serve assistive
    // technology; they must change together.
    ticked_ = ticked;
    setChecked(ticked);
    setAccessibleDescription(ticked ? QStringLiteral("Açık") : QStringLiteral("Kapalı"));
    update();
}

QSize SafetyTickBox::sizeHint() const
{
    const QFontMetrics fm(font());
    // Box 20, gap 10, the text and 2 to spare: a text 120 wide gives 152. paintEvent() starts the
    // text at 30, the same 20 + 10, so both places must change together.
    return QSize(20 + 10 + fm.horizontalAdvance(text()) + 2, std::max(36, fm.height()));
}

void SafetyTickBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette &palette = Palette::of(appearanceOf(this));
    // Centred vertically: at a height of 36 the box starts at 8.
    const QRectF box(0, (height() - 20) / 2.0, 20, 20);
    paintSymbol(p, ticked_ ? QStringLiteral("square-check-filled") : QStringLiteral("square"), box,
        ticked_ ? palette.accent : palette.textSecondary);
    p.setFont(font());
    p.setPen(palette.ink);
    p.drawText(QRectF(30, 0, width() - 30, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

// ---- SafetyCodeView ----------------------------------------------------------------

SafetyCodeView::SafetyCodeView(QString email, QString code, bool verified, bool changed,
    std::function<void(bool)> onVerify, QWidget *parent)
    : QWidget(parent)
    , email_(std::move(email))
    , verified_(verified)
    , onVerify_(std::move(onVerify))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    auto *captionRow = new QHBoxLayout;
    captionRow->setSpacing(6);
    captionIcon_ = new QLabel(this);
    caption_ = plainLabel(QStringLiteral("Güvenlik kodu"), 13, QFont::Medium, this);
    captionRow->addWidget(captionIcon_);
    captionRow->addWidget(caption_);
    captionRow->addStretch(1);
    layout->addLayout(captionRow);

    code_ = new QLabel(this);
    code_->setTextFormat(Qt::PlainText);
    code_->setText(code);
    code_->setWordWrap(true);
    // Kept apart from the label's text, into which placeCode() may put a line break; measuring and
    // splitting need the code without it.
    codeString_ = code;
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The fixed-width font takes over the theme's size so that the code scales with the other
    // texts.
    mono.setPointSizeF(themeFont(19, QFont::Medium).pointSizeF());
    mono.setWeight(QFont::Medium);
    code_->setFont(mono);
    code_->setAccessibleName(QStringLiteral("Güvenlik kodu ") + code);
    layout->addWidget(code_);

    warning_ = new NoticeBox(QStringLiteral("alert-triangle"), &Palette::danger, this);
    layout->addWidget(warning_);
    setChanged(changed);

    explanation_ = plainLabel(QStringLiteral("Bu kodu karşı tarafla başka bir yoldan (yüz yüze, telefonla) "
                                             "karşılaştır. Aynıysa paylaşımı sunucu dahil kimse okuyamaz. "
                                             "Karşılaştırmak zorunlu değil."),
        13, QFont::Normal, this);
    explanation_->setWordWrap(true);
    layout->addWidget(explanation_);

    tick_ = new SafetyTickBox(this);
    // Connected to clicked, not toggled: showTick() calls setChecked(), which emits toggled, and
    // that would lead back into flip().
    connect(tick_, &QAbstractButton::clicked, this, &SafetyCodeView::flip);
    layout->addWidget(tick_);
    // Both calls reach into widgets made above, so they come last.
    showTick();
    applyColours();
}

void SafetyCodeView::setChanged(bool changed)
{
    warning_->setText(changed ? email_
                + QStringLiteral(" için güvenlik kodu değişti. Hesabını yeniden kurmuş olabilir; yeniden karşılaştır.")
                              : QString());
}

void SafetyCodeView::setVerified(bool verified)
{
    // An equal flag changes nothing, so a flip still on show stays. Example: stored false, the
    // user ticks, shown_ is true; setVerified(true) then stores true and clears shown_, and the
    // tick stays set without a flicker.
    if (verified == verified_)
        return;
    verified_ = verified;
    shown_.reset();
    showTick();
}

bool SafetyCodeView::isTicked() const
{
    return shown_.value_or(verified_);
}

QString SafetyCodeView::codeText() const
{
    return codeString_;
}

void SafetyCodeView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCode();
}

void SafetyCodeView::placeCode()
{
    const QMargins m = layout()->contentsMargins();
    // The width inside the layout's margins: a box 300 wide with 14 on each side leaves 272 for
    // the code.
    const int room = width() - m.left() - m.right();
    QString shown = codeString_;
    const QStringList groups = codeString_.split(QLatin1Char(' '));
    // A code that does not split into six groups is left whole, and the label's word wrap breaks
    // it. With six, "a b c d e f" becomes "a b c" above "d e f" when the single line is too wide.
    if (groups.size() == 6 && QFontMetrics(code_->font()).horizontalAdvance(codeString_) > room) {
        shown = QStringList(groups.mid(0, 3)).join(QLatin1Char(' ')) + QLatin1Char('\n')
            + QStringList(groups.mid(3)).join(QLatin1Char(' '));
    }
    // setText() asks for a new layout, so an unchanged text is not set again from within a resize.
    if (code_->text() != shown)
        code_->setText(shown);
}

void SafetyCodeView::flip()
{
    // Negates what is on show, not the stored flag, so two quick clicks return to the start even
    // if no answer has come between them.
    shown_ = !isTicked();
    showTick();
    const bool value = *shown_;
    // Called last: the callback may come back through setVerified() and clear shown_, and the tick
    // has to be drawn by then.
    if (onVerify_)
        onVerify_(value);
}

void SafetyCodeView::showTick()
{
    tick_->setTicked(isTicked());
}

void SafetyCodeView::applyColours()
{
    const Palette &palette = Palette::of(appearanceOf(this));
    // Notes the appearance these colours belong to, for the test in paintEvent().
    look_.applied = appearanceOf(this);
    captionIcon_->setPixmap(
        symbolPixmap(QStringLiteral("shield-check"), 14, palette.textSecondary, devicePixelRatioF()));
    setTextColour(caption_, palette.textSecondary);
    setTextColour(code_, palette.ink);
    setTextColour(explanation_, palette.textTertiary);
}

void SafetyCodeView::paintEvent(QPaintEvent *)
{
    // The icon's pixmap and the labels' colours are fixed when set, so a change of appearance is
    // caught up on here, before the box is painted.
    if (look_.changed(this))
        applyColours();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette &palette = Palette::of(appearanceOf(this));
    QPainterPath shape;
    // The half-pixel inset puts the 1-wide border, which is centred on its path, wholly inside the
    // widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(shape, palette.accentWash);
    p.setPen(QPen(palette.border, 1));
    p.drawPath(shape);
}

} // namespace pellum::sharing
