/*
 * Draws a Markdown note as a read-only scrolling view that lays out rows on demand instead of all
 * at once. The text is parsed into blocks, long paragraphs and code blocks are cut into pieces,
 * and a piece has an estimated height until its layout gives the exact one. The layout pass holds
 * an anchor piece in place while estimates turn exact, then sets the scroll range and places the
 * task buttons. Painting, hit tests, selection and the accessibility classes share the same piece
 * tops and scroll position, so a changed height must mark the tops dirty before they are read
 * again.
 */
#include "notes/MarkdownBodyView.h"

#include "app/ui/MarkdownPainting.h"
#include "markdown/LinkOpening.h"
#include "markdown/TextCharacters.h"
#include "platform/SecretText.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QThread>

#include <cmath>

namespace pellum {

using painting::CalloutMetrics;
using painting::TextBox;
using painting::TextStyle;

namespace {

// Sizes in layout points.
constexpr qreal kParagraphSize = 16.5;
constexpr qreal kListSize = 16;
constexpr qreal kHeadingTop = 8;
constexpr qreal kLetterSpacingHeading = -0.2;
// The indents, gaps and paddings below are used twice: textWidthFor narrows the text by them and
// buildLayout places the text with them. Both must change together, or text runs past the right
// edge.
constexpr qreal kBulletIndent = 6;
constexpr qreal kBulletGap = 10;
constexpr qreal kNumberIndent = 4;
constexpr qreal kNumberGap = 8;
constexpr qreal kCheckboxSize = 19;
constexpr qreal kCheckboxTop = 1;
constexpr qreal kCheckboxGap = 12;
constexpr qreal kCodeSize = 14;
constexpr qreal kCodePadding = 12;
constexpr qreal kCodeRadius = 10;
constexpr qreal kDividerSpace = 6;
// Paragraphs and code blocks longer than this many lines are drawn as several
// rows, so that one huge block does not have to be laid out at once.
constexpr int kLinesPerPiece = 40;
// Checked at the end of a layout pass, so painting can go above it for a while.
constexpr std::size_t kMaxLayouts = 256;

// Levels other than 1 and 2 share the last size, and the compact form changes level 2 alone.
qreal headingSize(qint64 level, bool compact)
{
    if (level == 1)
        return 24;
    if (level == 2)
        return compact ? 19 : 20;
    return 17.5;
}

// The marker of a numbered item, digits in cells of equal width.
qreal markerWidth(const QString &marker, const QFont &font)
{
    const QFontMetricsF fm(font);
    // The widest of the ten digits sets the cell, so "1." and "8." take the same room in a
    // proportional font.
    qreal digit = 0;
    for (char16_t d = u'0'; d <= u'9'; ++d)
        digit = std::max(digit, fm.horizontalAdvance(QChar(d)));
    qreal width = 0;
    text::forEachCharacter(marker, [&](qsizetype a, qsizetype b) {
        const QStringView ch = QStringView(marker).sliced(a, b - a);
        // The cell was measured from 0 to 9, and isDigit also accepts the digits of other scripts,
        // so those count with their own width. With a cell of 9 and a dot of 4, "12." is 9 + 9 + 4
        // = 22 wide.
        width += ch.size() == 1 && ch[0].isDigit() && ch[0].unicode() < 0x80 ? digit
                                                                             : fm.horizontalAdvance(ch.toString());
        return true;
    });
    return width;
}

// Has to advance exactly as markerWidth measures: buildLayout takes the marker's left edge from
// that width, and a difference here would break the right alignment.
void drawMarker(QPainter &painter, const QString &marker, const QFont &font, QPointF baseline)
{
    const QFontMetricsF fm(font);
    qreal digit = 0;
    for (char16_t d = u'0'; d <= u'9'; ++d)
        digit = std::max(digit, fm.horizontalAdvance(QChar(d)));
    painter.setFont(font);
    qreal x = baseline.x();
    text::forEachCharacter(marker, [&](qsizetype a, qsizetype b) {
        const QString ch = marker.mid(a, b - a);
        const qreal advance = fm.horizontalAdvance(ch);
        if (ch.size() == 1 && ch[0].isDigit() && ch[0].unicode() < 0x80) {
            // Centres the digit in its cell: a digit 5 wide in a cell of 9 starts 2 to the right.
            painter.drawText(QPointF(x + (digit - advance) / 2, baseline.y()), ch);
            x += digit;
        } else {
            painter.drawText(QPointF(x, baseline.y()), ch);
            x += advance;
        }
        return true;
    });
}

// The code-unit range of source lines [first, first + count) of a text.
std::pair<qsizetype, qsizetype> lineRange(const QString &text, int first, int count)
{
    // With "a\nb\nc", first 1 and count 1, skipping one line puts start at 2, the next newline is
    // at 3, and the result is { 2, 3 }, the "b" alone.
    qsizetype start = 0;
    for (int i = 0; i < first; ++i) {
        const qsizetype nl = text.indexOf(u'\n', start);
        // A text with fewer lines than are skipped gives an empty range at its end.
        if (nl < 0)
            return { text.size(), text.size() };
        start = nl + 1;
    }
    qsizetype end = start;
    for (int i = 0; i < count; ++i) {
        const qsizetype nl = text.indexOf(u'\n', end);
        if (nl < 0)
            return { start, text.size() };
        // Newlines between the lines stay in the range and the one after the last line stays out,
        // so a piece does not end in an empty line.
        end = i + 1 < count ? nl + 1 : nl;
    }
    return { start, end };
}

} // namespace

// The button over a task row. The view paints the row; the button takes the
// clicks and the keyboard focus and speaks for the row to assistive tools.
class MarkdownTaskButton : public QAbstractButton {
    Q_OBJECT
public:
    // A child of the viewport, so its geometry is in the same coordinates as the painted rows.
    explicit MarkdownTaskButton(MarkdownBodyView *view)
        : QAbstractButton(view->viewport())
        , m_view(view)
    {
        // Tab reaches the button, while a click does not give it the focus.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        // The line is read when the click comes, not when the button is made, because
        // placeTaskButtons binds the same button to other rows later on.
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (m_view)
                m_view->toggle(m_line);
        });
    }

    // Called on each placement, since buttons are reused from row to row. The label doubles as the
    // accessible name.
    void setTask(qint64 line, bool done, const QString &label)
    {
        m_line = line;
        m_done = done;
        setText(label);
        setAccessibleName(label);
    }
    qint64 line() const { return m_line; }
    bool done() const { return m_done; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The row itself is painted by the view underneath; the button adds no more than a focus
        // ring.
        if (!hasFocus() || !m_view)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_view->appearance().palette.accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen's width of 1.5, so that the whole stroke falls inside the widget
        // and is not cut at its edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    }

private:
    QPointer<MarkdownBodyView> m_view;
    qint64 m_line = 0;
    bool m_done = false;
};

namespace {

// Asks the button for its label and state on each call, so a button that was bound to another row
// speaks for the row it covers now.
class TaskButtonAccessible : public QAccessibleWidget {
public:
    explicit TaskButtonAccessible(MarkdownTaskButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    { }

    QString text(QAccessible::Text t) const override
    {
        auto *button = static_cast<MarkdownTaskButton *>(widget());
        if (t == QAccessible::Name)
            return button->text();
        if (t == QAccessible::Value)
            return button->done() ? QStringLiteral("Tamamlandı") : QStringLiteral("Açık");
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = static_cast<MarkdownTaskButton *>(widget())->done();
        return s;
    }

    // Replaces the inherited list, so pressing is the one action offered.
    QStringList actionNames() const override { return { pressAction() }; }

    void doAction(const QString &action) override
    {
        // Goes through click() and so takes the same path to the toggle handler as the mouse and
        // the keyboard.
        if (action == pressAction())
            static_cast<MarkdownTaskButton *>(widget())->click();
    }
};

} // namespace

// What it takes to draw one piece and to hit-test it. Points and rectangles are relative to the
// piece's top left corner, so a layout stays good while the view scrolls.
struct MarkdownBodyView::PieceLayout {
    std::unique_ptr<TextBox> box; // absent for dividers
    QPointF textOrigin;
    qreal height = 0;
    // Zero unless the block was split. Selection offsets count from the block's start, so this is
    // added to or taken from an offset inside the box.
    qsizetype textStart = 0; // where the piece's text begins in the block's text
    QFont font;
    QFont markerFont;
    QPointF markerBaseline;
    QRectF symbol;
    quint64 used = 0;
};

// The body speaks to assistive tools as a read-only document whose text is
// the plain text of its blocks. It keeps none of that text: every answer is
// read from the view when asked, so nothing of a note outlives its view.
class MarkdownBodyAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit MarkdownBodyAccessible(MarkdownBodyView *view)
        : QAccessibleWidget(view, QAccessible::Document)
    { }

