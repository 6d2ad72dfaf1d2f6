/*
 * Turns notes into list cards: free functions derive a card's texts, a model maps rows to notes, a
 * delegate measures and paints them, and a view keeps its layout in step with the measured
 * heights. A row is a position in a list that the model either owns or borrows, paired by index
 * with a cache of preview, preview width and task flag that fills when first asked for. Layout
 * starts from an estimated height; cards near the viewport are then measured and the list is laid
 * out again where the estimate was wrong. Two flags in the view keep program changes from looking
 * like user choices and stop settling from re-entering itself.
 */
#include "notes/NoteListCard.h"

#include "app/model/UIState.h"
#include "app/ui/ShownText.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/Theme.h"
#include "markdown/NoteText.h"
#include "platform/SecretText.h"

#include <QFontMetricsF>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace pellum {

namespace {

// Passed to notePreviewText by both noteCardContent and NoteCardModel::preview, so a card built
// either way shows the same text.
constexpr qint64 kPreviewLimit = 180;
// cardHeight adds up these distances and paintCard walks down the card with them; the two must use
// the same ones, or the painted parts no longer fill the measured height.
constexpr double kPadding = 12;
constexpr double kRowGap = 6;
constexpr double kCornerRadius = 12;
constexpr double kChipSize = 11.5;
constexpr double kChipSpacing = 6;
constexpr double kPreviewLineSpacing = 2;

// The fonts of a card and the line heights taken from them. Heights are rounded up to whole
// points, so text is not squeezed and rows add up the same in measuring and painting.
struct CardFonts {
    QFont title = themeFont(14.5, QFont::DemiBold);
    QFont day = themeFont(12, QFont::Normal);
    QFont preview = themeFont(13, QFont::Normal);
    QFont chip = themeFont(kChipSize, QFont::Normal);
    double headerHeight = 0;
    double previewLine = 0;
    double chipHeight = 0;

    // The font members are initialised before this body runs, so the metrics can be read from them
    // here.
    CardFonts()
    {
        // The header holds title, day and an 11-point pin side by side, so the tallest of the
        // three sets its height.
        headerHeight = std::ceil(std::max({ QFontMetricsF(title).height(), QFontMetricsF(day).height(), 11.0 }));
        previewLine = std::ceil(QFontMetricsF(preview).height());
        chipHeight = std::ceil(QFontMetricsF(chip).height() + 4);
    }
};

// Built on the first call and not at program start, because font metrics need a running
// QGuiApplication. The values then stay the same for the rest of the run.
const CardFonts &fonts()
{
    static const CardFonts f;
    return f;
}

void drawChip(QPainter &p, const QRectF &rect, const NoteCardChip &chip, const Palette &palette)
{
    QPainterPath shape;
    shape.addRoundedRect(rect, 6, 6);
    p.fillPath(shape, chip.accent ? palette.accentSoft : palette.chip);
    p.setFont(fonts().chip);
    p.setPen(chip.accent ? palette.accentText : palette.textSecondary);
    p.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, chip.text);
}

// The 14 points are 7 on each side of the centred text. Rounding up keeps a fraction of a point
// from cutting the last letter.
double chipWidth(const QString &text)
{
    return std::ceil(QFontMetricsF(fonts().chip).horizontalAdvance(text) + 14);
}

// Up to two lines of the preview, the second one cut with "…" when the text
// goes on.
void drawPreview(QPainter &p, const QRectF &rect, const QString &text, const QColor &colour)
{
    const QFont &font = fonts().preview;
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks between words where it can and inside a word where it must, so one very long word
    // still fills the first line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<std::pair<int, int>> lines;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how much text the line takes, so it has to be set before the start and
        // length are read.
        line.setLineWidth(rect.width());
        lines.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    p.setFont(font);
    p.setPen(colour);
    const QFontMetricsF metrics(font);
    const double lineHeight = fonts().previewLine;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The last line found takes all the remaining text, not just its own share; elidedText can
        // then see that more follows and put the "…". A text that fits on one line is that last
        // line itself and stays whole.
        QString piece = text.mid(lines[i].first, i + 1 < lines.size() ? lines[i].second : -1);
        if (i + 1 == lines.size())
            piece = metrics.elidedText(piece.simplified(), Qt::ElideRight, rect.width());
        const QRectF lineRect(rect.left(), rect.top() + static_cast<double>(i) * (lineHeight + kPreviewLineSpacing),
            rect.width(), lineHeight);
        // A line broken at a space keeps that space in its length; trimming drops it.
        p.drawText(lineRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, piece.trimmed());
    }
}

} // namespace

