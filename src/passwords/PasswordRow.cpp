/*
 * Turns password entries and groups into the texts of a list row and paints them. paint() takes a
 * row from the PasswordListModel and either hands an entry to paintRow(), which needs no list, or
 * draws a group header itself. Texts from the entries are shortened by rowFittingText() before
 * they are measured or drawn, so the cost of a row depends on its width and not on the stored
 * text. The list's selection state is asked through the Look callbacks at every paint and not kept
 * here.
 */
#include "passwords/PasswordRow.h"

#include "app/model/UIState.h"
#include "app/ui/ItemFocus.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/Theme.h"
#include "passwords/PasswordListBody.h"
#include "passwords/PasswordViewHost.h"
#include "vault/PasswordPayload.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>

namespace pellum {

// The initial is taken from the display title, not the stored one, so the tile matches the text
// beside it and the title has to be set first. With no user name the host of the address stands in
// as the subtitle.
PasswordRowTexts PasswordRowTexts::of(const PasswordEntry &entry)
{
    PasswordRowTexts t;
    t.title = displayTitle(entry);
    t.initial = tileInitial(t.title);
    t.subtitle = entry.payload.username.isEmpty() ? displayHost(entry.payload.url) : entry.payload.username;
    t.badge = entry.payload.needsReview;
    t.codeMark = !entry.payload.otpauth.isEmpty();
    return t;
}

// The zero test comes first, so an empty group (0 of 0) gets the open circle and not the full
// check. With 3 entries, 0 gives the circle, 2 the minus and 3 the check.
QString groupMarkSymbol(int selected, int count)
{
    if (selected <= 0)
        return QStringLiteral("circle");
    if (selected >= count)
        return QStringLiteral("circle-check-filled");
    return QStringLiteral("circle-minus-filled");
}

QString rowFittingText(const QString &text, qreal width)
{
    // The clamp keeps the conversion to an integer in range: a negative width counts as 0 and
    // leaves 8 characters. A width of 100 gives room for 108, so 108 characters come back
    // unchanged and 200 are cut to 108 plus the ellipsis.
    const qsizetype room = qsizetype(std::clamp<qreal>(width, 0, 1 << 16)) + 8;
    if (text.size() <= room)
        return text;
    // The text is longer than room here, and room is at least 8, so the index is valid. A cut
    // right after a high surrogate would leave half a character, so it moves back by one.
    qsizetype cut = room;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.first(cut) + QChar(0x2026);
}

namespace {

// Tells the callers where the drawn text ends, so that the badge can follow it. A text that will
// be elided counts as filling the whole room.
qreal rowTextWidth(const QString &text, const QFont &font, qreal room)
{
    return std::min(room, QFontMetricsF(font).horizontalAdvance(rowFittingText(text, room)));
}

void rowPaintText(QPainter &p, const QRectF &rect, const QString &text, const QFont &font, const QColor &colour,
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    p.setFont(font);
    p.setPen(colour);
    // Shortening comes before eliding, because elidedText() would otherwise have to measure the
    // full text.
    const QString shown
        = QFontMetricsF(font).elidedText(rowFittingText(text, rect.width()), Qt::ElideRight, rect.width());
    p.drawText(rect, int(align) | Qt::TextSingleLine, shown);
}

// The review badge at the left of the rectangle's middle; returns its width.
qreal rowPaintBadge(QPainter &p, QPointF leftMiddle, const Palette &palette)
{
    const QFont font = themeFont(11, QFont::DemiBold);
    const QString text = QString::fromUtf16(kReviewBadge);
    const QFontMetricsF m(font);
    // The pill is the text plus 7 pixels on each side and 2 above and below. The 14 and the font
    // must stay the same as in rowBadgeWidth().
    const QRectF r(leftMiddle.x(), leftMiddle.y() - (m.height() + 4) / 2, m.horizontalAdvance(text) + 14, m.height() + 4);
    p.setPen(Qt::NoPen);
    p.setBrush(palette.accentSoft);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(font);
    p.setPen(palette.accentText);
    p.drawText(r, Qt::AlignCenter, text);
    return r.width();
}

// Callers reserve this width before they know where the badge goes, so it has to equal what
// rowPaintBadge() draws.
qreal rowBadgeWidth()
{
    return QFontMetricsF(themeFont(11, QFont::DemiBold)).horizontalAdvance(QString::fromUtf16(kReviewBadge)) + 14;
}

void rowPaintMark(QPainter &p, const QRectF &cell, const QString &symbol, bool accent, const Palette &palette)
{
    // The 19-pixel icon is centred in a 30-wide slot after 10 of padding, so it starts 15.5 from
    // the left. Padding and slot add up to kMarkWidth, by which paint() then moves the rest of the
    // row.
    const QRectF icon(cell.left() + 10 + (30 - 19) / 2.0, cell.center().y() - 9.5, 19, 19);
    paintSymbol(p, symbol, icon, accent ? palette.accent : palette.textTertiary);
}

} // namespace

PasswordRowDelegate::PasswordRowDelegate(Look look, QObject *parent)
    : QStyledItemDelegate(parent)
    , look_(std::move(look))
{ }

QSize PasswordRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const PasswordListModel *>(index.model());
    const bool header = model && model->row(index.row()).kind == PasswordGroups::Row::Kind::header;
    // The 2 extra pixels are the gap between rows: paint() takes one off the top and one off the
    // bottom, so an entry gets 60 and is drawn 58 high.
    return QSize(option.rect.width(), (header ? kHeaderHeight : kEntryHeight) + 2);
}

