/*
 * Measures and paints the texts of the sharing views and follows changes of the appearance.
 * LeadBoldText lays its text out anew for measuring and for painting, through the same helper, so
 * that the height it reports fits the lines it draws at that width. NoticeBox notices a changed
 * appearance through its memo when it is painted, and then replaces its callout by one in the new
 * tint.
 */
#include "sharing/SharingLook.h"

#include "app/ui/Callout.h"
#include "app/ui/MarkdownTheme.h"
#include "app/ui/StyledButton.h"
#include "app/ui/WindowPalette.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pellum::sharing {

QSize ContentScrollArea::sizeHint() const
{
    const QWidget *content = widget();
    if (!content)
        return QScrollArea::sizeHint();
    // The bar's width is added in every case, so a bar that appears does not narrow the content
    // and make it taller than the height worked out here.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QSize hint = content->sizeHint();
    const int width = std::max(hint.width(), content->minimumSizeHint().width());
    const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : hint.height();
    const int frame = 2 * frameWidth();
    return { width + bar + frame, std::max(height, hint.height()) + frame };
}


QStringList wrappedLines(const QString &text, const QFont &font, double width, int maxLines)
{
    QStringList lines;
    if (text.isEmpty() || maxLines <= 0)
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int start = line.textStart();
        // The last permitted line takes all the remaining text, not only what the layout put on
        // it. With maxLines 2, a text that wraps to five lines gives its first line and then
        // everything after it, cut to the width with an ellipsis.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(start);
            lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text.mid(start, line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QLabel *plainLabel(const QString &text, double size, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(themeFont(size, weight));
    return label;
}

// Asking and recording are one step, so a caller that gets true must apply its colours then. The
// first call returns true, as nothing is recorded yet.
bool AppearanceMemo::changed(const QWidget *widget)
{
    const Appearance now = appearanceOf(widget);
    if (applied == now)
        return false;
    applied = now;
    return true;
}

// ---- LeadBoldText ----------------------------------------------------------------

namespace {

struct LaidOut {
    std::unique_ptr<QTextLayout> layout;
    double height = 0;
};

LaidOut layOut(const QFont &font, const QString &bold, const QString &rest, double width)
{
    LaidOut out;
    // The parts are joined without a separator, so a space between them must come with the texts.
    out.layout = std::make_unique<QTextLayout>(bold + rest, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    out.layout->setTextOption(option);
    if (!bold.isEmpty()) {
        QTextLayout::FormatRange range;
        range.start = 0;
        range.length = int(bold.size());
        range.format.setFontWeight(QFont::Bold);
        out.layout->setFormats({ range });
    }
    out.layout->beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = out.layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    out.layout->endLayout();
    out.height = y;
    return out;
}

} // namespace

LeadBoldText::LeadBoldText(double size, QWidget *parent)
    : QWidget(parent)
    , font_(themeFont(size, QFont::Normal))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LeadBoldText::setTexts(const QString &bold, const QString &rest)
{
    bold_ = bold;
    rest_ = rest;
    setAccessibleName(text());
    updateGeometry();
    update();
}

void LeadBoldText::setColour(const QColor &colour)
{
    colour_ = colour;
    update();
}

int LeadBoldText::idealWidth() const
{
    QFont bold = font_;
    bold.setWeight(QFont::Bold);
    // Rounded up and given two spare pixels, so that the text does not wrap at its own ideal
    // width.
    return int(std::ceil(QFontMetricsF(bold).horizontalAdvance(bold_) + QFontMetricsF(font_).horizontalAdvance(rest_)))
        + 2;
}

int LeadBoldText::heightForWidth(int width) const
{
    return int(std::ceil(layOut(font_, bold_, rest_, width).height));
}

QSize LeadBoldText::sizeHint() const
{
    // A text of ideal width 900 asks for 520 and the height of its wrapped lines; one of 300 asks
    // for a single line.
    const int w = std::min(idealWidth(), 520);
    return QSize(w, heightForWidth(w));
}

QSize LeadBoldText::minimumSizeHint() const
{
    return QSize(60, int(std::ceil(QFontMetricsF(font_).height())));
}

void LeadBoldText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(colour_);
    const LaidOut out = layOut(font_, bold_, rest_, width());
    out.layout->draw(&p, QPointF(0, 0));
}

// ---- NoticeBox ------------------------------------------------------------------

NoticeBox::NoticeBox(QString icon, PaletteColour tint, QWidget *parent)
    : QWidget(parent)
    , icon_(std::move(icon))
    , tint_(tint)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setVisible(false);
}

void NoticeBox::setText(const QString &text)
{
    // An empty text given to a new box ends here, as the constructor has hidden it already.
    if (text == text_ && (callout_ || text.isEmpty()))
        return;
    text_ = text;
    rebuild();
}

void NoticeBox::rebuild()
{
    // Deleting the callout also takes it out of the layout, so the new one does not stand below
    // it.
    delete callout_;
    callout_ = nullptr;
    setVisible(!text_.isEmpty());
    if (text_.isEmpty())
        return;
    const Appearance appearance = appearanceOf(this);
    // Recorded here so that the first paint sees no change and does not build the callout twice.
    look_.applied = appearance;
    callout_ = new Callout(icon_, text_, Palette::of(appearance).*tint_, this);
    callout_->setAppearance(markdownAppearance(appearance));
    layout()->addWidget(callout_);
}

void NoticeBox::paintEvent(QPaintEvent *event)
{
    if (callout_ && look_.changed(this))
        rebuild();
    QWidget::paintEvent(event);
}

} // namespace pellum::sharing