QString noteDisplayTitle(const QString &title)
{
    return title.isEmpty() ? QStringLiteral("Adsız not") : title;
}

// Tags come before the progress text, an order noteCardChipAccent relies on. A note with tags a, b
// and c and task progress gives "#a", "#b" and the progress; without tags the progress comes
// first.
std::vector<QString> noteCardChipTexts(const Note &note)
{
    std::vector<QString> chips;
    for (qsizetype i = 0; i < std::min<qsizetype>(2, note.payload.tags.size()); ++i)
        chips.push_back(QLatin1Char('#') + shownLine(note.payload.tags.at(i)));
    if (std::optional<QString> progress = taskProgressText(note))
        chips.push_back(*progress);
    return chips;
}

// The "#" test tells a tag from progress text, which takes position 0 when a note has no tags and
// then stays plain even on a selected card.
bool noteCardChipAccent(std::size_t position, const QString &text, bool selected)
{
    return selected && position == 0 && text.startsWith(QLatin1Char('#'));
}

// Works out every part anew, the preview included. NoteCardDelegate::paint assembles the same
// content but takes the preview from the model's cache, so a change to what a card shows belongs
// in both.
NoteCardContent noteCardContent(const Note &note, bool selected, const DateContext &context)
{
    NoteCardContent c;
    c.title = shownLine(noteDisplayTitle(note.payload.title));
    c.dayLabel = dayLabelText(note.payload.modifiedAt, context.now(), context);
    c.preview = notePreviewText(note.payload.body, kPreviewLimit);
    const std::vector<QString> texts = noteCardChipTexts(note);
    for (std::size_t i = 0; i < texts.size(); ++i)
        c.chips.push_back({ texts[i], noteCardChipAccent(i, texts[i], selected) });
    c.pinned = note.payload.pinned;
    c.selected = selected;
    return c;
}

// ---- NoteCardModel -----------------------------------------------------------

NoteCardModel::NoteCardModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

// The cached previews are wiped by the destructor of each Derived; the notes kept here need the
// explicit call.
NoteCardModel::~NoteCardModel()
{
    dropOwned();
}

// Wipes the preview being replaced before the new one takes its place; the default assignment
// would let the old text go without overwriting it. The self-check matters, since wiping first
// would destroy the very text to be copied.
NoteCardModel::Derived &NoteCardModel::Derived::operator=(const Derived &other)
{
    if (this != &other) {
        if (preview)
            platform::wipeText(*preview);
        preview = other.preview;
        width = other.width;
        hasTasks = other.hasTasks;
    }
    return *this;
}

// Also the way rows shift when the vector erases or inserts in the middle, so an overwritten row's
// preview is wiped there too. The source's optional still holds a value after the move, so a
// moved-from row must be replaced or dropped, not read as a cached one.
NoteCardModel::Derived &NoteCardModel::Derived::operator=(Derived &&other)
{
    if (this != &other) {
        if (preview)
            platform::wipeText(*preview);
        preview = std::move(other.preview);
        width = other.width;
        hasTasks = other.hasTasks;
    }
    return *this;
}

NoteCardModel::Derived::~Derived()
{
    if (preview)
        platform::wipeText(*preview);
}

// Touches just the notes in owned_; a list given to showList belongs to its owner and is left as
// it is. Callers point list_ and rows_ at their new content before ending the reset.
void NoteCardModel::dropOwned()
{
    for (Note &note : owned_)
        note.payload.wipeTexts();
    owned_.clear();
}

