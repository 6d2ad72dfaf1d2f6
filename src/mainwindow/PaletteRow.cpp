/*
 * Lays out, paints and handles the mouse for the rows of the command palette. paletteRowLook()
 * turns a controller row into texts, marks and chips; relayout() stacks those looks with section
 * headers into items_, each with its rectangle, and painting and hit testing both read items_. The
 * highlight is not stored there but added when a look is painted or asked for, so moving it costs
 * a repaint and no layout. Items keep the row's index in the controller's list, and highlighting
 * and running a row go back to the controller by that index.
 */
#include "mainwindow/PaletteRow.h"

#include "app/model/UIState.h"
#include "app/ui/ShownText.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "mainwindow/TextMatchMarking.h"

#include <QCursor>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace pellum {

namespace {

using Row = CommandPaletteController::Row;

// Used both where heights are worked out and where rows are painted. paletteRowHeight() and
// paintPaletteRow() have to go on using the same values, or text would no longer fit its row.
constexpr double kListPadding = 8;
constexpr double kRowPadding = 10;
constexpr double kIconWidth = 18;
constexpr double kSpacing = 12;
constexpr double kLineSpacing = 2;

QFont titleFont(bool medium)
{
    return themeFont(14.5, medium ? QFont::Medium : QFont::Normal);
}

QFont detailFont()
{
    return themeFont(13, QFont::Normal);
}

QFont trailingFont()
{
    return themeFont(12, QFont::Normal);
}

QFont headerFont()
{
    QFont f = themeFont(11.5, QFont::Medium);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    return f;
}

QFont chipFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Converts 11 pixels at 96 dpi to points: 11 * 72 / 96 = 8.25.
    f.setPointSizeF(11 * 72.0 / 96.0);
    return f;
}

// Rounded up to whole pixels, so that stacked lines do not cut into each other.
double lineHeight(const QFont &font)
{
    return std::ceil(QFontMetricsF(font).height());
}

// The 10 above and 6 below are the insets paintEvent() takes off a header's rectangle. A text line
// of 18 makes a header of 34.
double headerHeight()
{
    return 10 + lineHeight(headerFont()) + 6;
}

// The 20 above and below match the insets paintEvent() uses for the empty text.
double emptyHeight()
{
    return 20 + lineHeight(themeFont(13, QFont::Normal)) + 20;
}

// Draws one line of text with its marks, cut with an ellipsis to the width.
void drawMarkedLine(QPainter &painter, const QPointF &topLeft, double width, const QString &text,
    QList<QTextLayout::FormatRange> marks, const QFont &font, const QColor &colour)
{
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, width);
    if (shown != text) {
        // The kept part is a prefix of the text (then the ellipsis): marks
        // past it are cut.
        const int kept = static_cast<int>(shown.size()) - 1;
        // The marks count characters of the uncut text. If the shown text is "Alışve…", 7
        // characters long, kept is 6: a mark from 4 with length 5 shrinks to 2, and one starting
        // at 6 is dropped.
        QList<QTextLayout::FormatRange> cut;
        for (QTextLayout::FormatRange r : marks) {
            if (r.start >= kept)
                continue;
            r.length = std::min(r.length, kept - r.start);
            cut.append(r);
        }
        marks = cut;
    }
    QTextLayout layout(shown, font);
    layout.setFormats(marks);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(std::max(width, 1.0));
    layout.endLayout();
    painter.save();
    painter.setPen(colour);
    // Intersecting keeps the clip already set on the painter in force, so a line cannot paint
    // outside it.
    painter.setClipRect(QRectF(topLeft, QSizeF(width, metrics.height())), Qt::IntersectClip);
    layout.draw(&painter, topLeft);
    painter.restore();
}

} // namespace

// Turkish rules whatever locale the process runs in: a small "i" becomes "İ", not "I".
QString paletteSectionTitle(const QString &title)
{
    return QLocale(QLocale::Turkish, QLocale::Turkey).toUpper(title);
}

