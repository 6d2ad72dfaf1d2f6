#include "notes/NoteBodyEdit.h"

#include "notes/NoteTextDiff.h"
#include "platform/Graphemes.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>

namespace pellum {
namespace {

constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';
constexpr char16_t kParagraphSeparator = 0x2029;
constexpr char16_t kFrameStart = 0xFDD0;
constexpr char16_t kFrameEnd = 0xFDD1;

// Characters the document turns into a block separator.
bool breaksBlock(char16_t c)
{
    return c == kLF || c == kCR || c == kParagraphSeparator || c == kFrameStart || c == kFrameEnd;
}

} // namespace

bool isUndoKey(const QKeyEvent *event)
{
    return event->matches(QKeySequence::Undo);
}

bool isRedoKey(const QKeyEvent *event)
{
    return event->matches(QKeySequence::Redo);
}

bool refuseUndoRedoOverride(QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (!isUndoKey(key) && !isRedoKey(key))
        return false;
    // Not taken: the menu's Undo and Redo run the note's history.
    event->ignore();
    return true;
}

bool handleUndoRedoKey(QKeyEvent *event, const std::function<void()> &onUndo, const std::function<void()> &onRedo)
{
    if (!isUndoKey(event) && !isRedoKey(event))
        return false;
    const auto &handler = isUndoKey(event) ? onUndo : onRedo;
    if (handler) {
        handler();
        event->accept();
    } else {
        event->ignore();
    }
    return true;
}

void removeUndoRedoActions(QMenu *menu)
{
    const auto actions = menu->actions();
    for (QAction *a : actions) {
        const QString name = a->objectName();
        if (name == QLatin1String("edit-undo") || name == QLatin1String("edit-redo")) {
            menu->removeAction(a);
            a->deleteLater();
        }
    }
    const auto rest = menu->actions();
    if (!rest.isEmpty() && rest.first()->isSeparator())
        menu->removeAction(rest.first());
}

// The plain-text layout with room between lines. The base class lays a block
// out line under line; every way to a block's lines that the editor takes
// (painting, the caret, hit tests, scrolling, cursor movement) asks for the
// block's rectangle first, so the lines are moved apart there, before
// anyone reads them. Moving them is cheap and gives the same places each
// time. The document's first line keeps its place under the top margin.
class NoteBodyEdit::SpacedLayout final : public QPlainTextDocumentLayout {
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

    qreal spacing = 0;

    QRectF blockBoundingRect(const QTextBlock &block) const override
    {
        const QRectF plain = QPlainTextDocumentLayout::blockBoundingRect(block);
        if (spacing <= 0 || !block.isValid() || !spaceLines(block))
            return plain;
        return QPlainTextDocumentLayout::blockBoundingRect(block);
    }

private:
    // Whether a line moved.
    bool spaceLines(const QTextBlock &block) const
    {
        QTextLayout *layout = block.layout();
        bool moved = false;
        qreal y = block.previous().isValid() ? spacing : 0;
        for (int i = 0; i < layout->lineCount(); ++i) {
            QTextLine line = layout->lineAt(i);
            if (i > 0)
                y += spacing;
            if (line.position().y() != y) {
                line.setPosition(QPointF(line.position().x(), y));
                moved = true;
            }
            // As the base class steps from one line to the next.
            y += line.height();
            if (line.leading() < 0)
                y += qCeil(line.leading());
        }
        return moved;
    }
};

NoteBodyEdit::NoteBodyEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
    auto *doc = new QTextDocument(this);
    layout_ = new SpacedLayout(doc);
    layout_->setPaintDevice(viewport());
    doc->setDocumentLayout(layout_);
    setDocument(doc);
    setUndoRedoEnabled(false);
    // No part of the note's text is indented by Tab: it moves the focus on,
    // as in every other field.
    setTabChangesFocus(true);
    connect(document(), &QTextDocument::contentsChange, this, &NoteBodyEdit::documentChanged);
}

QString NoteBodyEdit::documentForm(QStringView raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char16_t c = raw[i].unicode();
        if (c == kCR && i + 1 < raw.size() && raw[i + 1].unicode() == kLF) {
            out.append(QLatin1Char('\n'));
            ++i;
        } else if (breaksBlock(c)) {
            out.append(QLatin1Char('\n'));
        } else {
            out.append(raw[i]);
        }
    }
    return out;
}