// Takes over the notes and shows them in their given order. The previous list must still be alive
// and hold the positions of the current rows, because its ids and bodies are read for the
// comparison.
void NoteCardModel::setNotes(std::vector<Note> notes)
{
    // Keep the worked-out previews of notes that did not change, matched by
    // id (a list reordered by a save keeps them too).
    QHash<QString, std::size_t> old;
    old.reserve(static_cast<qsizetype>(rows_.size()));
    for (std::size_t row = 0; row < rows_.size(); ++row)
        old.insert((*list_)[rows_[row]].id, row);
    std::vector<Derived> derived(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const auto found = old.constFind(notes[i].id);
        // The body alone decides: preview, width and task flag all come from it, so a note with a
        // new title or tags keeps them. The parts are copied, not moved, so two new notes with the
        // same id can both take them.
        if (found != old.constEnd() && (*list_)[rows_[*found]].payload.body == notes[i].payload.body)
            derived[i] = derived_[*found];
    }
    // Owned notes are shown one to one, so row i stands for position i.
    std::vector<Position> rows(notes.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<Position>(i);
    beginResetModel();
    // The old notes may go only now, after the loop above has compared their bodies.
    dropOwned();
    owned_ = std::move(notes);
    list_ = &owned_;
    // A lookup given for the earlier list would return positions that mean nothing in this one;
    // without it rowOf compares ids row by row.
    locate_ = nullptr;
    rows_ = std::move(rows);
    derived_ = std::move(derived);
    endResetModel();
}

void NoteCardModel::showList(const std::vector<Note> *list, std::vector<Position> positions, Locate locate)
{
    beginResetModel();
    dropOwned();
    // A null list falls back to owned_, which dropOwned has just emptied. list_ is therefore not
    // null, and noteAt can use it without a check.
    list_ = list ? list : &owned_;
    locate_ = std::move(locate);
    rows_ = std::move(positions);
    // Nothing is carried over, since a position in the new list may stand for another note than
    // before.
    derived_.assign(rows_.size(), Derived {});
    endResetModel();
}

void NoteCardModel::clear()
{
    showList(nullptr, {});
}

// The fallback of showPositions. Views see a model reset and lose selection and current card, but
// the cached parts follow their positions. They are moved out of the old rows, so a position
// should occur once in the new list.
void NoteCardModel::resetTo(std::vector<Position> positions)
{
    QHash<Position, std::size_t> old;
    old.reserve(static_cast<qsizetype>(rows_.size()));
    for (std::size_t row = 0; row < rows_.size(); ++row)
        old.insert(rows_[row], row);
    std::vector<Derived> derived(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        if (const auto found = old.constFind(positions[i]); found != old.constEnd())
            derived[i] = std::move(derived_[*found]);
    beginResetModel();
    rows_ = std::move(positions);
    derived_ = std::move(derived);
    endResetModel();
}

// Works in two stages: it first checks that the change can be told as a few removals and
// insertions, changing nothing, then carries them out. For example, rows {0,1,2,3,4} becoming
// {0,2,4,5,6} need two removals and one insertion. Positions must not repeat within a list, as the
// marks below record presence and not number.
void NoteCardModel::showPositions(std::vector<Position> positions)
{
    if (positions == rows_)
        return;
    // One past the highest position in either list, so both can index the mark vectors directly.
    Position end = 0;
    for (Position p : rows_)
        end = std::max(end, p + 1);
    for (Position p : positions)
        end = std::max(end, p + 1);
    std::vector<bool> kept(end, false);
    std::vector<bool> had(end, false);
    for (Position p : positions)
        kept[p] = true;
    for (Position p : rows_)
        had[p] = true;
    // The rows both have must come in the same order, and the runs of rows
    // to remove and insert must be few: each run moves the rows after it.
    std::size_t runs = 0;
    std::size_t common = 0;
    {
        std::size_t j = 0;
        bool gap = false;
        for (Position p : rows_) {
            if (!kept[p]) {
                runs += gap ? 0 : 1;
                gap = true;
                continue;
            }
            gap = false;
            // Skips positions that are new, so that j rests on the next one the old rows also
            // have. If it is not p, the shared rows changed order: {0,1,2} becoming {2,0,1} fails
            // at the first row and is reset.
            while (j < positions.size() && !had[positions[j]])
                ++j;
            if (j == positions.size() || positions[j] != p)
                return resetTo(std::move(positions));
            ++j;
            ++common;
        }
        gap = false;
        for (Position p : positions) {
            // A run begins at a new position whose predecessor was not new, so neighbours such as
            // 5 and 6 at the end of {0,2,4,5,6} count once.
            runs += !had[p] && !gap ? 1 : 0;
            gap = !had[p];
        }
    }
    // Limits the work to 4,194,304 moved rows, estimated as runs times the longer list. With
    // 10,000 rows, 419 runs still go step by step and 420 lead to a reset. With no shared row
    // there is nothing to preserve, so that resets as well.
    constexpr std::size_t kMovedRows = std::size_t { 1 } << 22;
    if (runs * std::max(rows_.size(), positions.size()) > kMovedRows || common == 0)
        return resetTo(std::move(positions));

    // Removals from the end, so that the rows before keep their numbers.
    for (std::size_t last = rows_.size(); last > 0;) {
        // With rows {0,1,2,3,4} and 1 and 3 gone, this passes 4, removes row 3, passes 2, then
        // removes row 1, leaving {0,2,4}.
        if (kept[rows_[last - 1]]) {
            --last;
            continue;
        }
        std::size_t first = last - 1;
        while (first > 0 && !kept[rows_[first - 1]])
            --first;
        beginRemoveRows({}, static_cast<int>(first), static_cast<int>(last - 1));
        // rows_ and derived_ must change together, between the begin and end calls: the same index
        // has to name the same row in both when views read the model again.
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(first), rows_.begin() + static_cast<std::ptrdiff_t>(last));
        derived_.erase(
            derived_.begin() + static_cast<std::ptrdiff_t>(first), derived_.begin() + static_cast<std::ptrdiff_t>(last));
        endRemoveRows();
        last = first;
    }
    // Then the new rows, in runs, where they stand in the new list.
    for (std::size_t i = 0; i < positions.size();) {
        if (had[positions[i]]) {
            ++i;
            continue;
        }
        std::size_t next = i;
        while (next < positions.size() && !had[positions[next]])
            ++next;
        beginInsertRows({}, static_cast<int>(i), static_cast<int>(next - 1));
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), positions.begin() + static_cast<std::ptrdiff_t>(i),
            positions.begin() + static_cast<std::ptrdiff_t>(next));
        derived_.insert(derived_.begin() + static_cast<std::ptrdiff_t>(i), next - i, Derived {});
        endInsertRows();
        i = next;
    }
}

