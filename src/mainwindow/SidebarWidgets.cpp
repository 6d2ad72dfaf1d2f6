/*
 * Paints the sidebar's rows, chips, search field and sync row by hand with QPainter and turns
 * input on them into callbacks or signals. The setters of the row, the chip and the sync row
 * compare the new state with the stored one, return early when nothing changed, and otherwise
 * store it and ask for a repaint. Colours are looked up again in each paint, so a palette change
 * needs only a repaint. The buttons leave clicks to QAbstractButton, while the sync row is a plain
 * widget that emits its own signals. Its height depends on its text and width, so measuring and
 * painting there go through the same font and line helpers.
 */
#include "mainwindow/SidebarWidgets.h"

#include "app/ui/MenuText.h"
#include "app/ui/ShownText.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"
#include "mainwindow/PaletteRow.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace pellum {

namespace {

void fillRounded(QPainter &p, const QRectF &r, double radius, const QColor &c)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, c);
}

// A pen is centred on its path, so the rectangle shrinks by half the pen width to keep the line
// inside `r`: a width of 2 moves each side in by 1. Saving and restoring leaves the caller's pen
// and brush as they were.
void strokeRounded(QPainter &p, const QRectF &r, double radius, const QColor &c, double width)
{
    p.save();
    p.setPen(QPen(c, width));
    p.setBrush(Qt::NoBrush);
    const double inset = width / 2;
    p.drawRoundedRect(r.adjusted(inset, inset, -inset, -inset), radius, radius);
    p.restore();
}

QFont monospaced(double size)
{
    QFont f = themeFont(size, QFont::Normal);
    f.setFamilies({ QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace") });
    // Steers the font fallback to a fixed-pitch face when neither family is installed.
    f.setStyleHint(QFont::Monospace);
    return f;
}

QColor toneColour(SyncRowLook::Tone tone, const Palette &p)
{
    switch (tone) {
    case SyncRowLook::Tone::success:
        return p.success;
    case SyncRowLook::Tone::warning:
        return p.warning;
    case SyncRowLook::Tone::danger:
        return p.danger;
    // Breaks to the return after the switch, so a value outside the enum also gets the secondary
    // colour.
    case SyncRowLook::Tone::secondary:
        break;
    }
    return p.textSecondary;
}

} // namespace

// ---- ScopeRowButton ----------------------------------------------------------

ScopeRowButton::ScopeRowButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Focus comes by the Tab key only; a click on a row leaves it where it was.
    setFocusPolicy(Qt::TabFocus);
}

void ScopeRowButton::setRow(const ScopeRow &row)
{
    if (row == row_)
        return;
    row_ = row;
    // The label is painted from row_, not from text(), where QAbstractButton would read "&" as a
    // shortcut marker.
    setText(menuText(row_.label()));
    setAccessibleName(row_.label());
    // Set again with each new row, because the same button can go from a notebook to another kind
    // of scope. Without it Qt sends the widget no drag events.
    setAcceptDrops(row_.scope.kind() == NoteScope::Kind::notebook);
    update();
}

// The drag handlers don't set the outline themselves. They only call onTargeted, so whoever
// installs that handler has to pass the state on to this method.
void ScopeRowButton::setDropOutline(bool on)
{
    if (on == dropOutline_)
        return;
    dropOutline_ = on;
    update();
}

QSize ScopeRowButton::sizeHint() const
{
    return { 180, 34 };
}

