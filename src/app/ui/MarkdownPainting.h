#pragma once

// Drawing shared by the note body view and the notice box: inline text laid
// out with QTextLayout, symbols through the painter the application hands in,
// and the notice box.

#include "app/ui/MarkdownAppearance.h"
#include "markdown/InlineText.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QTextLayout>

#include <memory>

class QPainter;

namespace pellum::painting {

struct TextStyle {
    QFont font;
    QFont mono; // code spans
    QColor color;
    QColor link; // links that stayed clickable
    qreal lineSpacing = 0; // extra space between lines
    qreal letterSpacing = 0;
    bool strikeOut = false;
    bool wrapAnywhere = true;
};

// A laid-out piece of inline text; positions are relative to its top left.
class TextBox {
public:
    TextBox(const InlineText &text, const TextStyle &style, qreal width);

    qreal height() const { return m_height; }
    qreal firstBaseline() const;
    const InlineText &text() const { return m_text; }

    // selection: a range in code units of text(), drawn with background.
    void draw(QPainter &painter, QPointF origin, qsizetype selStart = 0, qsizetype selEnd = 0,
        const QColor &selection = QColor()) const;

    // The code-unit offset nearest to a point, and the link under it (empty
    // when the point is on no linked text).
    qsizetype offsetAt(QPointF local) const;
    QString linkAt(QPointF local) const;

private:
    InlineText m_text;
    std::unique_ptr<QTextLayout> m_layout;
    qreal m_height = 0;
};

// Paints the symbol with the given name into box (a square of the symbol's
// point size) through the symbol painter handed in. Without one only the task
// boxes are drawn, as plain shapes ("square", "square-check-filled", with
// knockout as the colour cut out of the filled box); other names draw nothing.
void paintSymbol(QPainter &painter, SymbolPainter symbols, const QString &name, const QRectF &box,
    const QColor &color, const QColor &knockout);

// The notice box's geometry.
struct CalloutMetrics {
    static constexpr qreal paddingH = 16;
    static constexpr qreal paddingV = 14;
    static constexpr qreal radius = 12;
    static constexpr qreal iconSize = 17;
    static constexpr qreal iconTop = 1;
    static constexpr qreal gap = 12;
    static constexpr qreal textSize = 15;
    static constexpr qreal lineSpacing = 4;

    static qreal textWidth(qreal width) { return std::max<qreal>(1, width - 2 * paddingH - iconSize - gap); }
    static QPointF textOrigin() { return { paddingH + iconSize + gap, paddingV }; }
    static qreal height(qreal textHeight) { return 2 * paddingV + std::max(textHeight, iconTop + iconSize); }
};

void paintCalloutFrame(QPainter &painter, const QRectF &rect, const QString &icon, const QColor &tint,
    const QColor &wash, const QColor &knockout, SymbolPainter symbols);

} // namespace pellum::painting