    // The toolkit finds the text methods through this call alone. The cast matters: with two base
    // classes, the text interface does not sit at the same address as the object.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? QStringLiteral("Not metni") : name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    // Selection: the view's own, one block at most; tools read it only.
    void selection(int index, int *startOffset, int *endOffset) const override
    {
        // Index 0 is the one selection there can be. Other indexes and an empty selection both
        // come out as 0, 0.
        const auto [start, end] = index == 0 ? view()->plainSelection() : std::pair<qsizetype, qsizetype> { 0, 0 };
        *startOffset = start == end ? 0 : static_cast<int>(start);
        *endOffset = start == end ? 0 : static_cast<int>(end);
    }
    int selectionCount() const override
    {
        const auto [start, end] = view()->plainSelection();
        return start == end ? 0 : 1;
    }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }

    // The later end of the selection whichever way it was dragged, because plainSelection puts its
    // ends in order; 0 without a selection.
    int cursorPosition() const override { return static_cast<int>(view()->plainSelection().second); }
    void setCursorPosition(int) override { }

    QString text(int startOffset, int endOffset) const override
    {
        // A negative end stands for the end of the text.
        return view()->plainText(startOffset, endOffset < 0 ? view()->plainLength() : endOffset);
    }
    int characterCount() const override { return static_cast<int>(view()->plainLength()); }

    // Characters, words, sentences and lines never cross a block's line
    // break: the blocks around the offset are all these need, and a long
    // body is not read whole for them.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return inWindow(offset, type, start, end, &QAccessibleTextInterface::textBeforeOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return inWindow(offset, type, start, end, &QAccessibleTextInterface::textAfterOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return inWindow(offset, type, start, end, &QAccessibleTextInterface::textAtOffset);
    }

    QRect characterRect(int offset) const override
    {
        // This is the rectangle of the whole row that holds the character, and it is empty when
        // that row has no layout.
        const QRectF rect = view()->plainCharacterRect(offset);
        if (rect.isEmpty())
            return QRect();
        return QRect(view()->viewport()->mapToGlobal(rect.topLeft().toPoint()), rect.size().toSize());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return static_cast<int>(view()->plainOffsetAt(view()->viewport()->mapFromGlobal(point)));
    }

    void scrollToSubstring(int, int) override { }
    // Reports the whole text as a single run without attributes.
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

private:
    // A stretch of the plain text that answers boundary questions with the
    // toolkit's own rules.
    class Window : public QAccessibleTextInterface {
    public:
        // Lives for one question and holds just the stretch of the note that the question needs.
        explicit Window(QString text)
            : m_text(std::move(text))
        { }
        ~Window() override { platform::wipeText(m_text); }
        Window(const Window &) = delete;
        Window &operator=(const Window &) = delete;

        // The inherited boundary methods read text() and characterCount(), so the other members
        // can be stubs.
        void selection(int, int *s, int *e) const override { *s = *e = 0; }
        int selectionCount() const override { return 0; }
        void addSelection(int, int) override { }
        void removeSelection(int) override { }
        void setSelection(int, int, int) override { }
        int cursorPosition() const override { return 0; }
        void setCursorPosition(int) override { }
        QString text(int start, int end) const override { return m_text.mid(start, end - start); }
        int characterCount() const override { return static_cast<int>(m_text.size()); }
        QRect characterRect(int) const override { return QRect(); }
        int offsetAtPoint(const QPoint &) const override { return -1; }
        void scrollToSubstring(int, int) override { }
        QString attributes(int, int *s, int *e) const override
        {
            *s = *e = 0;
            return QString();
        }

    private:
        QString m_text;
    };

    using Boundary = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int *, int *) const;

    // Copies the blocks around the offset into a Window, lets the toolkit's own method answer
    // there, and shifts the answer back to offsets in the whole text.
    QString inWindow(int offset, QAccessible::TextBoundaryType type, int *start, int *end, Boundary ask) const
    {
        MarkdownBodyView *v = view();
        const qsizetype length = v->plainLength();
        if (offset == -1)
            offset = static_cast<int>(length);
        *start = *end = -1;
        // An offset equal to the length is the place after the last character and is accepted.
        // Beyond it the answer is empty, with both ends at -1.
        if (offset < 0 || offset > length)
            return QString();
        qsizetype from = 0;
        qsizetype to = length;
        // A question without a boundary asks for the whole text, so the window is not narrowed.
        if (type != QAccessible::NoBoundary) {
            const qsizetype block = v->plainBlockAt(offset);
            // One block to either side is included because the text before or after the offset may
            // lie in the neighbour. For block 5 the window runs from the start of block 4 to the
            // start of block 7.
            from = v->plainBlockStart(std::max<qsizetype>(0, block - 1));
            // Near the end plainBlockStart gives its closing entry, which is one past the length;
            // the minimum takes that one off.
            to = std::min(length, v->plainBlockStart(block + 2));
        }
        const Window window(v->plainText(from, to));
        // The call is virtual and Window leaves these methods to the base class. Made on this
        // object it would come straight back here and recurse.
        const QString found = (window.*ask)(static_cast<int>(offset - from), type, start, end);
        // A -1 means nothing was found and must stay -1. A real offset is shifted: 4 in a window
        // that starts at 120 becomes 124.
        if (*start >= 0)
            *start += static_cast<int>(from);
        if (*end >= 0)
            *end += static_cast<int>(from);
        return found;
    }

    MarkdownBodyView *view() const { return static_cast<MarkdownBodyView *>(widget()); }
};

namespace {

// The toolkit passes class names, so the strings must match the meta-object names, namespace
// included. The casts rest on that match, and a null result leaves other classes to other
// factories.
QAccessibleInterface *bodyAccessibleFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1StringView("pellum::MarkdownTaskButton"))
        return new TaskButtonAccessible(static_cast<MarkdownTaskButton *>(object));
    if (className == QLatin1StringView("pellum::MarkdownBodyView"))
        return new MarkdownBodyAccessible(static_cast<MarkdownBodyView *>(object));
    return nullptr;
}

} // namespace

MarkdownBodyView::MarkdownBodyView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    // A static initialiser runs once per process, so further views do not install the factory
    // again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(bodyAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::ClickFocus);
    // Move events are needed without a button held too, for mouseMoveEvent to set the pointer's
    // shape.
    viewport()->setMouseTracking(true);
    // paintEvent fills the background itself.
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_opener = [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

// Defined here, where PieceLayout is a complete type, because the layouts are held by unique_ptr,
// which needs that to delete them.
MarkdownBodyView::~MarkdownBodyView() = default;

void MarkdownBodyView::assertMainThread() const
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
}

void MarkdownBodyView::setText(const QString &text)
{
    assertMainThread();
    // An empty first text equals the initial one, so the check on the pieces lets it through to a
    // layout pass.
    if (m_text == text && !m_pieces.empty())
        return;
    m_text = text;
    // Taken before the new blocks replace them: rebuildPieces compares the two lists to see which
    // heights still hold.
    const QList<MDBlock> previous = m_blocks;
    m_blocks = m_cache.blocks(m_text);
    // numberRoom tells a stale cache by its size alone, so a new text with as many blocks as the
    // old one would keep the old rooms.
    m_numberRooms.clear();
    // A selection is a block index with offsets into that block's shown text, and neither means
    // anything in the new text.
    m_selBlock = -1;
    m_selecting = false;
    m_pressedLink.clear();
    // ensurePlainStarts also checks just the size, so without this clear an edit inside one block
    // would leave the offsets after it wrong.
    m_plainStarts.clear();
    rebuildPieces(previous);
    layoutPass();
}

void MarkdownBodyView::setCompact(bool compact)
{
    assertMainThread();
    if (compact == m_compact)
        return;
    m_compact = compact;
    // Sizes, line spacing and padding differ between the two forms, so no known height holds any
    // longer.
    invalidateHeights();
    layoutPass();
}

void MarkdownBodyView::setLinks(bool links)
{
    assertMainThread();
    if (links == m_links)
        return;
    m_links = links;
    // A press made under the old setting must not open anything on release.
    m_pressedLink.clear();
    invalidateLayouts(); // link colours; the metrics stay
    layoutPass();
}