void NoteBodyEdit::updatePairs(qsizetype from, qsizetype removed, qsizetype added)
{
    // A pair whose CR sits at c touches the change when its LF at c + 1 is
    // at or after `from` and its CR before the change's end.
    const auto first = std::lower_bound(pairs_.begin(), pairs_.end(), from - 1);
    const auto last = std::lower_bound(first, pairs_.end(), from + removed);
    const qsizetype shift = added - removed;
    for (auto it = last; it != pairs_.end(); ++it)
        *it += shift;
    std::vector<qsizetype> found;
    const auto *u = raw_.utf16();
    const qsizetype n = raw_.size();
    for (qsizetype i = std::max<qsizetype>(0, from - 1); i < from + added && i + 1 < n; ++i)
        if (u[i] == kCR && u[i + 1] == kLF)
            found.push_back(i++);
    const auto at = pairs_.erase(first, last);
    pairs_.insert(at, found.begin(), found.end());
}

qsizetype NoteBodyEdit::documentPosition(qsizetype raw) const
{
    // Pairs wholly before the offset, and one that the offset would split.
    const auto before = std::upper_bound(pairs_.begin(), pairs_.end(), raw - 2) - pairs_.begin();
    const bool inside = static_cast<std::size_t>(before) < pairs_.size() && pairs_[before] == raw - 1;
    return (inside ? raw - 1 : raw) - before;
}

qsizetype NoteBodyEdit::rawOffset(qsizetype position) const
{
    // Pair i sits at document position pairs_[i] - i; every pair before the
    // position adds one raw unit.
    qsizetype lo = 0;
    qsizetype hi = static_cast<qsizetype>(pairs_.size());
    while (lo < hi) {
        const qsizetype mid = (lo + hi) / 2;
        if (pairs_[mid] - mid < position)
            lo = mid + 1;
        else
            hi = mid;
    }
    return position + lo;
}

void NoteBodyEdit::rebuildDocument()
{
    const qsizetype caret = caretOffset();
    const int scroll = verticalScrollBar()->value();
    applying_ = true;
    document()->setPlainText(documentForm(raw_));
    applying_ = false;
    placeCaret(caret);
    verticalScrollBar()->setValue(scroll);
}

void NoteBodyEdit::setRawText(const QString &text)
{
    if (text.size() == raw_.size() && (text.constData() == raw_.constData() || text == raw_))
        return;
    const TextWindow w = diffWindow(raw_, text);
    qsizetype start = w.prefix;
    qsizetype oldEnd = raw_.size() - w.suffix;
    qsizetype newEnd = text.size() - w.suffix;
    // Never split a surrogate pair, and keep a CR and the LF after it on the
    // same side of the replacement.
    if (start > 0 && QChar::isHighSurrogate(raw_.at(start - 1).unicode()))
        --start;
    if (start > 0 && raw_.at(start - 1) == QLatin1Char('\r'))
        --start;
    if (oldEnd < raw_.size()
        && (raw_.at(oldEnd) == QLatin1Char('\n') || QChar::isLowSurrogate(raw_.at(oldEnd).unicode()))) {
        ++oldEnd;
        ++newEnd;
    }
    const qsizetype from = documentPosition(start);
    const qsizetype to = documentPosition(oldEnd);
    const QString middle = documentForm(QStringView(text).sliced(start, newEnd - start));
    raw_ = text;
    updatePairs(start, oldEnd - start, newEnd - start);
    applying_ = true;
    QTextCursor cursor(document());
    cursor.setPosition(static_cast<int>(from));
    cursor.setPosition(static_cast<int>(to), QTextCursor::KeepAnchor);
    cursor.insertText(middle);
    applying_ = false;
    if (document()->characterCount() - 1 != raw_.size() - static_cast<qsizetype>(pairs_.size()))
        rebuildDocument();
}

