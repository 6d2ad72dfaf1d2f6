/*
 * Keeps a title on one logical line while letting it wrap, and sizes the field to its wrapped
 * text. Edits, layout changes, resizes and font or style changes lead to `fitHeight`, which
 * applies the height measured by `contentHeight`. Return is reported as a signal, and pasted text
 * is flattened and cut before it is inserted.
 */
#include "notes/NoteTitleField.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QtMath>

#include <algorithm>

namespace pellum {
namespace {

// A title is one line of text: every kind of line break becomes a space.
QString flattened(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // The CR of a CRLF pair is dropped and its LF becomes the space, so "a\r\nb" turns into "a
        // b" with one space.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            continue;
        const bool lineBreak = c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x0B || c == 0x0C
            || c == 0x85;
        out.append(lineBreak ? QChar(u' ') : text.at(i));
    }
    return out;
}

} // namespace

NoteTitleField::NoteTitleField(QWidget *parent)
    : NoteBodyEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setPlaceholderText(QStringLiteral("Başlık"));
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
        &NoteTitleField::fitHeight);
    connect(document(), &QTextDocument::contentsChanged, this, &NoteTitleField::fitHeight);
    fitHeight();
}

int NoteTitleField::contentHeight() const
{
    // A plain-text layout reports its document height in lines, not pixels, so the pixel heights
    // of the blocks are added up instead.
    qreal lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += blockBoundingRect(block).height();
    // An empty title still shows one line (the placeholder's).
    lines = std::max<qreal>(lines, QFontMetricsF(font()).lineSpacing());
    const QMargins margins = contentsMargins();
    return qCeil(lines + 2 * document()->documentMargin()) + margins.top() + margins.bottom() + 2 * frameWidth();
}

void NoteTitleField::fitHeight()
{
    const int h = contentHeight();
    // Setting the height causes a resize, which calls this method again; the test ends that round
    // once the height has settled.
    if (h != minimumHeight() || h != maximumHeight())
        setFixedHeight(h);
    // Everything is shown: the text never scrolls inside the field.
    if (verticalScrollBar()->value() != 0)
        verticalScrollBar()->setValue(0);
}

void NoteTitleField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        Q_EMIT returnPressed();
        return;
    }
    NoteBodyEdit::keyPressEvent(event);
}

void NoteTitleField::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText())
        return;
    QString text = flattened(source->text());
    // A negative maximum means no limit. With a maximum of 10 and a title of 9 units, 4 of them
    // selected, 5 are kept and 5 more fit, so a paste of 8 is cut to 5.
    if (maxLength_ >= 0) {
        // What the selection gives up makes room too.
        const qsizetype kept = rawText().size() - textCursor().selectedText().size();
        qsizetype room = std::max<qsizetype>(0, maxLength_ - kept);
        if (text.size() > room) {
            // A cut between the halves of a surrogate pair would leave a broken character, so the
            // whole pair is left out.
            if (room > 0 && text.at(room - 1).isHighSurrogate())
                --room;
            text.truncate(room);
        }
    }
    insertPlainText(text);
}

void NoteTitleField::resizeEvent(QResizeEvent *event)
{
    NoteBodyEdit::resizeEvent(event);
    fitHeight();
}

void NoteTitleField::changeEvent(QEvent *event)
{
    NoteBodyEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitHeight();
}

} // namespace pellum