void ScopeRowButton::paintEvent(QPaintEvent *)
{
    const Palette &pal = windowPalette(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    if (row_.selected)
        fillRounded(p, r, 8, pal.highlight);
    if (dropOutline_)
        strokeRounded(p, r, 8, pal.accent, 2);

    const QColor ink = row_.selected ? pal.ink : pal.textSoft;
    // Left edge of the next piece. Symbol and dot share a slot 18 wide with a gap of 10 after it:
    // the symbol of 16 is inset by 1 and the dot of 10 by 4, which centres both. The label
    // therefore starts at 38, or at 10 with neither.
    double x = 10;
    const double midY = r.height() / 2;
    if (row_.symbol) {
        paintSymbol(p, *row_.symbol, QRectF(x + 1, midY - 8, 16, 16), ink);
        x += 18 + 10;
    } else if (row_.dot) {
        fillRounded(p, QRectF(x + 4, midY - 5, 10, 10), 3, notebookColor(*row_.dot));
        x += 18 + 10;
    }

    // Right edge of the free room; count and badge are placed from the right and the label gets
    // what remains. In a row 180 wide with a symbol, a count 14 wide and no badge, `right` goes
    // from 170 to 146, which leaves the label 146 - 38 = 108.
    double right = r.width() - 10;
    if (!row_.countHidden) {
        const QFont f = monospaced(12);
        const QString n = QString::number(row_.count);
        const double w = QFontMetricsF(f).horizontalAdvance(n);
        p.setFont(f);
        p.setPen(row_.selected ? pal.textSecondary : pal.textTertiary);
        p.drawText(QRectF(right - w, 0, w, r.height()), Qt::AlignVCenter | Qt::AlignRight, n);
        right -= w + 10;
    }
    if (row_.badge >= 1) {
        const QFont f = themeFont(11, QFont::DemiBold);
        const QString n = QString::number(row_.badge);
        const QFontMetricsF m(f);
        const QRectF pill(right - (m.horizontalAdvance(n) + 14), midY - (m.height() + 4) / 2,
            m.horizontalAdvance(n) + 14, m.height() + 4);
        fillRounded(p, pill, pill.height() / 2, pal.accentSoft);
        p.setFont(f);
        p.setPen(pal.accentText);
        p.drawText(pill, Qt::AlignCenter, n);
        right = pill.left() - 10;
    }
    const QFont f = themeFont(14, row_.selected ? QFont::Medium : QFont::Normal);
    p.setFont(f);
    p.setPen(ink);
    // In a very narrow row `right` can fall left of `x`; the clamp keeps the width from going
    // negative.
    const QRectF label(x, 0, std::max(0.0, right - x), r.height());
    p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
        QFontMetricsF(f).elidedText(row_.label(), Qt::ElideRight, label.width()));
}

namespace {

// Gives at most one entry, the whole dropped text, and an empty list when there is no text.
QStringList droppedTexts(const QMimeData *mime)
{
    QStringList texts;
    if (mime && mime->hasText())
        texts.append(mime->text());
    return texts;
}

} // namespace