void PasswordRowDelegate::paintRow(
    QPainter &p, const QRectF &rect, const PasswordEntry &entry, bool selected, const QWidget *widget)
{
    const Palette &palette = Palette::of(appearanceOf(widget));
    const PasswordRowTexts t = PasswordRowTexts::of(entry);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (selected) {
        p.setPen(QPen(palette.border, 1));
        p.setBrush(palette.surface);
        p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
    // At the list's entry height of 58 the insets leave 38, just the height of the tile.
    const QRectF content = rect.adjusted(12, 10, -12, -10);
    const QRectF tile(content.left(), content.center().y() - 19, 38, 38);
    p.setPen(Qt::NoPen);
    p.setBrush(palette.accentSoft);
    p.drawRoundedRect(tile, 12, 12);
    rowPaintText(p, tile, t.initial, themeFont(15, QFont::DemiBold), palette.accent, Qt::AlignCenter);

    qreal right = content.right();
    if (t.codeMark) {
        paintSymbol(p, QStringLiteral("clock-check"), QRectF(right - 15, content.center().y() - 7.5, 15, 15),
            palette.textTertiary);
        // The mark and its gap are taken off before the text room is worked out, so neither text
        // line runs under it.
        right -= 15 + 12;
    }
    const qreal left = tile.right() + 12;
    const QFont titleFont = themeFont(15, QFont::DemiBold);
    const QFont subFont = themeFont(13, QFont::Normal);
    const qreal titleH = QFontMetricsF(titleFont).height();
    const qreal subH = QFontMetricsF(subFont).height();
    const qreal top = content.center().y() - (titleH + 3 + subH) / 2;
    const qreal room = right - left;
    // The title gives up the badge's width and a 6-pixel gap, so a long title is elided and the
    // badge still fits. With a room of 200 and a badge of 80 the title gets 114; a 50-wide title
    // puts the badge at 56, a long one at 120.
    qreal titleRoom = t.badge ? std::max<qreal>(0, room - rowBadgeWidth() - 6) : room;
    const qreal titleWidth = rowTextWidth(t.title, titleFont, titleRoom);
    rowPaintText(p, QRectF(left, top, titleRoom, titleH), t.title, titleFont, palette.ink);
    if (t.badge)
        rowPaintBadge(p, QPointF(left + titleWidth + 6, top + titleH / 2), palette);
    rowPaintText(p, QRectF(left, top + titleH + 3, room, subH), t.subtitle, subFont, palette.textSecondary);
    p.restore();
}

void PasswordRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The index must come straight from the PasswordListModel; with another model, a proxy
    // included, nothing is painted.
    const auto *model = qobject_cast<const PasswordListModel *>(index.model());
    if (!model)
        return;
    const PasswordGroups::Row &row = model->row(index.row());
    const Palette &palette = Palette::of(appearanceOf(option.widget));
    const bool selecting = look_.selecting && look_.selecting();
    QRectF r = QRectF(option.rect).adjusted(0, 1, 0, -1);
    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (row.kind == PasswordGroups::Row::Kind::entry) {
        // The indent is applied before the mark is drawn, so the marks of nested entries move in
        // with them.
        if (row.nested)
            r.setLeft(r.left() + kNestedIndent);
        const bool selected = look_.isSelected && look_.isSelected(row.entry->id);
        if (selecting) {
            rowPaintMark(p, r, selected ? QStringLiteral("circle-check-filled") : QStringLiteral("circle"), selected,
                palette);
            r.setLeft(r.left() + kMarkWidth);
        }
        // The highlight card is left out while selecting, where the mark alone shows what is
        // chosen.
        const bool highlighted = !selecting && look_.isHighlighted && look_.isHighlighted(row.entry->id);
        paintRow(p, r, *row.entry, highlighted, option.widget);
        p.restore();
        paintItemFocus(p, option, QRectF(option.rect).adjusted(0, 1, 0, -1), 12, palette);
        return;
    }
    // The mark and the badge are worked out from the group's entries without regard to
    // row.expanded, so a collapsed header still shows them.
    int selectedCount = 0;
    bool review = false;
    for (const SharedPasswordEntry &e : row.group.entries) {
        if (look_.isSelected && look_.isSelected(e->id))
            ++selectedCount;
        review = review || e->payload.needsReview;
    }
    const int count = int(row.group.entries.size());
    if (selecting) {
        rowPaintMark(p, r, groupMarkSymbol(selectedCount, count), selectedCount > 0, palette);
        r.setLeft(r.left() + kMarkWidth);
    }
    const QRectF content = r.adjusted(12, 0, -12, 0);
    const QRectF chevron(content.left() + 2, content.center().y() - 6, 12, 12);
    p.save();
    // The origin moves to the chevron's centre so that it turns in place, from right to down. The
    // inner save and restore keep the rotation away from the texts that follow.
    p.translate(chevron.center());
    if (row.expanded)
        p.rotate(90);
    paintSymbol(p, QStringLiteral("chevron-right"), QRectF(-6, -6, 12, 12), palette.textTertiary);
    p.restore();
    const QFont countFont = [] {
        QFont f = themeFont(13, QFont::Normal);
        f.setStyleHint(QFont::Monospace);
        f.setFamily(QStringLiteral("JetBrains Mono"));
        return f;
    }();
    const QString countText = QString::number(count);
    const qreal countWidth = QFontMetricsF(countFont).horizontalAdvance(countText);
    rowPaintText(p, QRectF(content.right() - countWidth, content.top(), countWidth, content.height()), countText,
        countFont, palette.textTertiary, Qt::AlignRight | Qt::AlignVCenter);
    const qreal left = content.left() + 16 + 10;
    const QFont labelFont = themeFont(15, QFont::DemiBold);
    // The count and the badge are reserved first and the label gets what is left. In a narrow row
    // this can fall below zero, hence the clamps below.
    qreal room = content.right() - countWidth - 4 - left;
    if (review)
        room -= rowBadgeWidth() + 10;
    const qreal labelWidth = rowTextWidth(row.group.label, labelFont, std::max<qreal>(0, room));
    rowPaintText(p, QRectF(left, content.top(), std::max<qreal>(0, room), content.height()), row.group.label, labelFont,
        palette.ink);
    if (review)
        rowPaintBadge(p, QPointF(left + labelWidth + 10, content.center().y()), palette);
    p.restore();
    paintItemFocus(p, option, QRectF(option.rect).adjusted(0, 1, 0, -1), 12, palette);
}

} // namespace pellum