void MarkdownBodyView::setOnToggle(ToggleHandler handler)
{
    assertMainThread();
    m_onToggle = std::move(handler);
}

void MarkdownBodyView::setAppearance(const MarkdownAppearance &appearance)
{
    assertMainThread();
    if (appearance == m_appearance)
        return;
    // Compared before the new appearance is stored. New fonts change heights, while new colours
    // alone need the layouts built again, as they carry the text colours, and let the heights
    // stand.
    const bool fontsChanged
        = appearance.textFamily != m_appearance.textFamily || appearance.monoFamily != m_appearance.monoFamily;
    m_appearance = appearance;
    if (fontsChanged)
        invalidateHeights();
    else
        invalidateLayouts();
    layoutPass();
    // The focus ring is drawn in the accent colour by the button, so the buttons repaint too.
    for (auto &button : m_taskButtons) {
        if (button)
            button->update();
    }
}

void MarkdownBodyView::setLinkOpener(LinkOpener opener)
{
    assertMainThread();
    m_opener = std::move(opener);
}

const InlineText &MarkdownBodyView::inlineText(const QString &blockText, const MDBlock &block)
{
    assertMainThread();
    return m_cache.inlineText(blockText, block, m_links);
}

// Cuts the blocks into pieces and carries over the exact heights that still hold. Expects m_blocks
// to be the new list already and previous to be the one the old pieces point into.
void MarkdownBodyView::rebuildPieces(const QList<MDBlock> &previous)
{
    // Heights of blocks that did not change (a toggled checkbox elsewhere)
    // stay known, so the view does not shift under the pointer.
    std::vector<qreal> oldExact;
    oldExact.swap(m_exact);
    std::vector<Piece> oldPieces;
    oldPieces.swap(m_pieces);

    for (qsizetype b = 0; b < m_blocks.size(); ++b) {
        const MDBlock &block = m_blocks[b];
        const bool splittable = block.kind == MDBlock::Kind::Paragraph || block.kind == MDBlock::Kind::Code;
        // Counts newlines plus one, so an empty block still has one line.
        const int lines = static_cast<int>(block.text.count(u'\n')) + 1;
        if (!splittable || lines <= kLinesPerPiece) {
            m_pieces.push_back(Piece { b, 0, lines, true, true, block.text.size() });
            continue;
        }
        qsizetype start = 0;
        // A block of 100 lines becomes three pieces, of 40, 40 and 20 lines. The first and last
        // flags later decide which piece gets the padding and the round corners.
        for (int first = 0; first < lines; first += kLinesPerPiece) {
            const int count = std::min(kLinesPerPiece, lines - first);
            qsizetype end = start;
            for (int i = 0; i < count && end >= 0; ++i) {
                // The block's last line has no newline, so the search gives -1 there; that ends
                // the loop, and the block's size becomes the end.
                end = block.text.indexOf(u'\n', end);
                if (end >= 0)
                    ++end;
            }
            if (end < 0)
                end = block.text.size();
            // The last value counts source characters, newlines included. It feeds
            // estimatedHeight, where a rough number is enough.
            m_pieces.push_back(Piece { b, first, count, first == 0, first + count >= lines, end - start });
            start = end;
        }
    }
    // A negative height means not laid out yet.
    m_exact.assign(m_pieces.size(), -1);
    std::size_t op = 0;
    std::size_t np = 0;
    // Old and new pieces are paired by index from the top, as long as both lists split the same
    // way. Editing one word loses that piece's height alone; the first piece that is cut
    // differently ends the matching, and the pieces from there on go back to estimates.
    while (op < oldPieces.size() && np < m_pieces.size()) {
        const Piece &o = oldPieces[op];
        const Piece &n = m_pieces[np];
        if (o.block != n.block || o.firstLine != n.firstLine || o.lineCount != n.lineCount)
            break;
        MDBlock before = previous.value(o.block);
        MDBlock now = m_blocks[n.block];
        // The source line does not affect the height, so a block that merely moved down a line
        // still counts as the same.
        before.line = now.line = 0;
        // A numbered item's room depends on its neighbours' markers.
        if (before == now && now.kind != MDBlock::Kind::Numbered)
            m_exact[np] = oldExact[op];
        ++op;
        ++np;
    }
    // Layouts are keyed by piece index, and an index may now stand for another piece.
    m_layouts.clear();
    m_topsDirty = true;
    // When the list got shorter, the anchor falls back to the top of the last piece, so that
    // layoutPass does not index past the end.
    if (m_anchor >= static_cast<qsizetype>(m_pieces.size())) {
        m_anchor = m_pieces.empty() ? 0 : static_cast<qsizetype>(m_pieces.size()) - 1;
        m_anchorOffset = 0;
    }
}

// For changes that can move line breaks or row sizes: width, fonts, the compact form. It neither
// lays out nor repaints, so a layout pass has to follow.
void MarkdownBodyView::invalidateHeights()
{
    std::fill(m_exact.begin(), m_exact.end(), -1);
    m_metrics.clear();
    m_numberRooms.clear();
    m_layouts.clear();
    m_topsDirty = true;
}

// For changes of colour, where heights stay good. Clearing the heights here would make the rows
// shift for nothing.
void MarkdownBodyView::invalidateLayouts()
{
    m_layouts.clear();
    viewport()->update();
}

bool MarkdownBodyView::isSelectable(const MDBlock &block) const
{
    return block.kind == MDBlock::Kind::Paragraph || block.kind == MDBlock::Kind::Code;
}

// Also asked for the index one past the last piece, where it gives 0; layoutPass relies on that
// when it steps off the last row.
qreal MarkdownBodyView::gapBefore(qsizetype piece) const
{
    if (piece <= 0 || piece >= static_cast<qsizetype>(m_pieces.size()))
        return 0;
    const Piece &p = m_pieces[static_cast<std::size_t>(piece)];
    if (!p.first) {
        const MDBlock &block = m_blocks[p.block];
        // Between two pieces of one paragraph the gap equals the line spacing, 5 or 6, so the cut
        // does not show. Pieces of a code block touch, since they share one background.
        return block.kind == MDBlock::Kind::Paragraph ? (m_compact ? 5 : 6) : 0;
    }
    return m_compact ? 10 : 12;
}

// All items of an unbroken numbered run share the width of the widest marker, so their texts line
// up. With digit cells of 9 and a dot of 4, a run with "9." (13) and "10." (22) gives both items
// 22.
qreal MarkdownBodyView::numberRoom(qsizetype blockIndex) const
{
    if (m_numberRooms.size() != static_cast<std::size_t>(m_blocks.size()))
        m_numberRooms.assign(static_cast<std::size_t>(m_blocks.size()), -1);
    const auto at = static_cast<std::size_t>(blockIndex);
    if (m_numberRooms[at] >= 0)
        return m_numberRooms[at];
    const auto numbered = [this](qsizetype i) {
        return i >= 0 && i < m_blocks.size() && m_blocks[i].kind == MDBlock::Kind::Numbered;
    };
    // The run reaches both ways to the nearest block of another kind, so an item's room depends on
    // its neighbours and not on its own text alone.
    qsizetype first = blockIndex;
    while (numbered(first - 1))
        --first;
    qsizetype last = blockIndex;
    while (numbered(last + 1))
        ++last;
    const QFont font = m_appearance.font(kListSize);
    qreal room = 0;
    for (qsizetype i = first; i <= last; ++i)
        room = std::max(room, markerWidth(m_blocks[i].marker, font));
    // Stored for the whole run, so that its other items need no second walk.
    for (qsizetype i = first; i <= last; ++i)
        m_numberRooms[static_cast<std::size_t>(i)] = room;
    return room;
}