void ScopeRowButton::dragEnterEvent(QDragEnterEvent *event)
{
    // An ignored enter event means no drop follows here, so onTargeted isn't told of a drag that
    // can't be taken.
    if (!onDrop || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (onTargeted)
        onTargeted(true);
}

void ScopeRowButton::dragLeaveEvent(QDragLeaveEvent *event)
{
    if (onTargeted)
        onTargeted(false);
    event->accept();
}

void ScopeRowButton::dropEvent(QDropEvent *event)
{
    // A drag that ends in a drop sends no leave event, so the targeted state has to end here. It
    // ends before onDrop runs, whatever that answers.
    if (onTargeted)
        onTargeted(false);
    if (onDrop && onDrop(droppedTexts(event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

// ---- TagChipButton -----------------------------------------------------------

TagChipButton::TagChipButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TagChipButton::setTag(const QString &name, bool selected)
{
    if (name == tag_ && selected == selected_)
        return;
    tag_ = name;
    selected_ = selected;
    setText(menuText(label()));
    setAccessibleName(label());
    // The size policy is fixed and the hint depends on the label, so the layout must be told to
    // ask again or the chip keeps its former width.
    updateGeometry();
    update();
}

QSize TagChipButton::sizeHint() const
{
    const QFontMetricsF m(themeFont(12.5, QFont::Normal));
    // The text counts for 220 at most, plus the 10 on each side that paintEvent leaves free, so a
    // chip is at most 240 wide. Rounding up keeps a text that just fits from being elided: 60.3
    // gives 81, not 80. The font must stay the one used in paintEvent.
    return { static_cast<int>(std::ceil(std::min(m.horizontalAdvance(label()), 220.0) + 20)),
        static_cast<int>(std::ceil(m.height() + 6)) };
}

void TagChipButton::paintEvent(QPaintEvent *)
{
    const Palette &pal = windowPalette(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    fillRounded(p, r, r.height() / 2, selected_ ? pal.accentSoft : pal.surface);
    if (!selected_)
        strokeRounded(p, r, r.height() / 2, pal.border, 1);
    const QFont f = themeFont(12.5, QFont::Normal);
    p.setFont(f);
    p.setPen(selected_ ? pal.accentText : pal.textSoft);
    const QRectF inner = r.adjusted(10, 0, -10, 0);
    p.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine,
        QFontMetricsF(f).elidedText(label(), Qt::ElideRight, inner.width()));
}

QString TagChipButton::label() const
{
    return QLatin1Char('#') + tag_;
}

// ---- SearchCommandButton ------------------------------------------------------

SearchCommandButton::SearchCommandButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setText(QStringLiteral("Ara veya komut yaz"));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SearchCommandButton::sizeHint() const
{
    return { 200, 36 };
}

void SearchCommandButton::paintEvent(QPaintEvent *)
{
    const Palette &pal = windowPalette(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    fillRounded(p, r, 10, pal.surface);
    strokeRounded(p, r, 10, pal.border, 1);

    paintSymbol(p, QStringLiteral("search"), QRectF(10, r.height() / 2 - 6.5, 13, 13), pal.textSecondary);

    const QFont hintFont = monospaced(11);
    // The same key text as the palette's own chips.
    const QString hint = shortcutText(QStringLiteral("⌘K"));
    const QFontMetricsF hm(hintFont);
    const QRectF hintBox(r.width() - 10 - (hm.horizontalAdvance(hint) + 10), r.height() / 2 - (hm.height() + 2) / 2,
        hm.horizontalAdvance(hint) + 10, hm.height() + 2);
    const QFont f = themeFont(13, QFont::Normal);
    // Left margin, symbol and gap: the label starts at 31.
    const double labelLeft = 10 + 13 + 8;
    // In a narrow sidebar the whole text goes before the key: the key is
    // left out rather than the text cut.
    const bool withHint = QFontMetricsF(f).horizontalAdvance(text()) <= hintBox.left() - 8 - labelLeft;
    if (withHint) {
        strokeRounded(p, hintBox, 5, pal.border, 1);
        p.setFont(hintFont);
        p.setPen(pal.textTertiary);
        p.drawText(hintBox, Qt::AlignCenter, hint);
    }

    p.setFont(f);
    p.setPen(pal.textSecondary);
    // With a width of 200 and a key text 20 wide, the key's box starts at 160 and leaves the label
    // 160 - 8 - 31 = 121. A wider text drops the key and gets 190 - 31 = 159; only beyond that is
    // it elided.
    const double labelRight = withHint ? hintBox.left() - 8 : r.width() - 10;
    const QRectF label(labelLeft, 0, std::max(0.0, labelRight - labelLeft), r.height());
    p.drawText(
        label, Qt::AlignVCenter | Qt::AlignLeft, QFontMetricsF(f).elidedText(text(), Qt::ElideRight, label.width()));
}

// ---- SyncRowWidget -----------------------------------------------------------

namespace {

// The least height: the tile of 32 with the padding above and below. fitHeight raises it when the
// texts need more.
constexpr int kSyncRowHeight = 52;
constexpr double kSyncRowPadding = 10;

// Measuring and painting both take the font from here; with different fonts, lines that were found
// to fit could overflow.
QFont syncStatusFont()
{
    return themeFont(13, QFont::Medium);
}

QFont syncCaptionFont()
{
    return themeFont(12, QFont::Normal);
}

} // namespace

SyncRowWidget::SyncRowWidget(QWidget *parent)
    : QWidget(parent)
    , settings_(new StyledButton(QString(), ButtonStyle::icon(32, QColor()), this))
{
    // Must agree with the initial value of tap_, since setTap returns early when asked for the
    // value already held.
    setToolTip(QStringLiteral("Şimdi senkronize et"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    settings_->setToolTip(QStringLiteral("Ayarlar"));
    settings_->setAccessibleName(QStringLiteral("Ayarlar"));
    settings_->setIconSize(QSize(15, 15));
    settings_->setFixedSize(32, 32);
    connect(settings_, &QAbstractButton::clicked, this, &SyncRowWidget::settingsRequested);
    setFixedHeight(kSyncRowHeight);
}

void SyncRowWidget::setTap(Tap tap)
{
    if (tap == tap_)
        return;
    tap_ = tap;
    switch (tap_) {
    case Tap::sync:
        setToolTip(QStringLiteral("Şimdi senkronize et"));
        setCursor(Qt::PointingHandCursor);
        break;
    case Tap::settings:
        setToolTip(QStringLiteral("Ayarlar"));
        setCursor(Qt::PointingHandCursor);
        break;
    case Tap::none:
        setToolTip(QString());
        unsetCursor();
        break;
    }
}

void SyncRowWidget::setState(const SyncRowLook &look, const QString &caption)
{
    if (look == look_ && caption == caption_)
        return;
    look_ = look;
    caption_ = caption;
    // Assistive tools get the full text, even where the painted one is shortened.
    setAccessibleName(look_.text);
    setAccessibleDescription(caption_);
    // The new status may take one line more or less than the old, so the height is settled before
    // the repaint.
    fitHeight();
    update();
}

QSize SyncRowWidget::sizeHint() const
{
    // The height is fixed by fitHeight, so the current one is also the wanted one.
    return { 220, height() };
}

// The text starts at 10 + 32 + 10 = 52, the same place paintEvent gets from the tile. At a width
// of 220 that leaves 220 - 10 - 32 - 10 - 52 = 116.
double SyncRowWidget::textWidth() const
{
    const double x = kSyncRowPadding + 32 + 10;
    return std::max(0.0, width() - kSyncRowPadding - settings_->width() - 10 - x);
}

QStringList SyncRowWidget::statusLines() const
{
    const QFont font = syncStatusFont();
    const QFontMetricsF metrics(font);
    const double w = textWidth();
    // An error text can be long: only what two lines can show is laid out.
    const QString text = shownPartOf(look_.text, 400, 1);
    if (metrics.horizontalAdvance(text) <= w)
        return { text };
    QTextLayout layout(text, font);
    QTextOption option;
    // A word longer than the row is broken inside rather than running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Only the first line is laid out; what follows it is elided as a whole into the second.
    QTextLine first = layout.createLine();
    if (first.isValid())
        first.setLineWidth(w);
    layout.endLayout();
    // The layout may still fit everything on one line although the font metrics called it too
    // wide; then there is no second line to fill.
    if (!first.isValid() || first.textLength() >= text.size())
        return { metrics.elidedText(text, Qt::ElideRight, w) };
    // Trimming drops the space at the break: "Sync failed" broken after five characters gives
    // "Sync" and "failed".
    const QString head = text.first(first.textLength()).trimmed();
    const QString rest = text.sliced(first.textLength()).trimmed();
    return { head, metrics.elidedText(rest, Qt::ElideRight, w) };
}

void SyncRowWidget::fitHeight()
{
    const double lines = double(statusLines().size());
    const double texts = lines * QFontMetricsF(syncStatusFont()).height() + 1
        + QFontMetricsF(syncCaptionFont()).height();
    // With line heights of 16 and 14, one status line needs 16 + 1 + 14 + 20 = 51 and stays at 52,
    // while two need 67.
    const int needed = std::max(kSyncRowHeight, int(std::ceil(texts + 2 * kSyncRowPadding)));
    // Setting the height leads back here through resizeEvent. The line count depends on the width
    // alone, so the second pass finds the height right and stops.
    if (needed != height())
        setFixedHeight(needed);
}

void SyncRowWidget::resizeEvent(QResizeEvent *)
{
    settings_->move(width() - 10 - settings_->width(), (height() - settings_->height()) / 2);
    fitHeight();
}

void SyncRowWidget::paintEvent(QPaintEvent *)
{
    const Palette &pal = windowPalette(this);
    // The colour starts out invalid, so the first paint installs the icon. Later paints do so only
    // after a colour change, because setting an icon itself asks for a repaint.
    if (iconColour_ != pal.textSecondary) {
        iconColour_ = pal.textSecondary;
        settings_->setButtonStyle(ButtonStyle::icon(32, pal.textSecondary));
        settings_->setIcon(symbolIcon(QStringLiteral("adjustments-horizontal"), pal.textSecondary));
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    fillRounded(p, r, 12, pal.surface);
    strokeRounded(p, r, 12, pal.border, 1);
    const QRectF tile(10, r.height() / 2 - 16, 32, 32);
    fillRounded(p, tile, 8, look_.successTile ? pal.successSoft : pal.chip);
    paintSymbol(p, look_.symbol, tile.adjusted(8.5, 8.5, -8.5, -8.5), toneColour(look_.tone, pal));

    const double x = tile.right() + 10;
    const double w = textWidth();
    const QFont top = syncStatusFont();
    const QFont bottom = syncCaptionFont();
    const QFontMetricsF tm(top), bm(bottom);
    const QStringList lines = statusLines();
    // The same sum as in fitHeight without the padding; the 1 is the gap above the caption. The
    // block is centred, so a total of 31 in a row of 52 starts at 10.5.
    const double total = lines.size() * tm.height() + 1 + bm.height();
    double y = (r.height() - total) / 2;
    p.setFont(top);
    p.setPen(pal.ink);
    for (const QString &line : lines) {
        p.drawText(QRectF(x, y, w, tm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += tm.height();
    }
    p.setFont(bottom);
    p.setPen(pal.textTertiary);
    p.drawText(QRectF(x, y + 1, w, bm.height()), Qt::AlignLeft | Qt::AlignVCenter,
        bm.elidedText(shownPartOf(caption_, 400, 1), Qt::ElideRight, w));
}

void SyncRowWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // The release also arrives when the pointer has left the row while pressed, so dragging off
    // cancels the click. The signal is the same for Tap::settings, and the receiver has to tell
    // the cases apart.
    if (tap_ != Tap::none && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT syncRequested();
    QWidget::mouseReleaseEvent(event);
}

} // namespace pellum