PaletteRowLook paletteRowLook(const Row &row, bool highlighted, const QString &query, const Palette &palette)
{
    PaletteRowLook look;
    look.kind = row.kind;
    look.highlighted = highlighted;
    switch (row.kind) {
    case Row::Kind::note: {
        look.icon = QStringLiteral("file-text");
        look.title = row.note.payload.title.isEmpty() ? QStringLiteral("Adsız not") : shownLine(row.note.payload.title);
        // Matched against the title as shown, not as stored, because the marks are offsets into
        // the text that gets drawn. The snippet below is treated the same way.
        look.titleMarks = matchFormats(look.title, query, palette);
        const QString snippet = noteSnippet(row.note.payload.body, query);
        look.detailMarks = matchFormats(snippet, query, palette);
        look.detail = snippet;
        look.trailing = shownLine(row.note.payload.notebook);
        break;
    }
    case Row::Kind::password:
        look.icon = QStringLiteral("key");
        look.title = shownLine(displayTitle(row.entry));
        // Set even when the user name is empty, so the row keeps its second line and its height.
        // Commands leave the detail unset and get a single line.
        look.detail = shownLine(row.entry.payload.username);
        break;
    case Row::Kind::command:
        look.icon = row.command.icon;
        look.title = row.command.title;
        look.titleMedium = false;
        if (row.command.shortcut)
            look.chips.append(shortcutText(*row.command.shortcut));
        break;
    }
    return highlightedLook(std::move(look), highlighted);
}

PaletteRowLook highlightedLook(PaletteRowLook look, bool highlighted)
{
    const QString enter = QStringLiteral("↵");
    if (look.kind == Row::Kind::note) {
        // Removing the sign first makes the call repeatable: a look that already carries it does
        // not get a second one, and one no longer highlighted loses it. Other kinds of row keep
        // their chips unchanged.
        look.chips.removeAll(enter);
        if (highlighted)
            look.chips.append(enter);
    }
    look.highlighted = highlighted;
    return look;
}

// The tallest of the text block, the icon column and the chips decides. With a title line of 20,
// no detail and a chip of 19, the content is 20 and the row 40. relayout() measures looks without
// the highlight, so moving it never changes a row's height.
double paletteRowHeight(const PaletteRowLook &look)
{
    double content = lineHeight(titleFont(look.titleMedium));
    if (look.detail)
        content += kLineSpacing + lineHeight(detailFont());
    content = std::max(content, kIconWidth);
    for (const QString &chip : look.chips)
        content = std::max(content, keyChipSize(chip).height());
    return content + 2 * kRowPadding;
}

QSizeF keyChipSize(const QString &text)
{
    const QFontMetricsF m(chipFont());
    // Leaves 6 pixels at each side of the text and 2 above and below.
    return { std::ceil(m.horizontalAdvance(text)) + 12, std::ceil(m.height()) + 4 };
}