// A row below 0 goes to the front and one past the end is appended. The new row starts unmeasured.
void NoteCardModel::insertPosition(int row, Position position)
{
    row = std::clamp(row, 0, rowCount());
    beginInsertRows({}, row, row);
    rows_.insert(rows_.begin() + row, position);
    derived_.insert(derived_.begin() + row, Derived {});
    endInsertRows();
}

void NoteCardModel::removeRowAt(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    derived_.erase(derived_.begin() + row);
    endRemoveRows();
}

// `to` is the row's number after the move. A move that changes nothing is left out, also because
// beginMoveRows does not accept one.
void NoteCardModel::moveRow(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= rowCount() || to >= rowCount())
        return;
    // Qt names the place before which the row lands, counted before the move.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    const Position position = rows_[static_cast<std::size_t>(from)];
    Derived derived = std::move(derived_[static_cast<std::size_t>(from)]);
    // With the row taken out first, `to` can be used as it is. Moving row 1 to 3 in {a,b,c,d}
    // leaves {a,c,d} and then gives {a,c,d,b}, while Qt was told 4.
    rows_.erase(rows_.begin() + from);
    derived_.erase(derived_.begin() + from);
    rows_.insert(rows_.begin() + to, position);
    derived_.insert(derived_.begin() + to, std::move(derived));
    endMoveRows();
}

// Call it once the note holds its new value, since views may read the row during the signal. The
// emptied cache makes the row count as unmeasured, so it is measured again when it is near the
// view.
void NoteCardModel::rowChanged(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    derived_[static_cast<std::size_t>(row)] = Derived {};
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at);
}

std::optional<int> NoteCardModel::rowOfPosition(Position position) const
{
    const auto found = std::find(rows_.begin(), rows_.end(), position);
    if (found == rows_.end())
        return std::nullopt;
    return static_cast<int>(found - rows_.begin());
}

// Null for a row out of range and also for a position past the end of the list, which can happen
// when a borrowed list has become shorter. The other row readers go through here for that check.
const Note *NoteCardModel::noteAt(int row) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size())
        return nullptr;
    const Position position = rows_[static_cast<std::size_t>(row)];
    return position < list_->size() ? &(*list_)[position] : nullptr;
}

// With a lookup the id gives a position at once, and just the row is searched for. A note that is
// in the list but not among the rows shown gives nothing.
std::optional<int> NoteCardModel::rowOf(const QString &id) const
{
    if (locate_) {
        const std::optional<Position> position = locate_(id);
        return position ? rowOfPosition(*position) : std::nullopt;
    }
    for (std::size_t row = 0; row < rows_.size(); ++row)
        if (const Note *n = noteAt(static_cast<int>(row)); n && n->id == id)
            return static_cast<int>(row);
    return std::nullopt;
}