// The width left for text after the kind's indents. At a layout width of 300 a task gets 300 - 19
// - 12 = 269 and a code block 300 - 24 = 276. It stays at 1 or more in narrow views, because
// estimatedHeight divides by it.
qreal MarkdownBodyView::textWidthFor(qsizetype blockIndex) const
{
    const MDBlock &block = m_blocks[blockIndex];
    const qreal w = std::max<qreal>(1, m_layoutWidth);
    switch (block.kind) {
    case MDBlock::Kind::Heading:
    case MDBlock::Kind::Paragraph:
    case MDBlock::Kind::Divider:
        return w;
    case MDBlock::Kind::Bullet: {
        const QFont f = m_appearance.font(kListSize);
        return std::max<qreal>(1, w - kBulletIndent - QFontMetricsF(f).horizontalAdvance(u'\u2022') - kBulletGap);
    }
    case MDBlock::Kind::Numbered:
        return std::max<qreal>(1, w - kNumberIndent - numberRoom(blockIndex) - kNumberGap);
    case MDBlock::Kind::Task:
        return std::max<qreal>(1, w - kCheckboxSize - kCheckboxGap);
    case MDBlock::Kind::Quote:
        return CalloutMetrics::textWidth(w);
    case MDBlock::Kind::Code:
        return std::max<qreal>(1, w - 2 * kCodePadding);
    }
    return w;
}

// Guesses a row's height from its character count, without laying it out. It sets the scroll range
// for rows not reached yet, and layoutFor replaces it with the real height.
qreal MarkdownBodyView::estimatedHeight(qsizetype index) const
{
    const Piece &p = m_pieces[static_cast<std::size_t>(index)];
    const MDBlock &block = m_blocks[p.block];
    if (block.kind == MDBlock::Kind::Divider)
        return 2 * kDividerSpace + 1;
    // Metrics are asked once per kind and level, not for every row: this runs
    // for every row not yet laid out whenever positions are recomputed.
    const int key = static_cast<int>(block.kind) * 8 + static_cast<int>(block.level);
    // The key leaves room for levels 0 to 7 of each kind: kind 2 at level 3 gives 19. A level of 8
    // would share a key with the next kind.
    auto metric = m_metrics.find(key);
    if (metric == m_metrics.end()) {
        QFont font;
        switch (block.kind) {
        case MDBlock::Kind::Heading:
            font = m_appearance.font(headingSize(block.level, m_compact), QFont::DemiBold);
            break;
        case MDBlock::Kind::Paragraph:
            font = m_appearance.font(kParagraphSize);
            break;
        case MDBlock::Kind::Quote:
            font = m_appearance.font(CalloutMetrics::textSize);
            break;
        case MDBlock::Kind::Code:
            font = m_appearance.monoFont(kCodeSize);
            break;
        default:
            font = m_appearance.font(kListSize);
            break;
        }
        const QFontMetricsF fm(font);
        // Numbered items: a typical marker's room.
        const qreal width
            = block.kind == MDBlock::Kind::Numbered ? std::max<qreal>(1, m_layoutWidth - 40) : textWidthFor(p.block);
        // The text width is cached beside the font metrics, so a new view width has to clear this
        // map as well; invalidateHeights does.
        metric
            = m_metrics.emplace(key, Metrics { fm.height(), std::max<qreal>(1, fm.averageCharWidth()), width }).first;
    }
    const Metrics &m = metric->second;
    qreal spacing = 0;
    if (block.kind == MDBlock::Kind::Paragraph)
        spacing = m_compact ? 5 : 6;
    else if (block.kind == MDBlock::Kind::Quote)
        spacing = CalloutMetrics::lineSpacing;
    // 200 characters of width 8 in a text width of 400 wrap to 4 lines. With a line height of 20
    // and a spacing of 6 that makes 4 * 20 + 3 * 6 = 98. The piece's own line count is the lower
    // limit, for texts of many short lines.
    const qreal wrapped = std::ceil(static_cast<qreal>(p.chars) * m.charWidth / m.textWidth);
    const qreal lines = std::max<qreal>(p.lineCount, wrapped);
    const qreal text = lines * m.lineHeight + (lines - 1) * spacing;
    // Adds the same padding as buildLayout. If the two drift apart, the scroll range jumps more as
    // rows come on screen.
    switch (block.kind) {
    case MDBlock::Kind::Heading:
        return kHeadingTop + text;
    case MDBlock::Kind::Task:
        return 2 * (m_compact ? 4 : 2) + std::max(text, kCheckboxTop + kCheckboxSize);
    case MDBlock::Kind::Quote:
        return CalloutMetrics::height(text);
    case MDBlock::Kind::Code:
        return (p.first ? kCodePadding : 0) + text + (p.last ? kCodePadding : 0);
    default:
        return text;
    }
}

qreal MarkdownBodyView::pieceHeight(qsizetype piece) const
{
    const qreal exact = m_exact[static_cast<std::size_t>(piece)];
    return exact >= 0 ? exact : estimatedHeight(piece);
}

// Works out all tops in one walk, and only when a height has changed since the last one. Heights
// of 20 and 30 with a gap of 12 give tops 0 and 32 and a content height of 62.
void MarkdownBodyView::ensureTops() const
{
    if (!m_topsDirty)
        return;
    m_tops.resize(m_pieces.size());
    qreal y = 0;
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        y += gapBefore(static_cast<qsizetype>(i));
        m_tops[i] = y;
        y += pieceHeight(static_cast<qsizetype>(i));
    }
    m_topsDirty = false;
}

qreal MarkdownBodyView::contentHeight() const
{
    if (m_pieces.empty())
        return 0;
    ensureTops();
    return m_tops.back() + pieceHeight(static_cast<qsizetype>(m_pieces.size()) - 1);
}

// A place in the gap below a piece belongs to that piece, one above the first gives 0 and one past
// the end gives the last, so callers that need a true hit must check the height themselves. With
// tops 0, 32 and 74, y = 31 gives 0 and y = 32 gives 1. The answer is -1 when there are no pieces.
qsizetype MarkdownBodyView::pieceAt(qreal y) const
{
    if (m_pieces.empty())
        return -1;
    ensureTops();
    // The last piece whose top is at or above y.
    auto it = std::upper_bound(m_tops.begin(), m_tops.end(), y);
    if (it == m_tops.begin())
        return 0;
    return static_cast<qsizetype>(it - m_tops.begin()) - 1;
}

// Builds text and geometry for one piece without touching the stored heights; layoutFor records
// the result.
std::unique_ptr<MarkdownBodyView::PieceLayout> MarkdownBodyView::buildLayout(qsizetype index)
{
    const Piece &p = m_pieces[static_cast<std::size_t>(index)];
    const MDBlock &block = m_blocks[p.block];
    const MarkdownPalette &palette = m_appearance.palette;
    auto layout = std::make_unique<PieceLayout>();
    if (block.kind == MDBlock::Kind::Divider) {
        layout->height = 2 * kDividerSpace + 1;
        return layout;
    }

    // Code is shown as written, so it skips the inline Markdown parser.
    InlineText content
        = block.kind == MDBlock::Kind::Code ? InlineText::plain(block.text) : inlineText(block.text, block);
    if (!(p.first && p.last)) {
        // Lines are counted in the shown text, after inline parsing, because textStart and the
        // selection use offsets in that text.
        const auto [start, end] = lineRange(content.text, p.firstLine, p.lineCount);
        layout->textStart = start;
        content = content.sliced(start, end);
    }

    TextStyle style;
    style.mono = m_appearance.monoFont(kListSize);
    style.link = palette.accent;
    style.color = palette.textBody;
    switch (block.kind) {
    case MDBlock::Kind::Heading:
        style.font = m_appearance.font(headingSize(block.level, m_compact), QFont::DemiBold);
        style.color = palette.textStrong;
        style.letterSpacing = kLetterSpacingHeading;
        break;
    case MDBlock::Kind::Paragraph:
        style.font = m_appearance.font(kParagraphSize);
        style.lineSpacing = m_compact ? 5 : 6;
        break;
    case MDBlock::Kind::Bullet:
    case MDBlock::Kind::Numbered:
        style.font = m_appearance.font(kListSize);
        break;
    case MDBlock::Kind::Task:
        style.font = m_appearance.font(kListSize);
        if (block.done) {
            style.color = palette.textFaint;
            style.strikeOut = true;
        }
        break;
    case MDBlock::Kind::Quote:
        style.font = m_appearance.font(CalloutMetrics::textSize);
        style.color = palette.noticeText;
        style.lineSpacing = CalloutMetrics::lineSpacing;
        break;
    case MDBlock::Kind::Code:
        style.font = m_appearance.monoFont(kCodeSize);
        style.mono = style.font;
        break;
    case MDBlock::Kind::Divider:
        break;
    }
    layout->font = style.font;
    layout->box = std::make_unique<TextBox>(content, style, textWidthFor(p.block));
    const qreal textHeight = layout->box->height();

    switch (block.kind) {
    case MDBlock::Kind::Heading:
        layout->textOrigin = { 0, kHeadingTop };
        layout->height = kHeadingTop + textHeight;
        break;
    case MDBlock::Kind::Paragraph:
        layout->height = textHeight;
        break;
    case MDBlock::Kind::Bullet: {
        layout->markerFont = style.font;
        const qreal bullet = QFontMetricsF(style.font).horizontalAdvance(u'\u2022');
        layout->markerBaseline = { kBulletIndent, layout->box->firstBaseline() };
        layout->textOrigin = { kBulletIndent + bullet + kBulletGap, 0 };
        layout->height = textHeight;
        break;
    }
    case MDBlock::Kind::Numbered: {
        // Markers stand right-aligned in the list's room.
        const qreal room = numberRoom(p.block);
        layout->markerFont = style.font;
        // With a room of 22, the marker "9." of width 13 starts at 4 + 22 - 13 = 13 and "10." at
        // 4, so both end at 26. The text of both then starts at 4 + 22 + 8 = 34.
        layout->markerBaseline
            = { kNumberIndent + room - markerWidth(block.marker, style.font), layout->box->firstBaseline() };
        layout->textOrigin = { kNumberIndent + room + kNumberGap, 0 };
        layout->height = textHeight;
        break;
    }
    case MDBlock::Kind::Task: {
        const qreal pad = m_compact ? 4 : 2;
        layout->symbol = QRectF(0, pad + kCheckboxTop, kCheckboxSize, kCheckboxSize);
        layout->textOrigin = { kCheckboxSize + kCheckboxGap, pad };
        // The row is at least as tall as its checkbox. In the compact form a text 20 high gives 8
        // + max(20, 1 + 19) = 28.
        layout->height = 2 * pad + std::max(textHeight, kCheckboxTop + kCheckboxSize);
        break;
    }
    case MDBlock::Kind::Quote:
        layout->textOrigin = CalloutMetrics::textOrigin();
        layout->height = CalloutMetrics::height(textHeight);
        break;
    case MDBlock::Kind::Code:
        // Padding goes to the block's outer ends alone; padding at a cut would show as a blank
        // strip inside the code.
        layout->textOrigin = { kCodePadding, p.first ? kCodePadding : 0 };
        layout->height = (p.first ? kCodePadding : 0) + textHeight + (p.last ? kCodePadding : 0);
        break;
    case MDBlock::Kind::Divider:
        break;
    }
    return layout;
}