void paintKeyChip(QPainter &painter, const QRectF &rect, const QString &text, const Palette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel inwards, so the 1 pixel outline falls on whole pixels and stays inside the
    // rectangle.
    const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    path.addRoundedRect(box, 5, 5);
    painter.setPen(QPen(palette.border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.setFont(chipFont());
    painter.setPen(palette.textSecondary);
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}

void paintPaletteRow(QPainter &painter, const QRectF &rect, const PaletteRowLook &look, const Palette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (look.highlighted) {
        QPainterPath path;
        path.addRoundedRect(rect, 10, 10);
        painter.fillPath(path, palette.highlight);
    }
    const QRectF content = rect.adjusted(kRowPadding, kRowPadding, -kRowPadding, -kRowPadding);
    const double midY = content.center().y();
    // The 16 pixel symbol sits in the 18 pixel icon column with 1 pixel free at each side.
    paintSymbol(painter, look.icon, QRectF(content.left() + 1, midY - 8, 16, 16), palette.textSecondary);

    // From the right: the chips, then the notebook name.
    double right = content.right();
    // Walks backwards because placing starts at the right edge; the chips still read in list order
    // from left to right. Each one moves the right limit in by its width and the spacing.
    for (qsizetype i = look.chips.size() - 1; i >= 0; --i) {
        const QSizeF size = keyChipSize(look.chips.at(i));
        paintKeyChip(painter, QRectF(right - size.width(), midY - size.height() / 2, size.width(), size.height()),
            look.chips.at(i), palette);
        right -= size.width() + kSpacing;
    }
    if (!look.trailing.isEmpty()) {
        const QFont font = trailingFont();
        const QFontMetricsF m(font);
        // The notebook name gets at most a third of the content: 200 of 600 pixels. The extra
        // pixel in the next steps keeps rounding from cutting a name that just fits.
        const double width = std::min(m.horizontalAdvance(look.trailing), content.width() / 3);
        const QString shown = m.elidedText(look.trailing, Qt::ElideRight, width + 1);
        painter.setFont(font);
        painter.setPen(palette.textSecondary);
        painter.drawText(QRectF(right - width - 1, content.top(), width + 1, content.height()),
            Qt::AlignRight | Qt::AlignVCenter, shown);
        right -= width + 1 + kSpacing;
    }

    const double left = content.left() + kIconWidth + kSpacing;
    // The title and detail get what is left between the icon column and the items at the right.
    // With 600 pixels of content and one chip of 24, that is 600 - 30 - 36 = 534. In a very narrow
    // row it stops at 0 instead of going negative.
    const double width = std::max(0.0, right - left);
    const QFont title = titleFont(look.titleMedium);
    double textHeight = lineHeight(title);
    if (look.detail)
        textHeight += kLineSpacing + lineHeight(detailFont());
    // The text block is centred as a whole, so a title without a detail sits level with the icon.
    double y = midY - textHeight / 2;
    drawMarkedLine(painter, QPointF(left, y), width, look.title, look.titleMarks, title, palette.ink);
    if (look.detail) {
        y += lineHeight(title) + kLineSpacing;
        drawMarkedLine(
            painter, QPointF(left, y), width, *look.detail, look.detailMarks, detailFont(), palette.textSecondary);
    }
    painter.restore();
}

// ---- The list ----------------------------------------------------------------

PaletteRowList::PaletteRowList(CommandPaletteController &palette, QWidget *parent)
    : QWidget(parent)
    , palette_(palette)
{
    // Without tracking, Qt reports moves just while a button is held, and hovering would highlight
    // nothing.
    setMouseTracking(true);
    // A click on a row must not take the keyboard focus away from where the user types.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // New rows need a new layout; a moved highlight needs just a repaint, since paintEvent() asks
    // the controller for it.
    connect(&palette_, &CommandPaletteController::rowsChanged, this, &PaletteRowList::relayout);
    connect(&palette_, &CommandPaletteController::highlightedChanged, this, qOverload<>(&QWidget::update));
    relayout();
}

QStringList PaletteRowList::sectionTitles() const
{
    QStringList out;
    for (const Item &item : items_)
        if (item.kind == Item::Kind::header)
            out.append(item.text);
    return out;
}

std::optional<QString> PaletteRowList::emptyText() const
{
    for (const Item &item : items_)
        if (item.kind == Item::Kind::empty)
            return item.text;
    return std::nullopt;
}

// index counts the controller's rows, not items_, which also holds headers. An index without an
// item gives a default look, and rowRect() gives an empty rectangle.
PaletteRowLook PaletteRowList::rowLook(int index) const
{
    for (const Item &item : items_)
        if (item.kind == Item::Kind::row && item.index == index)
            return highlightedLook(item.look, index == palette_.highlighted());
    return {};
}

QRectF PaletteRowList::rowRect(int index) const
{
    for (const Item &item : items_)
        if (item.kind == Item::Kind::row && item.index == index)
            return item.rect;
    return {};
}

// Gives -1 over headers, the empty text and the padding; the mouse handlers take that as no row.
int PaletteRowList::rowAt(const QPointF &point) const
{
    for (const Item &item : items_)
        if (item.kind == Item::Kind::row && item.rect.contains(point))
            return item.index;
    return -1;
}

void PaletteRowList::relayout()
{
    items_.clear();
    const std::vector<Row> &rows = palette_.rows();
    const double width = std::max(0.0, static_cast<double>(this->width()) - 2 * kListPadding);
    double y = kListPadding;
    const QString query = palette_.normalizedQuery();
    const Palette &palette = Palette::of(appearanceOf(this));
    // Adds the rows of one kind, with a header before the first, so a kind without rows gets no
    // header. Rows are grouped on screen, but i stays the index in the controller's list, which
    // setHighlighted() and run() expect.
    const auto section = [&](Row::Kind kind, const char *title) {
        bool first = true;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].kind != kind)
                continue;
            if (first) {
                items_.push_back({ Item::Kind::header, QRectF(kListPadding, y, width, headerHeight()), -1,
                    paletteSectionTitle(QString::fromUtf8(title)), {} });
                y += headerHeight();
                first = false;
            }
            PaletteRowLook look = paletteRowLook(rows[i], false, query, palette);
            // Measured before the look is moved into the item, which leaves it empty.
            const double h = paletteRowHeight(look);
            items_.push_back(
                { Item::Kind::row, QRectF(kListPadding, y, width, h), static_cast<int>(i), {}, std::move(look) });
            y += h;
        }
    };
    section(Row::Kind::note, "Notlar");
    section(Row::Kind::password, "Parolalar");
    section(Row::Kind::command, "Komutlar");
    if (rows.empty()) {
        // While notes are still being searched there may be results: the
        // room stays, the text waits for the search's end.
        if (!palette_.searchingNotes())
            items_.push_back({ Item::Kind::empty, QRectF(kListPadding, y, width, emptyHeight()), -1,
                QStringLiteral("Sonuç yok"), {} });
        y += emptyHeight();
    }
    y += kListPadding;
    // True for any change of height, shrinking included. y is at least the two paddings, 16, so
    // the relative comparison is never made against two zeros.
    const bool grew = !qFuzzyCompare(y, contentHeight_);
    contentHeight_ = y;
    // The row under a resting pointer is a new row now, but the pointer did
    // not enter it: only a move into another row highlights.
    hovered_ = underMouse() ? rowAt(mapFromGlobal(QCursor::pos())) : -1;
    // The pressed index may now name another row, so a press made before the change must not run
    // anything on release.
    pressed_ = -1;
    if (grew) {
        updateGeometry();
        Q_EMIT contentHeightChanged();
    }
    update();
}

