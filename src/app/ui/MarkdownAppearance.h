#pragma once

// The colours and fonts the Markdown views draw with, for one appearance.
// The application theme hands the views one of these (light or dark); the
// views apply it at draw time, so a theme switch never shows stale colours.

#include <QColor>
#include <QFont>
#include <QString>

class QPainter;
class QRectF;

namespace pellum {

// Draws the interface symbol with the given name scaled into a square box in
// one colour; the application hands its symbol table in this way, since the
// Markdown views know no symbols of their own.
using SymbolPainter = void (*)(QPainter &painter, const QString &name, const QRectF &box, const QColor &color);

struct MarkdownPalette {
    QColor textStrong; // headings
    QColor textBody; // paragraphs, list and task text, code
    QColor textMuted; // bullets, numbers, open checkboxes
    QColor textFaint; // done tasks
    QColor accent; // done checkboxes, quote symbol, links
    QColor accentSoft; // selected text
    QColor hairline; // dividers
    QColor codeBackground; // code blocks
    QColor noticeText; // the text of a notice box
    QColor accentWash; // the background of a notice box
    QColor pageBackground; // behind the body

    static MarkdownPalette light();
    static MarkdownPalette dark();

    bool operator==(const MarkdownPalette &) const = default;
};

struct MarkdownAppearance {
    MarkdownPalette palette = MarkdownPalette::light();
    QString textFamily = QStringLiteral("Inter");
    QString monoFamily = QStringLiteral("JetBrains Mono");
    // The notice box's symbol and the task boxes; none draws the task boxes
    // with plain shapes and leaves other symbols out.
    SymbolPainter symbols = nullptr;

    static MarkdownAppearance light();
    static MarkdownAppearance dark();

    // The text font at a size given in layout points (logical pixels at the
    // reference density of 96 dots per inch).
    QFont font(qreal size, QFont::Weight weight = QFont::Normal) const;
    QFont monoFont(qreal size) const;

    bool operator==(const MarkdownAppearance &) const = default;
};

} // namespace pellum