// Finds the piece's layout or builds it. The layout sits behind a pointer, so the reference
// survives later inserts, but not a clear or an erase of its entry.
const MarkdownBodyView::PieceLayout &MarkdownBodyView::layoutFor(qsizetype piece)
{
    auto it = m_layouts.find(piece);
    if (it == m_layouts.end()) {
        auto built = buildLayout(piece);
        qreal &exact = m_exact[static_cast<std::size_t>(piece)];
        // A height that differs from the stored one makes the tops stale. Callers that read m_tops
        // afterwards need ensureTops first if they want the new places.
        if (exact != built->height) {
            exact = built->height;
            m_topsDirty = true;
        }
        it = m_layouts.emplace(piece, std::move(built)).first;
    }
    it->second->used = ++m_useClock;
    return *it->second;
}

// Brings scroll position, row layouts, scroll range and task buttons into agreement. The position
// is held as an anchor piece plus an offset into it, not as a distance from the top, since that
// distance changes whenever an estimate above turns exact.
void MarkdownBodyView::layoutPass()
{
    // Setting the bar's range and value below calls scrollContentsBy, which would start another
    // pass inside this one without the flag.
    m_syncing = true;
    QScrollBar *bar = verticalScrollBar();
    const qreal viewHeight = viewport()->height();
    const qreal width = viewport()->width();
    if (width != m_layoutWidth) {
        m_layoutWidth = width;
        invalidateHeights();
    }
    const auto count = static_cast<qsizetype>(m_pieces.size());
    const std::pair<qreal, qreal> band = seenBand();
    // paintEvent compares this with the band it sees then, to tell that an outer scroller has
    // moved the view.
    m_passBand = band;
    if (count == 0 || width < 2) {
        // Nothing to show yet (or no room): positions from estimates only.
        bar->setRange(0, count == 0 ? 0 : std::max(0, static_cast<int>(contentHeight() - viewHeight)));
        if (count == 0) {
            m_anchor = 0;
            m_anchorOffset = 0;
        }
        m_scrollY = 0;
        m_lastValue = bar->value();
        // An empty range, which hides all the buttons.
        placeTaskButtons(0, -1);
        m_syncing = false;
        viewport()->update();
        return;
    }

    // Follow the scroll bar: small moves relative to the anchor, large jumps
    // (dragging the thumb) to the estimated place.
    const int value = bar->value();
    // How far the bar has moved since the last pass left it.
    const int delta = value - m_lastValue;
    // At the bottom the view stays at the bottom while estimates turn exact.
    const bool atEnd = value > 0 && value >= bar->maximum();
    // In a view 600 high, moves beyond 1200 count as jumps. A jump looks its piece up in the tops,
    // while a small move walks from the anchor and lays out each piece it crosses, which would be
    // slow over a long way. The 100 keeps the limit at 200 or more in very low views.
    if (std::abs(delta) > 2 * std::max<qreal>(viewHeight, 100)) {
        m_anchor = pieceAt(value);
        ensureTops();
        m_anchorOffset = value - m_tops[static_cast<std::size_t>(m_anchor)];
    } else {
        m_anchorOffset += delta;
    }

    qsizetype first = 0;
    qsizetype last = -1;
    // Stopping at the bottom lays out other rows, which can change the total height again. The
    // rounds let that settle, and the limit makes sure the loop ends.
    for (int round = 0; round < 4; ++round) {
        // Normalise the anchor on exact heights.
        while (m_anchorOffset < 0 && m_anchor > 0) {
            // Going up a piece adds its height and the gap under it: an offset of -10, above it a
            // piece of 30 and a gap of 12, becomes 32 inside that piece.
            --m_anchor;
            m_anchorOffset += layoutFor(m_anchor).height + gapBefore(m_anchor + 1);
        }
        // Nothing lies above the first piece, so scrolling up stops there.
        if (m_anchor == 0 && m_anchorOffset < 0)
            m_anchorOffset = 0;
        for (;;) {
            // The gap below a piece counts as part of it, so an offset inside the gap keeps the
            // anchor where it is. On the last piece the offset may exceed the height; the check
            // against the maximum below deals with that.
            const qreal step = layoutFor(m_anchor).height + gapBefore(m_anchor + 1);
            if (m_anchor + 1 >= count || m_anchorOffset < step)
                break;
            m_anchorOffset -= step;
            ++m_anchor;
        }
        // Lay out what is on screen; rows above it keep their estimates.
        qreal y = -m_anchorOffset;
        // y is the piece's top relative to the viewport's upper edge: an anchor offset of 32 means
        // the anchor starts 32 above it.
        qsizetype p = m_anchor;
        first = -1;
        while (p < count && y < band.second) {
            // Rows that end above the band are passed over by their height alone. In a view made
            // as tall as its text inside an outer scroller, this keeps the unseen rows above the
            // band from being laid out.
            const bool seen = y + pieceHeight(p) > band.first;
            if (seen && first < 0)
                first = p;
            y += seen ? layoutFor(p).height : pieceHeight(p);
            ++p;
            if (p < count)
                y += gapBefore(p);
        }
        last = p - 1;
        // When no row reaches the band, first ends up one past last, which placeTaskButtons takes
        // as an empty range.
        if (first < 0)
            first = p;

        // The rows just laid out may have changed heights, so the tops are refreshed before the
        // total and the anchor's place are read.
        ensureTops();
        const qreal total = m_tops.back() + pieceHeight(count - 1);
        const int maximum = std::max(0, static_cast<int>(std::ceil(total - viewHeight)));
        // If heights above the anchor changed, its top has moved; the scroll position moves along
        // with it, and the text on screen stays where it was.
        const qreal wanted = m_tops[static_cast<std::size_t>(m_anchor)] + m_anchorOffset;
        bar->setRange(0, maximum);
        bar->setPageStep(std::max(1, static_cast<int>(viewHeight)));
        bar->setSingleStep(40);
        // Done when the place is inside the range, unless the view was held at the end and the end
        // has moved further down.
        if (wanted <= maximum && !(atEnd && wanted < maximum)) {
            m_scrollY = wanted;
            // The bar holds whole numbers; m_scrollY keeps the fraction for painting.
            bar->setValue(static_cast<int>(std::lround(wanted)));
            break;
        }
        // Past the end (the text got shorter, or estimates were too high), or
        // held at the end: stop at the bottom and lay out again from there.
        m_scrollY = maximum;
        bar->setValue(maximum);
        m_anchor = pieceAt(maximum);
        m_anchorOffset = maximum - m_tops[static_cast<std::size_t>(m_anchor)];
    }
    // Read back from the bar after its own limits have applied, so that the next pass sees a
    // movement of 0 if nobody scrolled.
    m_lastValue = bar->value();

    // Drop layouts far from the view.
    if (m_layouts.size() > kMaxLayouts) {
        // Keeps 64 pieces on either side of those on screen. A dropped row still has its height in
        // m_exact, so nothing moves when it goes.
        for (auto it = m_layouts.begin(); it != m_layouts.end();) {
            if (it->first < first - 64 || it->first > last + 64)
                it = m_layouts.erase(it);
            else
                ++it;
        }
    }
    // Needs the final tops and scroll position, so it comes after the rounds.
    placeTaskButtons(first, last);
    m_syncing = false;
    viewport()->update();
    const qreal height = contentHeight();
    // Told last, with the height stored and the flag off, so that a resize made in response can
    // run a pass of its own.
    if (height != m_passHeight) {
        m_passHeight = height;
        contentHeightChanged();
    }
}

