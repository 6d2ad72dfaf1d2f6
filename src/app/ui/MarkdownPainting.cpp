/*
 * Lays out inline text and paints the notice box and its symbols. TextBox does its whole layout in
 * the constructor: it turns each run into a character format, breaks the lines at the given width
 * and adds up the height. Drawing and hit testing then only read that layout, so another text,
 * style or width needs a new TextBox. Points for hit testing are relative to the box, so a caller
 * first subtracts the origin it passes to draw.
 */
#include "app/ui/MarkdownPainting.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

namespace pellum::painting {
namespace {

// Builds the complete format of one run. The style bits combine, so a run can be code, bold and
// struck through at once.
QTextCharFormat formatFor(const InlineRun &run, const TextStyle &style)
{
    QTextCharFormat format;
    QFont font = run.style & InlineRun::Code ? style.mono : style.font;
    // Code takes the size of the surrounding text, whatever size style.mono has.
    if (run.style & InlineRun::Code)
        font.setPointSizeF(style.font.pointSizeF());
    if (run.style & InlineRun::Bold)
        font.setWeight(QFont::Bold);
    if (run.style & InlineRun::Italic)
        font.setItalic(true);
    if (style.letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    // Either source is enough: a struck style strikes every run, and a run can be struck on its
    // own.
    font.setStrikeOut(style.strikeOut || (run.style & InlineRun::Strike));
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    format.setForeground(run.link.isEmpty() ? style.color : style.link);
    return format;
}

} // namespace

TextBox::TextBox(const InlineText &text, const TextStyle &style, qreal width)
    : m_text(text)
{
    // The replacement below swaps one code unit for one, so run offsets into text.text stay valid
    // in the layout.
    QString shown = text.text;
    // Line feeds end lines; QTextLayout takes the line separator for that.
    shown.replace(u'\n', QChar::LineSeparator);
    // Text that no run covers keeps this base font, so spacing and strike-out are set here as well
    // as in formatFor.
    QFont base = style.font;
    if (style.letterSpacing != 0)
        base.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    base.setStrikeOut(style.strikeOut);
    m_layout = std::make_unique<QTextLayout>(shown, base);
    QTextOption option;
    option.setWrapMode(style.wrapAnywhere ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap);
    // A tab stop is as wide as four spaces of the code font, also in text set in the other font.
    option.setTabStopDistance(QFontMetricsF(style.mono).horizontalAdvance(QStringLiteral("    ")));
    m_layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(text.runs.size());
    for (const auto &run : text.runs)
        formats.append(QTextLayout::FormatRange {
            static_cast<int>(run.start), static_cast<int>(run.length), formatFor(run, style) });
    m_layout->setFormats(formats);
    m_layout->setCacheEnabled(true);
    m_layout->beginLayout();
    qreal y = 0;
    bool first = true;
    for (;;) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        // A zero or negative width counts as 1, so the layout still gets a usable line width.
        line.setLineWidth(std::max<qreal>(1, width));
        // The extra space goes between lines only: three lines of 20 with a spacing of 4 give 20 +
        // 4 + 20 + 4 + 20 = 68.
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

void TextBox::draw(
    QPainter &painter, QPointF origin, qsizetype selStart, qsizetype selEnd, const QColor &selection) const
{
    QList<QTextLayout::FormatRange> selections;
    // An empty or backwards range draws no selection; the ends are not swapped.
    if (selEnd > selStart) {
        QTextCharFormat format;
        format.setBackground(selection);
        selections.append(
            QTextLayout::FormatRange { static_cast<int>(selStart), static_cast<int>(selEnd - selStart), format });
    }
    m_layout->draw(&painter, origin, selections);
}

// Points outside the text are clamped: above the first line counts as the first line, below the
// last as the last. A point in the space between two lines belongs to the lower one.
qsizetype TextBox::offsetAt(QPointF local) const
{
    const int count = m_layout->lineCount();
    if (count == 0)
        return 0;
    for (int i = 0; i < count; ++i) {
        const QTextLine line = m_layout->lineAt(i);
        if (local.y() < line.y() + line.height() || i == count - 1)
            return line.xToCursor(local.x());
    }
    return m_text.text.size();
}

// Unlike offsetAt this does not clamp: a point between lines or beside the text hits no link.
QString TextBox::linkAt(QPointF local) const
{
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        if (local.y() < line.y() || local.y() >= line.y() + line.height())
            continue;
        // xToCursor would map a point right of a short line to its last character, so the empty
        // part of the line has to be ruled out first.
        if (local.x() < line.x() || local.x() > line.x() + line.naturalTextWidth())
            return QString();
        // Asks for the character under the point. The default, the nearest gap between characters,
        // would put the right half of a link's last character past the end of its run.
        const int cursor = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
        for (const auto &run : m_text.runs) {
            if (cursor >= run.start && cursor < run.start + run.length)
                return run.link;
        }
        return QString();
    }
    return QString();
}

void paintSymbol(QPainter &painter, SymbolPainter symbols, const QString &name, const QRectF &box, const QColor &color,
    const QColor &knockout)
{
    // The painter handed in gets no knockout colour; only the plain shapes below use it.
    if (symbols) {
        symbols(painter, name, box, color);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = box.width();
    const QPointF c = box.center();
    if (name == u"square" || name == u"square-check-filled") {
        // The shapes scale with the box: one 17 wide gives a side of 14.28, an outline of 1.445
        // and a tick 1.87 thick. The minimum widths keep the strokes visible in small boxes.
        const qreal side = s * 0.84;
        const QRectF sq(c.x() - side / 2, c.y() - side / 2, side, side);
        const qreal radius = side * 0.22;
        if (name == u"square") {
            const qreal w = std::max<qreal>(1.2, s * 0.085);
            painter.setPen(QPen(color, w));
            painter.setBrush(Qt::NoBrush);
            // The pen straddles its path, so the path moves in by half the pen; the outline's
            // outer edge then matches the filled box.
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
    }
    painter.restore();
}

void paintCalloutFrame(QPainter &painter, const QRectF &rect, const QString &icon, const QColor &tint,
    const QColor &wash, const QColor &knockout, SymbolPainter symbols)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    painter.drawRoundedRect(rect, CalloutMetrics::radius, CalloutMetrics::radius);
    painter.restore();
    // For a box at (0, 0) the symbol's square starts at (16, 15) and is 17 wide. The frame holds
    // no text; the caller draws that at textOrigin().
    const QRectF iconBox(rect.left() + CalloutMetrics::paddingH,
        rect.top() + CalloutMetrics::paddingV + CalloutMetrics::iconTop, CalloutMetrics::iconSize,
        CalloutMetrics::iconSize);
    paintSymbol(painter, symbols, icon, iconBox, tint, knockout);
}

} // namespace pellum::painting