QSize PaletteRowList::sizeHint() const
{
    // Rounded up, so that a fraction of a pixel does not cut off the bottom of the list.
    return { 640, static_cast<int>(std::ceil(contentHeight_)) };
}

QSize PaletteRowList::minimumSizeHint() const
{
    return { 0, static_cast<int>(std::ceil(contentHeight_)) };
}

void PaletteRowList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the widths change: the looks stay.
    const double width = std::max(0.0, static_cast<double>(this->width()) - 2 * kListPadding);
    // Positions and heights can stay, because long lines are cut with an ellipsis, not wrapped,
    // and so no height depends on the width.
    for (Item &item : items_)
        item.rect.setWidth(width);
    update();
}

void PaletteRowList::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The marks take the colours of the appearance.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        relayout();
}

void PaletteRowList::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const Palette &palette = Palette::of(appearanceOf(this));
    for (const Item &item : items_) {
        switch (item.kind) {
        case Item::Kind::header:
            painter.setFont(headerFont());
            painter.setPen(palette.textTertiary);
            painter.drawText(item.rect.adjusted(10, 10, -10, -6), Qt::AlignLeft | Qt::AlignVCenter, item.text);
            break;
        case Item::Kind::empty:
            painter.setFont(themeFont(13, QFont::Normal));
            painter.setPen(palette.textTertiary);
            painter.drawText(item.rect.adjusted(20, 20, -20, -20), Qt::AlignLeft | Qt::AlignVCenter, item.text);
            break;
        case Item::Kind::row:
            paintPaletteRow(
                painter, item.rect, highlightedLook(item.look, item.index == palette_.highlighted()), palette);
            break;
        }
    }
}

// Acts just when the pointer changes rows. Small moves within a row therefore do not take the
// highlight back after the keyboard moved it elsewhere. Moving onto a header clears hovered_ but
// leaves the highlight where it is.
void PaletteRowList::pointerAt(const QPointF &point)
{
    const int row = rowAt(point);
    if (row == hovered_)
        return;
    hovered_ = row;
    if (row >= 0)
        palette_.setHighlighted(row);
}

void PaletteRowList::mouseMoveEvent(QMouseEvent *event)
{
    pointerAt(event->position());
    QWidget::mouseMoveEvent(event);
}

void PaletteRowList::mousePressEvent(QMouseEvent *event)
{
    // Inside the panel: never reaches the backdrop.
    event->accept();
    // Remembers the row but runs nothing yet; other buttons and places outside a row store -1.
    pressed_ = event->button() == Qt::LeftButton ? rowAt(event->position()) : -1;
}

void PaletteRowList::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const int row = event->button() == Qt::LeftButton ? rowAt(event->position()) : -1;
    const int pressed = pressed_;
    // Cleared before run(), which may change the rows or close the palette. A row runs if the
    // press and the release hit the same one: pressing row 2 and letting go over row 3 does
    // nothing.
    pressed_ = -1;
    if (row >= 0 && row == pressed)
        palette_.run(palette_.rows(), row);
}

void PaletteRowList::leaveEvent(QEvent *event)
{
    // Forgetting the row lets the pointer highlight it again when it comes back to the same one.
    // The highlight itself stays for the keyboard.
    hovered_ = -1;
    QWidget::leaveEvent(event);
}

} // namespace pellum