// Defers the pass to the event loop, because paintEvent must not change the scroll range or move
// widgets while it draws. The flag folds several requests into one.
void MarkdownBodyView::queueLayoutPass()
{
    if (m_passQueued)
        return;
    m_passQueued = true;
    // With this view as the context object, the call is dropped if the view is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the pass, so that a request made during it is not lost.
            m_passQueued = false;
            layoutPass();
        },
        Qt::QueuedConnection);
}

// The part of the viewport that can be seen, as top and bottom in its own coordinates. A viewport
// 5000 high in an outer scroller that shows 700 of it, scrolled by 1000, gives { 1000, 1700 }.
std::pair<qreal, qreal> MarkdownBodyView::seenBand() const
{
    // About a screen's height.
    constexpr qreal kUnseenBand = 1600;
    const QWidget *port = viewport();
    const qreal viewHeight = port->height();
    // A hidden view has no visible part to go by, so it prepares its first rows, up to a limit,
    // instead of the full height.
    if (!port->isVisible())
        return { 0, std::min(viewHeight, kUnseenBand) };
    // The viewport clipped by every widget it lies in.
    QRect seen = port->rect();
    for (const QWidget *w = port->parentWidget(); w && !seen.isEmpty(); w = w->parentWidget()) {
        seen &= QRect(port->mapFrom(w, QPoint(0, 0)), w->size());
        // A window is not clipped by its parents, so the walk ends there.
        if (w->isWindow())
            break;
    }
    if (seen.isEmpty())
        return { 0, std::min(viewHeight, kUnseenBand) };
    // QRect's bottom is the last row inside it, hence the 1 to get an end that lies outside.
    return { static_cast<qreal>(seen.top()), static_cast<qreal>(seen.bottom() + 1) };
}

// Hands out buttons from a pool, in row order, to the tasks among the given pieces. These must be
// laid out already and the tops fresh, because the top is read before the layout is asked for.
void MarkdownBodyView::placeTaskButtons(qsizetype first, qsizetype last)
{
    std::size_t used = 0;
    for (qsizetype p = first; p <= last; ++p) {
        const Piece &piece = m_pieces[static_cast<std::size_t>(p)];
        const MDBlock &block = m_blocks[piece.block];
        if (block.kind != MDBlock::Kind::Task)
            continue;
        if (used == m_taskButtons.size())
            m_taskButtons.emplace_back();
        // A new slot starts empty and gets its button here.
        if (!m_taskButtons[used])
            m_taskButtons[used] = new MarkdownTaskButton(this);
        MarkdownTaskButton *button = m_taskButtons[used];
        ++used;
        if (!button)
            continue;
        button->setTask(block.line, block.done, block.text);
        const qreal top = m_tops[static_cast<std::size_t>(p)] - m_scrollY;
        const auto &layout = layoutFor(p);
        // The button covers the full width of the row, so a click on the text toggles the task as
        // well as one on the box. Fractions are rounded outwards to whole pixels.
        button->setGeometry(QRectF(0, top, viewport()->width(), layout.height).toAlignedRect());
        button->show();
    }
    for (std::size_t i = used; i < m_taskButtons.size(); ++i) {
        // Buttons left over are hidden rather than deleted and serve again in a later pass.
        if (m_taskButtons[i])
            m_taskButtons[i]->hide();
    }
}

// Draws the background or marker of the block first and the text over it. The origin is the
// piece's top left corner in the viewport.
void MarkdownBodyView::drawPiece(QPainter &painter, qsizetype index, const PieceLayout &layout, QPointF origin)
{
    const Piece &p = m_pieces[static_cast<std::size_t>(index)];
    const MDBlock &block = m_blocks[p.block];
    const MarkdownPalette &palette = m_appearance.palette;
    const qreal width = viewport()->width();
    switch (block.kind) {
    case MDBlock::Kind::Divider:
        painter.fillRect(QRectF(origin.x(), origin.y() + kDividerSpace, width, 1), palette.hairline);
        return;
    case MDBlock::Kind::Code: {
        // One rounded shape across the pieces of a block.
        const QRectF rect(origin, QSizeF(width, layout.height));
        // At a cut the shape reaches 20 past the piece, which puts its round corners outside the
        // clip, so the piece ends in a straight edge that meets the next one.
        const QRectF shape = rect.adjusted(0, p.first ? 0 : -2 * kCodeRadius, 0, p.last ? 0 : 2 * kCodeRadius);
        // Saved because the clip would otherwise cut off whatever is drawn after it.
        painter.save();
        painter.setClipRect(rect);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.codeBackground);
        painter.drawRoundedRect(shape, kCodeRadius, kCodeRadius);
        painter.restore();
        break;
    }
    case MDBlock::Kind::Quote:
        painting::paintCalloutFrame(painter, QRectF(origin, QSizeF(width, layout.height)), QStringLiteral("bulb"),
            palette.accent, palette.accentWash, palette.pageBackground, m_appearance.symbols);
        break;
    case MDBlock::Kind::Task:
        painting::paintSymbol(painter, m_appearance.symbols,
            block.done ? QStringLiteral("square-check-filled") : QStringLiteral("square"),
            layout.symbol.translated(origin), block.done ? palette.accent : palette.textMuted, palette.pageBackground);
        break;
    case MDBlock::Kind::Bullet:
        painter.setPen(palette.textMuted);
        painter.setFont(layout.markerFont);
        painter.drawText(layout.markerBaseline + origin, QString(QChar(0x2022)));
        break;
    case MDBlock::Kind::Numbered:
        painter.setPen(palette.textMuted);
        drawMarker(painter, block.marker, layout.markerFont, layout.markerBaseline + origin);
        break;
    case MDBlock::Kind::Heading:
    case MDBlock::Kind::Paragraph:
        break;
    }
    if (!layout.box)
        return;
    qsizetype selStart = 0;
    qsizetype selEnd = 0;
    if (m_selBlock == p.block && m_selAnchor != m_selCursor) {
        // Turns block offsets into piece offsets. A selection from 90 to 130 in a piece that
        // starts at 100 becomes -10 to 30, so the box can be handed a range that reaches outside
        // its text.
        selStart = std::min(m_selAnchor, m_selCursor) - layout.textStart;
        selEnd = std::max(m_selAnchor, m_selCursor) - layout.textStart;
    }
    layout.box->draw(painter, layout.textOrigin + origin, selStart, selEnd, palette.accentSoft);
}