// Fills the cache from a const method, hence the mutable rows. The reference points into the row's
// cache, so it holds only until the row is changed, moved or removed.
const QString &NoteCardModel::preview(int row) const
{
    static const QString none;
    if (!noteAt(row))
        return none;
    Derived &d = derived_[static_cast<std::size_t>(row)];
    if (!d.preview) {
        d.preview = notePreviewText(noteAt(row)->payload.body, kPreviewLimit);
        ++computed_;
    }
    return *d.preview;
}

// A negative width means not worked out yet, while 0 is a real result: an empty preview, which
// measuredHeight takes as no preview line.
double NoteCardModel::previewWidth(int row) const
{
    if (!noteAt(row))
        return 0;
    const QString &text = preview(row);
    Derived &d = derived_[static_cast<std::size_t>(row)];
    if (d.width < 0)
        d.width = text.isEmpty() ? 0 : QFontMetricsF(fonts().preview).horizontalAdvance(text);
    return d.width;
}

bool NoteCardModel::hasTasks(int row) const
{
    if (!noteAt(row))
        return false;
    Derived &d = derived_[static_cast<std::size_t>(row)];
    if (!d.hasTasks)
        d.hasTasks = taskCounts(noteAt(row)->payload.body).total > 0;
    return *d.hasTasks;
}

// True when measuredHeight would need no new work. A note with tags has a chip row in any case, so
// its task flag is not asked for there and may stay unknown here. A row without a note counts as
// measured, so it is not tried again and again.
bool NoteCardModel::isMeasured(int row) const
{
    const Note *note = noteAt(row);
    if (!note)
        return true;
    const Derived &d = derived_[static_cast<std::size_t>(row)];
    return d.preview && d.width >= 0 && (d.hasTasks || !note->payload.tags.isEmpty());
}

int NoteCardModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant NoteCardModel::data(const QModelIndex &index, int role) const
{
    const Note *note = index.isValid() ? noteAt(index.row()) : nullptr;
    if (!note)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return shownLine(noteDisplayTitle(note->payload.title));
    case Qt::AccessibleTextRole:
        // The pin is drawn as a symbol only, so a screen reader gets it as a word before the
        // title.
        return note->payload.pinned ? QStringLiteral("Sabitlenmiş, ") + shownLine(noteDisplayTitle(note->payload.title))
                                    : shownLine(noteDisplayTitle(note->payload.title));
    case IDRole:
        return note->id;
    default:
        return {};
    }
}

// ---- NoteCardDelegate --------------------------------------------------------

NoteCardDelegate::NoteCardDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{ }

// With a header of 20, preview lines of 18 and chips of 19, a full card is 24 + 20 = 44, plus 6 +
// 36 + 2 = 44 for two preview lines, plus 6 + 19 = 25 for the chips: 113.
int NoteCardDelegate::cardHeight(bool hasPreview, bool twoLinePreview, bool hasChips)
{
    const CardFonts &f = fonts();
    double h = 2 * kPadding + f.headerHeight;
    if (hasPreview)
        h += kRowGap + f.previewLine * (twoLinePreview ? 2 : 1) + (twoLinePreview ? kPreviewLineSpacing : 0);
    if (hasChips)
        h += kRowGap + f.chipHeight;
    return static_cast<int>(std::ceil(h));
}

// The preview takes two lines as soon as its one-line width exceeds the card's inner width, the
// same test paintCard makes. Measuring fills the row's cache, after which isMeasured is true for
// it.
int NoteCardDelegate::measuredHeight(const NoteCardModel &model, int row, int width)
{
    const Note *note = model.noteAt(row);
    if (!note)
        return 0;
    const double textWidth = width - 2 * kPadding;
    const double previewWidth = model.previewWidth(row);
    const bool hasChips = !note->payload.tags.isEmpty() || model.hasTasks(row);
    return cardHeight(previewWidth > 0, previewWidth > textWidth, hasChips);
}