void NoteBodyEdit::documentChanged(int position, int removed, int added)
{
    if (applying_)
        return;
    const qsizetype oldLength = raw_.size() - static_cast<qsizetype>(pairs_.size());
    const qsizetype newLength = document()->characterCount() - 1;
    qsizetype pos = std::clamp<qsizetype>(position, 0, oldLength);
    qsizetype rem = std::min<qsizetype>(removed, oldLength - pos);
    qsizetype add = rem + (newLength - oldLength);
    if (add < 0 || pos + add > newLength || rem < 0) {
        // A report that does not add up: compare the whole text.
        pos = 0;
        rem = oldLength;
        add = newLength;
    }
    (void)added;
    const qsizetype rawStart = rawOffset(pos);
    const qsizetype rawEnd = rawOffset(pos + rem);
    const QString oldSegment = documentForm(QStringView(raw_).sliced(rawStart, rawEnd - rawStart));
    QTextCursor cursor(document());
    cursor.setPosition(static_cast<int>(pos));
    cursor.setPosition(static_cast<int>(pos + add), QTextCursor::KeepAnchor);
    QString newSegment = cursor.selectedText();
    for (QChar &c : newSegment)
        if (breaksBlock(c.unicode()))
            c = QLatin1Char('\n');
    const TextWindow w = diffWindow(oldSegment, newSegment);
    const qsizetype from = rawOffset(pos + w.prefix);
    const qsizetype to = rawOffset(pos + rem - w.suffix);
    const QString middle = newSegment.sliced(w.prefix, newSegment.size() - w.prefix - w.suffix);
    if (middle.isEmpty() && from == to)
        return;
    // A new line right after a lone CR (or a deletion that brings a lone CR
    // and an LF together) makes one CR LF of two breaks: the document must
    // show it as one.
    const QChar next = !middle.isEmpty() ? middle.front() : (to < raw_.size() ? raw_.at(to) : QChar());
    const bool joins = from > 0 && raw_.at(from - 1) == QLatin1Char('\r') && next == QLatin1Char('\n');
    raw_.replace(from, to - from, middle);
    updatePairs(from, to - from, middle.size());
    if (joins)
        rebuildDocument();
    Q_EMIT rawTextEdited(raw_);
}

void NoteBodyEdit::setLineSpacing(qreal spacing)
{
    spacing = std::max<qreal>(0, spacing);
    if (spacing == lineSpacing_)
        return;
    lineSpacing_ = spacing;
    layout_->spacing = spacing;
    // Every block is laid out again, with the new room.
    document()->markContentsDirty(0, document()->characterCount());
}

QPointF NoteBodyEdit::ontoLine(QPointF point) const
{
    if (lineSpacing_ <= 0)
        return point;
    const QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        if (!block.isVisible())
            continue;
        const QRectF box = blockBoundingGeometry(block).translated(offset);
        if (box.top() > point.y())
            break;
        if (box.bottom() <= point.y())
            continue;
        const QTextLayout *layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QRectF line = layout->lineAt(i).naturalTextRect().translated(box.topLeft());
            if (point.y() < line.top())
                return QPointF(point.x(), line.top());
            if (point.y() < line.bottom())
                break;
        }
        break;
    }
    return point;
}

void NoteBodyEdit::onLine(QMouseEvent *event, const std::function<void(QMouseEvent *)> &handler)
{
    const QPointF at = ontoLine(event->position());
    if (at == event->position()) {
        handler(event);
        return;
    }
    const QPointF shift = at - event->position();
    QMouseEvent moved(event->type(), at, event->scenePosition() + shift, event->globalPosition() + shift,
        event->button(), event->buttons(), event->modifiers(), event->pointingDevice());
    moved.setTimestamp(event->timestamp());
    handler(&moved);
    event->setAccepted(moved.isAccepted());
}

void NoteBodyEdit::mousePressEvent(QMouseEvent *event)
{
    onLine(event, [this](QMouseEvent *e) { QPlainTextEdit::mousePressEvent(e); });
}

void NoteBodyEdit::mouseMoveEvent(QMouseEvent *event)
{
    onLine(event, [this](QMouseEvent *e) { QPlainTextEdit::mouseMoveEvent(e); });
}

void NoteBodyEdit::mouseReleaseEvent(QMouseEvent *event)
{
    onLine(event, [this](QMouseEvent *e) { QPlainTextEdit::mouseReleaseEvent(e); });
}

void NoteBodyEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    onLine(event, [this](QMouseEvent *e) { QPlainTextEdit::mouseDoubleClickEvent(e); });
}

qsizetype NoteBodyEdit::snappedOffset(const QString &text, qsizetype offset)
{
    return platform::graphemeStart(text, offset);
}

void NoteBodyEdit::placeCaret(qsizetype offset)
{
    QTextCursor cursor = textCursor();
    cursor.setPosition(static_cast<int>(documentPosition(snappedOffset(raw_, offset))));
    setTextCursor(cursor);
}

qsizetype NoteBodyEdit::caretOffset() const
{
    return rawOffset(textCursor().position());
}

bool NoteBodyEdit::event(QEvent *event)
{
    return refuseUndoRedoOverride(event) || QPlainTextEdit::event(event);
}

void NoteBodyEdit::keyPressEvent(QKeyEvent *event)
{
    if (!handleUndoRedoKey(event, onUndo, onRedo))
        QPlainTextEdit::keyPressEvent(event);
}

void NoteBodyEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu(event->pos());
    removeUndoRedoActions(menu);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace pellum