void MarkdownBodyView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), m_appearance.palette.pageBackground);
    if (m_pieces.empty())
        return;
    // Only what the event exposes: a view as tall as its text inside an
    // outer scroller is painted strip by strip.
    const qreal exposedTop = event->rect().top();
    const qreal exposedBottom = std::min<qreal>(event->rect().bottom() + 1, viewport()->height());
    ensureTops();
    const auto count = static_cast<qsizetype>(m_pieces.size());
    for (qsizetype p = pieceAt(m_scrollY + std::max<qreal>(0, exposedTop)); p >= 0 && p < count; ++p) {
        // The tops are not recomputed inside this loop, even if a layout changes a height. This
        // paint uses the old places throughout, and the pass queued below corrects them.
        const qreal top = m_tops[static_cast<std::size_t>(p)] - m_scrollY;
        if (top >= exposedBottom)
            break;
        const PieceLayout &layout = layoutFor(p);
        // The first piece found may end above the strip, when the strip starts in the gap below
        // it.
        if (top + layout.height <= exposedTop)
            continue;
        drawPiece(painter, p, layout, QPointF(0, top));
    }
    // An outer scroller moved the view (rows came on screen that the last
    // pass did not lay out), or rows drawn turned their estimates exact:
    // the heights, the scroll range and the task boxes follow.
    if (m_topsDirty || seenBand() != m_passBand)
        queueLayoutPass();
}

void MarkdownBodyView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Runs on a change of height too, since the scroll range depends on it; the pass itself
    // notices a new width.
    layoutPass();
}

// The distances are ignored: the pass reads the bar's value and repaints the viewport, instead of
// shifting its pixels. Calls that come from within a pass are dropped.
void MarkdownBodyView::scrollContentsBy(int, int)
{
    if (!m_syncing)
        layoutPass();
}

// Reports the rows as they are and builds nothing, so a row on screen without a layout is left
// out.
QList<MarkdownBodyView::Row> MarkdownBodyView::visibleRows() const
{
    QList<Row> rows;
    if (m_pieces.empty())
        return rows;
    ensureTops();
    const qreal viewHeight = viewport()->height();
    for (qsizetype p = pieceAt(m_scrollY); p >= 0 && p < static_cast<qsizetype>(m_pieces.size()); ++p) {
        const qreal top = m_tops[static_cast<std::size_t>(p)] - m_scrollY;
        if (top >= viewHeight)
            break;
        const auto it = m_layouts.find(p);
        if (it == m_layouts.end())
            continue;
        const Piece &piece = m_pieces[static_cast<std::size_t>(p)];
        rows.append(Row { piece.block, m_blocks[piece.block].kind,
            QRectF(0, top, viewport()->width(), it->second->height), it->second->font, it->second->textOrigin.x(),
            it->second->markerBaseline.x() });
    }
    return rows;
}

// Finds the piece at a place in the viewport and the point relative to its text. A place in a gap
// or below the last row gives an empty hit.
MarkdownBodyView::Hit MarkdownBodyView::hitAt(QPointF pos)
{
    const qsizetype p = pieceAt(pos.y() + m_scrollY);
    if (p < 0)
        return {};
    const PieceLayout &layout = layoutFor(p);
    // Laying out the piece may have changed its height and the tops, so its place is read afresh
    // and the position is checked against it.
    ensureTops();
    const qreal top = m_tops[static_cast<std::size_t>(p)] - m_scrollY;
    if (pos.y() < top || pos.y() >= top + layout.height)
        return {};
    return Hit { p, pos - QPointF(0, top) - layout.textOrigin };
}

// Empty when links are off, when no row is hit, or when the row has no text box.
QString MarkdownBodyView::linkAt(QPointF pos)
{
    if (!m_links)
        return QString();
    const Hit hit = hitAt(pos);
    if (hit.piece < 0)
        return QString();
    const PieceLayout &layout = layoutFor(hit.piece);
    return layout.box ? layout.box->linkAt(hit.local) : QString();
}

void MarkdownBodyView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_pressPos = event->position().toPoint();
    // A press on a link is remembered and starts no selection; the link opens on release.
    m_pressedLink = linkAt(event->position());
    const Hit hit = hitAt(event->position());
    const qsizetype previous = m_selBlock;
    // A left press drops the old selection, wherever it lands.
    m_selBlock = -1;
    if (hit.piece >= 0 && m_pressedLink.isEmpty()) {
        const Piece &piece = m_pieces[static_cast<std::size_t>(hit.piece)];
        const PieceLayout &layout = layoutFor(hit.piece);
        if (isSelectable(m_blocks[piece.block]) && layout.box) {
            m_selBlock = piece.block;
            // Both ends start at the press, which counts as no selection until the pointer moves.
            // They are offsets in the whole block, so a drag can run across the pieces of a split
            // block.
            m_selAnchor = m_selCursor = layout.textStart + layout.box->offsetAt(hit.local);
            m_selecting = true;
        }
    }
    if (previous >= 0 || m_selBlock >= 0)
        viewport()->update();
    event->accept();
}

void MarkdownBodyView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        // Looks up the nearest piece instead of using hitAt, so that a drag through a gap or past
        // the end still moves the selection.
        const qsizetype p = pieceAt(pos.y() + m_scrollY);
        if (p >= 0) {
            const Piece &piece = m_pieces[static_cast<std::size_t>(p)];
            const PieceLayout &layout = layoutFor(p);
            if (piece.block == m_selBlock && layout.box) {
                const qreal top = m_tops[static_cast<std::size_t>(p)] - m_scrollY;
                m_selCursor = layout.textStart + layout.box->offsetAt(pos - QPointF(0, top) - layout.textOrigin);
            } else if (piece.block > m_selBlock) {
                // Below its block the selection stops at the end of the shown text, and above it
                // at 0, so it stays within the block where it began. For code the shown text is
                // the source itself.
                m_selCursor = m_blocks[m_selBlock].kind == MDBlock::Kind::Code
                    ? m_blocks[m_selBlock].text.size()
                    : inlineText(m_blocks[m_selBlock].text, m_blocks[m_selBlock]).text.size();
            } else {
                m_selCursor = 0;
            }
            viewport()->update();
        }
    }
    // Moving further than the drag distance gives up the click on the link, even if the pointer
    // comes back to it.
    if (!m_pressedLink.isEmpty() && (pos.toPoint() - m_pressPos).manhattanLength() > QApplication::startDragDistance())
        m_pressedLink.clear();
    // The pointer shows what a click would do.
    if (!(event->buttons() & Qt::LeftButton)) {
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (!linkAt(pos).isEmpty()) {
            shape = Qt::PointingHandCursor;
        } else {
            const Hit hit = hitAt(pos);
            if (hit.piece >= 0 && isSelectable(m_blocks[m_pieces[static_cast<std::size_t>(hit.piece)].block]))
                shape = Qt::IBeamCursor;
        }
        viewport()->setCursor(shape);
    }
    event->accept();
}

void MarkdownBodyView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_selecting = false;
    // A click without a drag leaves no selection behind.
    if (m_selBlock >= 0 && m_selAnchor == m_selCursor)
        m_selBlock = -1;
    const QString pressed = m_pressedLink;
    m_pressedLink.clear();
    // Opens when the release is on a link with the same address as the press, so sliding off the
    // link cancels it.
    if (!pressed.isEmpty() && linkAt(event->position()) == pressed)
        openLink(pressed);
    event->accept();
}

