/*
 * Lays out styled inline text as a measured box, and paints callout frames and small vector
 * symbols. The TextBox constructor does the whole layout: it turns runs into character formats,
 * breaks the text at the given width and records the height. Drawing and hit testing only read
 * that finished layout, so a new width, text or style needs a new box. Offsets are UTF-16 code
 * units throughout and mean the same in the source text, its runs and the layout.
 */
#include "markdown/MarkdownPainting.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

namespace pellum::painting {
namespace {

QTextCharFormat formatFor(const InlineRun &run, const TextStyle &style)
{
    QTextCharFormat format;
    // Code takes the mono face but the body's point size, so it does not stand out in height from
    // the text around it. Bold and italic are then added to whichever face was chosen.
    QFont font = run.style & InlineRun::Code ? style.mono : style.font;
    if (run.style & InlineRun::Code)
        font.setPointSizeF(style.font.pointSizeF());
    if (run.style & InlineRun::Bold)
        font.setWeight(QFont::Bold);
    if (run.style & InlineRun::Italic)
        font.setItalic(true);
    if (style.letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    font.setStrikeOut(style.strikeOut);
    // The format carries every font property, so it replaces the layout's base font instead of
    // merging with it. That is why letter spacing and strike-out are set here as well as on the
    // base font.
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    format.setForeground(run.link.isEmpty() ? style.color : style.link);
    return format;
}

} // namespace

TextBox::TextBox(const InlineText &text, const TextStyle &style, qreal width)
    : m_text(text)
{
    // Works on a copy, and one code unit replaces one code unit, so the run offsets below still
    // fit.
    QString shown = text.text;
    // Line feeds end lines; QTextLayout takes the line separator for that.
    shown.replace(u'\n', QChar::LineSeparator);
    QFont base = style.font;
    if (style.letterSpacing != 0)
        base.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    base.setStrikeOut(style.strikeOut);
    m_layout = std::make_unique<QTextLayout>(shown, base);
    QTextOption option;
    option.setWrapMode(style.wrapAnywhere ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap);
    // A tab stop is as wide as four spaces of the mono font, also in proportional text.
    option.setTabStopDistance(QFontMetricsF(style.mono).horizontalAdvance(QStringLiteral("    ")));
    m_layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(text.runs.size());
    for (const auto &run : text.runs)
        formats.append(QTextLayout::FormatRange {
            static_cast<int>(run.start), static_cast<int>(run.length), formatFor(run, style) });
    m_layout->setFormats(formats);
    m_layout->setCacheEnabled(true);
    // Lines can be created only between beginLayout and endLayout; an invalid line marks the end
    // of the text.
    m_layout->beginLayout();
    qreal y = 0;
    bool first = true;
    for (;;) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        // A zero or negative width is raised to 1, so a box built for a view without a size still
        // gets a usable line width.
        line.setLineWidth(std::max<qreal>(1, width));
        // Spacing goes between lines, not before the first or after the last: three lines of
        // height 20 with spacing 4 give 20 + 24 + 24 = 68.
        if (!first)
            y += style.lineSpacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
        first = false;
    }
    m_layout->endLayout();
    if (first) {
        // An empty text still takes one line.
        m_height = QFontMetricsF(base).height();
    } else {
        m_height = y;
    }
}

qreal TextBox::firstBaseline() const
{
    if (m_layout->lineCount() == 0)
        return QFontMetricsF(m_layout->font()).ascent();
    const QTextLine line = m_layout->lineAt(0);
    return line.y() + line.ascent();
}

// The selection is half open and an empty or reversed range draws none. Its format sets just a
// background, so the runs keep their fonts and colours.
void TextBox::draw(
    QPainter &painter, QPointF origin, qsizetype selStart, qsizetype selEnd, const QColor &selection) const
{
    QList<QTextLayout::FormatRange> selections;
    if (selEnd > selStart) {
        QTextCharFormat format;
        format.setBackground(selection);
        selections.append(
            QTextLayout::FormatRange { static_cast<int>(selStart), static_cast<int>(selEnd - selStart), format });
    }
    m_layout->draw(&painter, origin, selections);
}

qsizetype TextBox::offsetAt(QPointF local) const
{
    const int count = m_layout->lineCount();
    if (count == 0)
        return 0;
    for (int i = 0; i < count; ++i) {
        const QTextLine line = m_layout->lineAt(i);
        // The first line whose bottom lies below the point wins, and the last line takes what
        // remains. A point above the box thus maps to the first line, and one in the gap between
        // two lines to the lower: with height 20 and spacing 4, y = 22 gives the second line.
        if (local.y() < line.y() + line.height() || i == count - 1)
            return line.xToCursor(local.x());
    }
    return m_text.text.size();
}

// Stricter than offsetAt: a point in a gap or beside the text hits no link, so a click on empty
// space opens nothing.
QString TextBox::linkAt(QPointF local) const
{
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        if (local.y() < line.y() || local.y() >= line.y() + line.height())
            continue;
        // The natural width is what the text really fills, not the wrap width, so the space right
        // of a short line is left out.
        if (local.x() < line.x() || local.x() > line.x() + line.naturalTextWidth())
            return QString();
        // Asks for the character under the point. The default rounds to the nearest gap between
        // characters, which would put the right half of a link's last character outside its run.
        const int cursor = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
        for (const auto &run : m_text.runs) {
            if (cursor >= run.start && cursor < run.start + run.length)
                return run.link;
        }
        return QString();
    }
    return QString();
}