QSize NoteCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Rows are read from the model itself, so an index from another model, a proxy included, gets
    // an empty size and is not painted.
    const auto *model = qobject_cast<const NoteCardModel *>(index.model());
    const Note *note = model ? model->noteAt(index.row()) : nullptr;
    if (!note)
        return {};
    int width = option.rect.width();
    // The viewport's width and the fallback of 320 match NoteListCardView::cardWidth. They have to
    // agree, or the view would compare its estimate with heights for another width.
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        width = view->viewport()->width();
    if (width <= 0)
        width = 320;
    // Keeps a full layout cheap: a row not measured yet costs no preview or text measuring here.
    if (estimate_ > 0 && !model->isMeasured(index.row()))
        return { width, estimate_ };
    return { width, measuredHeight(*model, index.row(), width) };
}

void NoteCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const NoteCardModel *>(index.model());
    const Note *note = model ? model->noteAt(index.row()) : nullptr;
    if (!note)
        return;
    ++paints_;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    NoteCardContent content;
    content.title = shownLine(noteDisplayTitle(note->payload.title));
    content.dayLabel = dayLabelText(note->payload.modifiedAt, context_.now(), context_);
    content.preview = model->preview(index.row());
    const std::vector<QString> texts = noteCardChipTexts(*note);
    for (std::size_t i = 0; i < texts.size(); ++i)
        content.chips.push_back({ texts[i], noteCardChipAccent(i, texts[i], selected) });
    content.pinned = note->payload.pinned;
    content.selected = selected;
    const bool dark = appearanceOf(option.widget) == Appearance::dark;
    paintCard(*painter, QRectF(option.rect), content, dark);
}

void NoteCardDelegate::paintCard(QPainter &p, const QRectF &rect, const NoteCardContent &content, bool dark)
{
    const Palette &palette = dark ? Palette::dark() : Palette::light();
    const CardFonts &f = fonts();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Half a point inwards, the 1-point outline falls on whole pixels and stays inside the
    // rectangle.
    const QRectF card = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    if (content.selected) {
        // A soft shadow 2 points down: a few widening layers of black that
        // add up to about 5 %.
        for (int i = 3; i >= 1; --i) {
            QPainterPath layer;
            // Drawn from the widest, 4.5 points out, to the narrowest, 1.5 points out. Each layer
            // is black at 5 of 255, so the shadow is darkest next to the card, where all three
            // overlap, and fades outwards.
            const double grow = i * 1.5;
            layer.addRoundedRect(card.translated(0, 2).adjusted(-grow, -grow + 1, grow, grow), kCornerRadius + grow,
                kCornerRadius + grow);
            p.fillPath(layer, QColor(0, 0, 0, 5));
        }
        QPainterPath shape;
        shape.addRoundedRect(card, kCornerRadius, kCornerRadius);
        p.fillPath(shape, palette.surface);
        p.setPen(QPen(palette.border, 1));
        p.drawPath(shape);
    }

    const QRectF inner = rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    // From here y goes down by the same steps cardHeight adds up.
    double y = inner.top();
    // Header: pin, title, at least 4 points, day label.
    double x = inner.left();
    if (content.pinned) {
        paintSymbol(p, QStringLiteral("pin-filled"), QRectF(x, y + (f.headerHeight - 11) / 2, 11, 11), palette.accent);
        x += 11 + 8;
    }
    const QFontMetricsF dayMetrics(f.day);
    const double dayWidth = std::ceil(dayMetrics.horizontalAdvance(content.dayLabel));
    p.setFont(f.day);
    p.setPen(palette.textTertiary);
    p.drawText(QRectF(inner.right() - dayWidth, y, dayWidth, f.headerHeight),
        Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, content.dayLabel);
    // The day label keeps its full width and the title gets the rest. On a 300-point card with a
    // 40-point day label, a pinned title starts at 31 and has 288 - 40 - 12 - 31 = 205 points. The
    // lower bound of 0 covers cards too narrow for any title.
    const double titleWidth = std::max(0.0, inner.right() - dayWidth - 4 - 8 - x);
    p.setFont(f.title);
    p.setPen(palette.ink);
    const QString title = QFontMetricsF(f.title).elidedText(content.title, Qt::ElideRight, titleWidth);
    p.drawText(QRectF(x, y, titleWidth, f.headerHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    y += f.headerHeight;

    if (!content.preview.isEmpty()) {
        y += kRowGap;
        const bool twoLines = QFontMetricsF(f.preview).horizontalAdvance(content.preview) > inner.width();
        const double h = twoLines ? 2 * f.previewLine + kPreviewLineSpacing : f.previewLine;
        drawPreview(p, QRectF(inner.left(), y, inner.width(), h), content.preview, palette.textSecondary);
        y += h;
    }

    if (!content.chips.empty()) {
        y += kRowGap;
        double cx = inner.left();
        for (const NoteCardChip &chip : content.chips) {
            // A chip gets at most the space left on the row. With 276 points and chips of 150 and
            // 140, the second starts at 156 and is narrowed to 120; a third would start past the
            // edge and is left out.
            const double w = std::min(chipWidth(chip.text), std::max(0.0, inner.right() - cx));
            if (w <= 0)
                break;
            drawChip(p, QRectF(cx, y, w, f.chipHeight), chip, palette);
            cx += w + kChipSpacing;
        }
    }
    p.restore();
}

// ---- NoteListCardView --------------------------------------------------------

NoteListCardView::NoteListCardView(QWidget *parent)
    : QListView(parent)
    , model_(new NoteCardModel(this))
    , delegate_(new NoteCardDelegate(this))
{
    // Rows that come, go or move keep the current card, or move it to a
    // neighbour when it goes: that is the list changing, not the user
    // choosing. Set before the selection model hears of the change, cleared
    // after it did.
    for (auto about : { &QAbstractItemModel::rowsAboutToBeRemoved, &QAbstractItemModel::rowsAboutToBeInserted })
        connect(model_, about, this, [this] { programmatic_ = true; });
    connect(model_, &QAbstractItemModel::rowsAboutToBeMoved, this, [this] { programmatic_ = true; });
    setModel(model_);
    for (auto done : { &QAbstractItemModel::rowsRemoved, &QAbstractItemModel::rowsInserted })
        connect(model_, done, this, [this] { programmatic_ = false; });
    connect(model_, &QAbstractItemModel::rowsMoved, this, [this] { programmatic_ = false; });
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    // relayoutKeepingPlace adds distances in pixels to the scroll bar's value, which is right only
    // while the bar counts pixels.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is there in any case leaves the viewport's width, and so the card heights, the
    // same when the list grows past the view.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setResizeMode(QListView::Adjust);
    // Cards differ in height. The list is laid out in one pass with the
    // estimated height for cards not measured yet (cheap); only the cards
    // near the view are measured, and the list is laid out again when one
    // of them is not as high as the estimate.
    setLayoutMode(QListView::SinglePass);
    setUniformItemSizes(false);
    setMouseTracking(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Must follow setModel, which creates the selection model connected here. An invalid current
    // index means the selection went away, which is not a choice.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (programmatic_ || !current.isValid())
            return;
        Q_EMIT noteChosen(current.data(NoteCardModel::IDRole).toString());
    });
}

void NoteListCardView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // A card's height depends on the width (a preview on one line or two),
    // which the list's own layout does not take into account: measure the
    // cards again whenever the width changes, or the old heights leave
    // uneven gaps between them.
    const int width = viewport()->width();
    // laidOutWidth_ starts at -1, so the first resize asks for a layout. The layout runs later,
    // and several resizes in a row can share one.
    if (width != laidOutWidth_) {
        laidOutWidth_ = width;
        scheduleDelayedItemsLayout();
    } else {
        // Taller: cards that come into view are measured before they show.
        settleNearView();
    }
}