void MarkdownBodyView::keyPressEvent(QKeyEvent *event)
{
    // Without a selection the key goes on to the base class.
    if (event->matches(QKeySequence::Copy) && m_selBlock >= 0) {
        copy();
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void MarkdownBodyView::copy()
{
    const QString text = selectedText();
    // An empty selection leaves the clipboard as it was.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

bool MarkdownBodyView::viewportEvent(QEvent *event)
{
    // The shape was set for the text last under the pointer and would otherwise stay on the
    // viewport.
    if (event->type() == QEvent::Leave)
        viewport()->unsetCursor();
    return QAbstractScrollArea::viewportEvent(event);
}

QString MarkdownBodyView::selectedText() const
{
    if (m_selBlock < 0 || m_selBlock >= m_blocks.size() || m_selAnchor == m_selCursor)
        return QString();
    const MDBlock &block = m_blocks[m_selBlock];
    QString shown = block.text;
    // The offsets count in the shown text, so copying from "**a** b" yields "a b" without the
    // Markdown marks. The cast is there because inlineText works through the cache and is not
    // const.
    if (block.kind != MDBlock::Kind::Code)
        shown = const_cast<MarkdownBodyView *>(this)->inlineText(block.text, block).text;
    const qsizetype a = std::min(m_selAnchor, m_selCursor);
    const qsizetype b = std::max(m_selAnchor, m_selCursor);
    return shown.mid(a, b - a);
}

// Must equal the length of the prefix that plainBlockText writes: 2 for a bullet or box and its
// space, 4 for "12." and its space. A mismatch would shift all offsets after the block.
qsizetype MarkdownBodyView::plainMarkerLength(qsizetype block) const
{
    const MDBlock &b = m_blocks[block];
    switch (b.kind) {
    case MDBlock::Kind::Bullet:
    case MDBlock::Kind::Task:
        return 2;
    case MDBlock::Kind::Numbered:
        return b.marker.size() + 1;
    default:
        return 0;
    }
}

QString MarkdownBodyView::plainBlockText(qsizetype block)
{
    const MDBlock &b = m_blocks[block];
    switch (b.kind) {
    case MDBlock::Kind::Divider:
        // No text, yet the divider still takes up a line, because its newline is counted like any
        // other.
        return QString();
    case MDBlock::Kind::Code:
        return b.text;
    case MDBlock::Kind::Bullet:
        return QStringLiteral("\u2022 ") + inlineText(b.text, b).text;
    case MDBlock::Kind::Task:
        return (b.done ? QStringLiteral("\u2611 ") : QStringLiteral("\u2610 ")) + inlineText(b.text, b).text;
    case MDBlock::Kind::Numbered:
        return b.marker + u' ' + inlineText(b.text, b).text;
    default:
        return inlineText(b.text, b).text;
    }
}

// Records where each block starts in the plain text, plus one closing entry. A bullet "ab"
// followed by a paragraph "cd" gives 0, 5 and 8: two for the marker, two for the text, one for the
// newline, then two and one.
void MarkdownBodyView::ensurePlainStarts()
{
    assertMainThread();
    if (m_plainStarts.size() == static_cast<std::size_t>(m_blocks.size()) + 1)
        return;
    m_plainStarts.assign(static_cast<std::size_t>(m_blocks.size()) + 1, 0);
    qsizetype at = 0;
    for (qsizetype b = 0; b < m_blocks.size(); ++b) {
        m_plainStarts[static_cast<std::size_t>(b)] = at;
        const MDBlock &block = m_blocks[b];
        qsizetype length = plainMarkerLength(b);
        if (block.kind == MDBlock::Kind::Code)
            length += block.text.size();
        else if (block.kind != MDBlock::Kind::Divider)
            length += inlineText(block.text, block).text.size();
        at += length + 1;
    }
    m_plainStarts.back() = at;
}

qsizetype MarkdownBodyView::plainLength()
{
    ensurePlainStarts();
    // The last block's newline is counted in the closing entry but is not part of the text, so the
    // example above has length 7.
    return m_blocks.isEmpty() ? 0 : m_plainStarts.back() - 1;
}

// Takes any index: below 0 gives the first start, and past the last block gives the closing entry,
// one more than the length.
qsizetype MarkdownBodyView::plainBlockStart(qsizetype block)
{
    ensurePlainStarts();
    const auto last = static_cast<qsizetype>(m_plainStarts.size()) - 1;
    return m_plainStarts[static_cast<std::size_t>(std::clamp<qsizetype>(block, 0, last))];
}

qsizetype MarkdownBodyView::plainBlockAt(qsizetype offset)
{
    ensurePlainStarts();
    if (m_blocks.isEmpty())
        return 0;
    // The closing entry is left out of the search, so the end of the text belongs to the last
    // block. A block's newline belongs to that block: with starts 0 and 5, offset 4 is in block 0
    // and offset 5 in block 1.
    const auto it = std::upper_bound(m_plainStarts.begin(), m_plainStarts.end() - 1, offset);
    return std::max<qsizetype>(0, static_cast<qsizetype>(it - m_plainStarts.begin()) - 1);
}

// Joins the blocks that the range touches and cuts the ends to fit. In the example above, 3 to 6
// takes "b" and the newline from the first block and "c" from the second. Ends out of range are
// pulled in, and an end before the start gives an empty text.
QString MarkdownBodyView::plainText(qsizetype start, qsizetype end)
{
    const qsizetype length = plainLength();
    start = std::clamp<qsizetype>(start, 0, length);
    end = std::clamp<qsizetype>(end, start, length);
    QString out;
    if (start == end)
        return out;
    // Reserved in full, so that appending does not move the text and leave partial copies in freed
    // memory.
    out.reserve(end - start);
    for (qsizetype b = plainBlockAt(start); b < m_blocks.size() && plainBlockStart(b) < end; ++b) {
        const qsizetype at = plainBlockStart(b);
        QString block = plainBlockText(b);
        block.append(u'\n');
        const qsizetype from = std::max<qsizetype>(0, start - at);
        const qsizetype to = std::min<qsizetype>(block.size(), end - at);
        out.append(QStringView(block).sliced(from, to - from));
        platform::wipeText(block);
    }
    return out;
}

// The selection counts from the block's text and the plain text from its marker, so the marker's
// length is added.
std::pair<qsizetype, qsizetype> MarkdownBodyView::plainSelection()
{
    if (m_selBlock < 0 || m_selBlock >= m_blocks.size() || m_selAnchor == m_selCursor)
        return { 0, 0 };
    const qsizetype at = plainBlockStart(m_selBlock) + plainMarkerLength(m_selBlock);
    return { at + std::min(m_selAnchor, m_selCursor), at + std::max(m_selAnchor, m_selCursor) };
}

// The rectangle of the row in which the character is shown, relative to the viewport. It lays
// nothing out, so asking about far-off text costs little and changes no heights.
QRectF MarkdownBodyView::plainCharacterRect(qsizetype offset)
{
    if (offset < 0 || offset >= plainLength())
        return {};
    const qsizetype block = plainBlockAt(offset);
    const qsizetype inBlock = offset - plainBlockStart(block) - plainMarkerLength(block);
    ensureTops();
    // The pieces of one block follow each other; a marker belongs to the
    // first. A row not laid out has only an estimated place: no rectangle.
    const qsizetype at = std::max<qsizetype>(0, inBlock);
    // The search needs the pieces in block order, and rebuildPieces makes them so.
    const auto first = std::lower_bound(
        m_pieces.begin(), m_pieces.end(), block, [](const Piece &p, qsizetype b) { return p.block < b; });
    qsizetype found = -1;
    for (auto it = first; it != m_pieces.end() && it->block == block && found < 0; ++it) {
        const auto p = static_cast<qsizetype>(it - m_pieces.begin());
        const auto layout = m_layouts.find(p);
        if (layout == m_layouts.end())
            continue;
        const PieceLayout &l = *layout->second;
        const qsizetype end = l.box ? l.textStart + l.box->text().text.size() : 0;
        // The last piece also takes offsets past its text, such as the block's newline. An offset
        // before its start belongs to an earlier piece that has no layout, and then nothing is
        // found.
        if (it->last || (at >= l.textStart && at <= end))
            found = at >= l.textStart || it->first ? p : -1;
    }
    if (found < 0)
        return {};
    const PieceLayout &layout = *m_layouts.at(found);
    return QRectF(0, m_tops[static_cast<std::size_t>(found)] - m_scrollY, viewport()->width(), layout.height);
}

// The reverse of plainCharacterRect, for a point in the viewport. It gives -1 in gaps, outside the
// text and on rows without a layout.
qsizetype MarkdownBodyView::plainOffsetAt(QPointF pos)
{
    if (m_pieces.empty())
        return -1;
    const qsizetype p = pieceAt(pos.y() + m_scrollY);
    const auto it = p < 0 ? m_layouts.end() : m_layouts.find(p);
    if (it == m_layouts.end())
        return -1;
    const PieceLayout &layout = *it->second;
    const qreal top = m_tops[static_cast<std::size_t>(p)] - m_scrollY;
    if (pos.y() < top || pos.y() >= top + layout.height)
        return -1;
    const qsizetype block = m_pieces[static_cast<std::size_t>(p)].block;
    const qsizetype start = plainBlockStart(block) + plainMarkerLength(block);
    // A divider has no text to measure, so any point on it stands for its start.
    if (!layout.box)
        return start;
    return start + layout.textStart + layout.box->offsetAt(pos - QPointF(0, top) - layout.textOrigin);
}

// Passes the source line on and changes nothing here: the checkbox is drawn from the blocks, which
// follow the text.
void MarkdownBodyView::toggle(qint64 line)
{
    assertMainThread();
    if (m_onToggle)
        m_onToggle(line);
}

void MarkdownBodyView::openLink(const QString &address)
{
    assertMainThread();
    if (!m_links)
        return;
    // linkToOpen decides whether the address gives a URL to open; if it gives none, nothing
    // happens.
    if (const auto url = linkToOpen(address); url && m_opener)
        m_opener(*url);
}

} // namespace pellum

#include "MarkdownBodyView.moc"