// Lengths are fractions of the box's width, so the box should be square. An unknown name draws
// nothing, and the painter's state is restored in either case.
void paintSymbol(QPainter &painter, const QString &name, const QRectF &box, const QColor &color, const QColor &knockout)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = box.width();
    const QPointF c = box.center();
    if (name == u"square" || name == u"checkmark.square.fill") {
        const qreal side = s * 0.84;
        const QRectF sq(c.x() - side / 2, c.y() - side / 2, side, side);
        const qreal radius = side * 0.22;
        if (name == u"square") {
            // The minimum keeps small outlines visible: at s = 12 the fraction gives 1.02, and 1.2
            // is used.
            const qreal w = std::max<qreal>(1.2, s * 0.085);
            painter.setPen(QPen(color, w));
            painter.setBrush(Qt::NoBrush);
            // A pen is centred on its path. Moving the path in by half the stroke keeps the
            // outline within the bounds of the filled variant, so the two states look equally
            // large.
            painter.drawRoundedRect(sq.adjusted(w / 2, w / 2, -w / 2, -w / 2), radius, radius);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawRoundedRect(sq, radius, radius);
            QPainterPath tick;
            tick.moveTo(sq.left() + side * 0.26, sq.top() + side * 0.52);
            tick.lineTo(sq.left() + side * 0.43, sq.top() + side * 0.69);
            tick.lineTo(sq.left() + side * 0.75, sq.top() + side * 0.32);
            QPen pen(knockout, std::max<qreal>(1.5, s * 0.11));
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(tick);
        }
    } else if (name == u"lightbulb") {
        const qreal w = std::max<qreal>(1.2, s * 0.08);
        QPen pen(color, w);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const qreal r = s * 0.3;
        const QPointF bulb(c.x(), box.top() + s * 0.36);
        QPainterPath path;
        // The glass: most of a circle, narrowing into the neck.
        path.arcMoveTo(QRectF(bulb.x() - r, bulb.y() - r, 2 * r, 2 * r), 225);
        // Starts at the lower left and, as negative angles run clockwise, sweeps 270 degrees over
        // the top to the lower right. The open quarter at the bottom is where the neck joins.
        path.arcTo(QRectF(bulb.x() - r, bulb.y() - r, 2 * r, 2 * r), 225, -270);
        path.lineTo(bulb.x() + r * 0.42, box.top() + s * 0.74);
        path.lineTo(bulb.x() - r * 0.42, box.top() + s * 0.74);
        path.closeSubpath();
        painter.drawPath(path);
        painter.drawLine(
            QPointF(bulb.x() - r * 0.42, box.top() + s * 0.84), QPointF(bulb.x() + r * 0.42, box.top() + s * 0.84));
        painter.drawLine(
            QPointF(bulb.x() - r * 0.25, box.top() + s * 0.94), QPointF(bulb.x() + r * 0.25, box.top() + s * 0.94));
    } else if (name == u"info.circle" || name == u"exclamationmark.triangle") {
        const qreal w = std::max<qreal>(1.2, s * 0.08);
        QPen pen(color, w);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        if (name == u"info.circle") {
            painter.drawEllipse(box.adjusted(s * 0.08, s * 0.08, -s * 0.08, -s * 0.08));
            painter.drawLine(QPointF(c.x(), c.y() - s * 0.05), QPointF(c.x(), c.y() + s * 0.24));
            painter.setBrush(color);
            painter.setPen(Qt::NoPen);
            // The dot is filled without a pen, so its size is exact: 1.5 times the stroke width
            // across.
            painter.drawEllipse(QPointF(c.x(), c.y() - s * 0.2), w * 0.75, w * 0.75);
        } else {
            QPainterPath tri;
            tri.moveTo(c.x(), box.top() + s * 0.1);
            tri.lineTo(box.right() - s * 0.06, box.bottom() - s * 0.1);
            tri.lineTo(box.left() + s * 0.06, box.bottom() - s * 0.1);
            tri.closeSubpath();
            painter.drawPath(tri);
            painter.drawLine(QPointF(c.x(), box.top() + s * 0.38), QPointF(c.x(), box.top() + s * 0.62));
            painter.setBrush(color);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPointF(c.x(), box.top() + s * 0.75), w * 0.75, w * 0.75);
        }
    }
    painter.restore();
}

void paintCalloutFrame(QPainter &painter, const QRectF &rect, const QString &icon, const QColor &tint,
    const QColor &wash, const QColor &knockout)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    painter.drawRoundedRect(rect, CalloutMetrics::radius, CalloutMetrics::radius);
    // Restored before the icon is drawn; paintSymbol sets its own hints, pen and brush on top of
    // the wash.
    painter.restore();
    const QRectF iconBox(rect.left() + CalloutMetrics::paddingH,
        rect.top() + CalloutMetrics::paddingV + CalloutMetrics::iconTop, CalloutMetrics::iconSize,
        CalloutMetrics::iconSize);
    paintSymbol(painter, icon, iconBox, tint, knockout);
}

} // namespace pellum::painting