void NoteListCardView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    // Settling can itself move the scroll bar and so come back here; settling_ makes that inner
    // call return at once.
    settleNearView();
}

void NoteListCardView::doItemsLayout()
{
    // Also for a layout that a measurement asks for: without an estimate
    // the delegate would measure every card.
    if (model_->rowCount() > 0 && (delegate_->estimatedHeight() <= 0 || estimatedWidth_ != cardWidth()))
        estimateHeights();
    // A layout reached from within settling does no measuring of its own, as the loop in
    // settleNearView is already at it.
    if (settling_) {
        QListView::doItemsLayout();
        return;
    }
    // Set during the base layout too, so that a scroll it causes does not start measuring halfway
    // through.
    settling_ = true;
    QListView::doItemsLayout();
    settling_ = false;
    settleNearView();
}

int NoteListCardView::cardWidth() const
{
    const int width = viewport()->width();
    return width > 0 ? width : 320;
}

void NoteListCardView::estimateHeights()
{
    // The most common height among the first cards; ties go to the lower.
    constexpr int kSample = 24;
    const int width = cardWidth();
    std::map<int, int> counts;
    const int rows = std::min(model_->rowCount(), kSample);
    for (int row = 0; row < rows; ++row)
        ++counts[NoteCardDelegate::measuredHeight(*model_, row, width)];
    // The height of a card with a one-line preview and no chips, used if there are no rows to
    // sample.
    int estimate = NoteCardDelegate::cardHeight(true, false, false);
    int best = 0;
    // The map runs from low to high and only a larger count replaces the best one. Heights 64, 89
    // and 107 seen 5, 12 and 7 times give 89; 64 and 89 seen 10 times each give 64.
    for (const auto &[height, count] : counts)
        if (count > best) {
            best = count;
            estimate = height;
        }
    delegate_->setEstimatedHeight(estimate);
    estimatedWidth_ = width;
}

// A binary search, which relies on rows lying from top to bottom in order. With cards 100 high and
// the list scrolled by 250, row 1 ends at -51 and row 2 at 49, so y = 0 gives row 2. Returns the
// row count when no card reaches that far.
int NoteListCardView::firstRowBelow(int y) const
{
    int low = 0;
    int high = model_->rowCount();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (visualRect(model_->index(mid)).bottom() < y)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

bool NoteListCardView::measureNearView()
{
    const int rows = model_->rowCount();
    const int estimate = delegate_->estimatedHeight();
    if (rows == 0 || estimate <= 0)
        return false;
    // The rows laid out at the estimate were those not measured then; a
    // row measured now at another height needs a new layout.
    const int height = viewport()->height();
    const int width = cardWidth();
    bool changed = false;
    // For a viewport 600 high this covers cards from 600 above its top to 1200 below it. The loop
    // goes on after the first difference, so one new layout serves all the cards measured here.
    for (int row = firstRowBelow(-height); row < rows; ++row) {
        if (visualRect(model_->index(row)).top() > 2 * height)
            break;
        if (model_->isMeasured(row))
            continue;
        if (NoteCardDelegate::measuredHeight(*model_, row, width) != estimate)
            changed = true;
    }
    return changed;
}

void NoteListCardView::relayoutKeepingPlace()
{
    QScrollBar *bar = verticalScrollBar();
    // A list scrolled to its end stays there, whatever the new heights are. A maximum of 0 means
    // everything fits and there is no end to hold on to.
    const bool atEnd = bar->maximum() > 0 && bar->value() == bar->maximum();
    const QModelIndex current = currentIndex();
    int anchor = -1;
    if (current.isValid() && visualRect(current).intersects(viewport()->rect()))
        anchor = current.row();
    else if (model_->rowCount() > 0)
        anchor = std::min(firstRowBelow(0), model_->rowCount() - 1);
    // Must be read before the layout, which changes it. If the anchor stood at 40 and cards above
    // it grew by 36 in all, it lands at 76; raising the bar's value by 36 puts it back at 40.
    const int before = anchor >= 0 ? visualRect(model_->index(anchor)).top() : 0;
    QListView::doItemsLayout();
    if (atEnd)
        bar->setValue(bar->maximum());
    else if (anchor >= 0)
        bar->setValue(bar->value() + visualRect(model_->index(anchor)).top() - before);
}

void NoteListCardView::settleNearView()
{
    if (settling_)
        return;
    settling_ = true;
    // Each pass measures what the last layout brought into view.
    for (int pass = 0; pass < 8 && measureNearView(); ++pass)
        relayoutKeepingPlace();
    settling_ = false;
}

void NoteListCardView::setNotes(std::vector<Note> notes)
{
    // Read before the model is reset, since a reset drops the selection. If the note is gone from
    // the new list, the selection ends up empty.
    const std::optional<QString> selected = selectedNoteID();
    model_->setNotes(std::move(notes));
    setSelectedNoteID(selected);
}

void NoteListCardView::setSelectedNoteID(const std::optional<QString> &id)
{
    // The selection model signals during the calls below, so the flag has to cover all of them and
    // is cleared only at the end.
    programmatic_ = true;
    const std::optional<int> row = id ? model_->rowOf(*id) : std::nullopt;
    if (row) {
        const QModelIndex index = model_->index(*row);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        selectionModel()->clearSelection();
        // clearSelection leaves the current index where it was. If it stayed, a click on that same
        // card would not change it, and noteChosen would not be emitted.
        selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    }
    programmatic_ = false;
}

std::optional<QString> NoteListCardView::selectedNoteID() const
{
    // Single selection allows one index at most, so the first is the selected card.
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().data(NoteCardModel::IDRole).toString();
}

} // namespace pellum
