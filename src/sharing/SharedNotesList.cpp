/*
 * Shows the shared notes as a scrolling list of painted cards, with pending invitations under a
 * caption ahead of the other notes. Signals from the share manager trigger a full rebuild: the
 * model turns the notes into ready-made texts, and the delegate measures and paints those texts
 * without going back to the notes. The selected card is not held by the list but by the shared UI
 * state, which the delegate asks at each paint and which a click or activation writes. Measuring
 * and painting are separate passes over the same fonts and spacings, so a change to a card's
 * layout has to be made in both.
 */
#include "sharing/SharedNotesList.h"

#include "app/model/UIState.h"
#include "app/ui/AppStyle.h"
#include "app/ui/ItemFocus.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"
#include "markdown/NoteText.h"
#include "sharing/SharedNoteEditorView.h"
#include "sharing/SharingLook.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace pellum::sharing {

namespace {

constexpr double kCardPadding = 12;
constexpr double kCardGap = 4; // between the list's children
constexpr double kLineGap = 6;
constexpr double kPreviewExtraLeading = 2;

struct ListFonts {
    QFont title = themeFont(14.5, QFont::DemiBold);
    QFont date = themeFont(12, QFont::Normal);
    QFont preview = themeFont(13, QFont::Normal);
    QFont pill = themeFont(11.5, QFont::Normal);
    QFont caption = [] {
        QFont f = themeFont(12, QFont::Medium);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
        return f;
    }();
};

const ListFonts &listFonts()
{
    // Built at the first call rather than at program start, because fonts need the application
    // object to exist. The set then stays as it is until the program ends.
    static const ListFonts fonts;
    return fonts;
}

double lineHeight(const QFont &font)
{
    // Rounded up so that stacked lines have whole heights and no glyph loses a fraction of a
    // pixel.
    return std::ceil(QFontMetricsF(font).height());
}

double previewLineHeight()
{
    return lineHeight(listFonts().preview) + kPreviewExtraLeading;
}

double pillHeight()
{
    return lineHeight(listFonts().pill) + 4;
}

int viewWidth(const QStyleOptionViewItem &option)
{
    // A size query comes before the row has its final rectangle, so the viewport gives the width
    // the text will wrap in. The option's own rectangle is the fallback when no item view is
    // attached.
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        return view->viewport()->width();
    return option.rect.width();
}

double captionHeight(const SharedListRow &row)
{
    // The 6 or 12 above the text must match the offset the delegate's paint uses for captions; the
    // 2 is the room below.
    return (row.topCaption ? 6 : 12) + lineHeight(listFonts().caption) + 2;
}

// Adds up what paint lays out from top to bottom. If the title, preview and pill fonts measured
// 18, 16 and 14, a two-line card would be 24 + 18 + 6 + 2 × 18 + 6 + 18 = 108 high, and the size
// hint would add the gap of 4.
double cardHeight(const SharedCardTexts &card, double width)
{
    const double inner = std::max(1.0, width - 2 * kCardPadding);
    // A preview that wraps to nothing still reserves one line, and paint moves down by one line in
    // the same case, so the pills stay inside the card.
    const int lines = std::max<qsizetype>(1, wrappedLines(card.preview, listFonts().preview, inner, 2).size());
    return 2 * kCardPadding + lineHeight(listFonts().title) + kLineGap + lines * previewLineHeight() + kLineGap
        + pillHeight();
}

// A warning pill shares the plain pill's background and differs in its text colour alone.
enum class PillLook { accent, plain, warning };

// Paints a pill at x on the row; returns its width.
double paintPill(QPainter &p, double x, double y, double maxWidth, const QString &text, PillLook look,
    const Palette &palette)
{
    const bool accent = look == PillLook::accent;
    const QFont &font = listFonts().pill;
    const QFontMetricsF fm(font);
    // The 14 is the padding of 7 on each side. Text 60 wide with a maxWidth of 50 is cut to 36 and
    // gives a pill of exactly 50. Below 14 the text width stops at zero, and the pill still comes
    // out 14 wide.
    const double textWidth = std::min(std::ceil(fm.horizontalAdvance(text)), std::max(0.0, maxWidth - 14));
    const QRectF box(x, y, textWidth + 14, pillHeight());
    QPainterPath shape;
    shape.addRoundedRect(box, 6, 6);
    p.fillPath(shape, accent ? palette.accentSoft : palette.chip);
    p.setFont(font);
    p.setPen(accent ? palette.accentText : look == PillLook::warning ? palette.danger : palette.textSecondary);
    p.drawText(box.adjusted(7, 0, -7, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        fm.elidedText(text, Qt::ElideRight, textWidth));
    return box.width();
}

} // namespace

// Works out every text of a card once, so that painting needs no access to the note. A broken note
// gets fixed title and preview texts, but its date, mark and pills are filled in like any other's.
SharedCardTexts sharedCardTexts(const ShareManager::SharedNote &note, const DateContext &dates)
{
    SharedCardTexts t;
    if (note.broken)
        t.title = QStringLiteral("Açılamayan not");
    else
        t.title = note.title.isEmpty() ? QStringLiteral("Adsız not") : note.title;
    // The label is relative to the moment of the call and is stored as text, so it stays the same
    // until the model is filled again.
    t.date = dayLabelText(note.modifiedAt, dates.now(), dates);
    if (note.broken) {
        t.preview = QStringLiteral("Bu paylaşılan not açılamadı.");
    } else {
        t.preview = notePreviewText(note.body, 180);
        if (t.preview.isEmpty())
            t.preview = QStringLiteral("Metin yok");
    }
    if (note.refused)
        t.mark = QStringLiteral("Güncellenemedi");
    if (note.role == ShareRole::owner) {
        // One member is left out of the count, so three members read "2 kişiyle". The size is made
        // signed before the subtraction: an empty list gives -1, which max lifts to 0, where an
        // unsigned size would wrap to a huge number.
        const qsizetype others = note.members ? std::max<qsizetype>(0, qsizetype(note.members->size()) - 1) : 0;
        t.ownerPill = QString::number(others) + QStringLiteral(" kişiyle");
        t.rolePill = QStringLiteral("Sahip");
    } else {
        t.ownerPill = sharedOwnerName(note.ownerEmail);
        // Any role that is neither owner nor read ends up as "Düzenleyebilir", so a role added to
        // the enum needs its own case here.
        t.rolePill = note.role == ShareRole::read ? QStringLiteral("Okuyabilir") : QStringLiteral("Düzenleyebilir");
    }
    return t;
}

// ---- SharedNotesModel ----------------------------------------------------------

SharedNotesModel::SharedNotesModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

// Replaces all rows in one model reset, which invalidates every index held outside; the selection
// survives because it is kept by note ID. Two pending and three other notes give seven rows:
// caption, two cards, caption, three cards. With no invitation there are no captions at all.
void SharedNotesModel::setNotes(const std::vector<ShareManager::SharedNote> &notes, const DateContext &dates)
{
    beginResetModel();
    rows_.clear();
    // The pointers refer into the caller's vector and are used during this call only; the rows
    // keep their own texts. Splitting this way preserves the incoming order within each group.
    std::vector<const ShareManager::SharedNote *> invitations;
    std::vector<const ShareManager::SharedNote *> accepted;
    for (const auto &n : notes)
        (n.status == ShareStatus::pending ? invitations : accepted).push_back(&n);
    auto addNote = [&](const ShareManager::SharedNote *n) {
        SharedListRow row;
        row.kind = SharedListRow::Kind::note;
        row.id = n->id;
        row.card = sharedCardTexts(*n, dates);
        rows_.push_back(std::move(row));
    };
    if (!invitations.empty()) {
        SharedListRow caption;
        caption.kind = SharedListRow::Kind::caption;
        caption.caption = QStringLiteral("Seninle paylaşılanlar · %1 davet").arg(invitations.size());
        rows_.push_back(caption);
        for (const auto *n : invitations)
            addNote(n);
        if (!accepted.empty()) {
            SharedListRow notesCaption;
            notesCaption.kind = SharedListRow::Kind::caption;
            notesCaption.caption = QStringLiteral("Notlar");
            // Gives this caption the larger space above, to set it apart from the invitation cards
            // before it.
            notesCaption.topCaption = false;
            rows_.push_back(notesCaption);
        }
    }
    for (const auto *n : accepted)
        addNote(n);
    endResetModel();
}

int SharedNotesModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant SharedNotesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const SharedListRow &row = rows_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        // Upper-casing goes through the Turkish locale so that "i" becomes "İ"; the default
        // mapping would give "I".
        return row.kind == SharedListRow::Kind::caption ? turkishLocale().toUpper(row.caption) : row.card.title;
    case Qt::AccessibleTextRole:
        if (row.kind == SharedListRow::Kind::caption)
            return turkishLocale().toUpper(row.caption);
        // The warning pill is only painted, so its text is joined to the title for screen readers,
        // as in "Adsız not, Güncellenemedi".
        return row.card.mark.isEmpty() ? row.card.title : row.card.title + QStringLiteral(", ") + row.card.mark;
    case IDRole:
        return row.id;
    case KindRole:
        return int(row.kind);
    default:
        return {};
    }
}

Qt::ItemFlags SharedNotesModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return Qt::NoItemFlags;
    // Cards are enabled but not selectable, as the selection lives in the UI state. Captions get
    // no flags and so are inert.
    return rows_[std::size_t(index.row())].kind == SharedListRow::Kind::note ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// ---- SharedNoteCardDelegate ------------------------------------------------------

SharedNoteCardDelegate::SharedNoteCardDelegate(SelectedID selected, QObject *parent)
    : QStyledItemDelegate(parent)
    , selected_(std::move(selected))
{ }

QSize SharedNoteCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The rows are read straight from the model's own type. With a proxy model in between, the
    // cast would fail and the rows would have no size and stay unpainted.
    const auto *model = qobject_cast<const SharedNotesModel *>(index.model());
    if (!model || index.row() >= int(model->rows().size()))
        return {};
    const SharedListRow &row = model->rows()[std::size_t(index.row())];
    const int width = viewWidth(option);
    if (row.kind == SharedListRow::Kind::caption)
        return QSize(width, int(std::ceil(captionHeight(row))));
    // The gap between cards belongs to the row's height; paint takes it off again at the bottom of
    // the card.
    return QSize(width, int(std::ceil(cardHeight(row.card, width) + kCardGap)));
}

void SharedNoteCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const SharedNotesModel *>(index.model());
    if (!model || index.row() >= int(model->rows().size()))
        return;
    const SharedListRow &row = model->rows()[std::size_t(index.row())];
    const Palette &palette = Palette::of(appearanceOf(option.widget));
    const ListFonts &f = listFonts();
    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF rect(option.rect);
    if (row.kind == SharedListRow::Kind::caption) {
        p.setFont(f.caption);
        p.setPen(palette.textTertiary);
        const QRectF text(rect.left() + 8, rect.top() + (row.topCaption ? 6 : 12), rect.width() - 16,
            lineHeight(f.caption));
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetricsF(f.caption).elidedText(turkishLocale().toUpper(row.caption), Qt::ElideRight, text.width()));
        p.restore();
        return;
    }
    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp.
    const QRectF card = rect.adjusted(0.5, 0.5, -0.5, -0.5 - kCardGap);
    // Asked afresh at every paint, so a changed selection needs a repaint and no model update.
    const std::optional<QString> selected = selected_ ? selected_() : std::nullopt;
    if (selected && *selected == row.id) {
        QPainterPath shape;
        shape.addRoundedRect(card, 12, 12);
        p.fillPath(shape, palette.surface);
        p.setPen(QPen(palette.border, 1));
        p.drawPath(shape);
    }
    // Comes after the selection fill, which would otherwise cover it.
    paintItemFocus(p, option, card, 12, palette);
    const QRectF inner = card.adjusted(kCardPadding, kCardPadding, -kCardPadding, -kCardPadding);
    double y = inner.top();
    // Title, at least 4 points of room, the date.
    const double titleHeight = lineHeight(f.title);
    const QFontMetricsF dateMetrics(f.date);
    // The date is measured first and keeps its full width, while the title is elided into what
    // remains. With 240 inside and a date of 40, the title gets 240 - 40 - 8 - 4 = 188.
    const double dateWidth = std::ceil(dateMetrics.horizontalAdvance(row.card.date));
    p.setFont(f.date);
    p.setPen(palette.textTertiary);
    p.drawText(QRectF(inner.right() - dateWidth, y, dateWidth, titleHeight),
        Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, row.card.date);
    const double titleWidth = std::max(0.0, inner.width() - dateWidth - 8 - 4);
    p.setFont(f.title);
    p.setPen(palette.ink);
    p.drawText(QRectF(inner.left(), y, titleWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetricsF(f.title).elidedText(row.card.title, Qt::ElideRight, titleWidth));
    y += titleHeight + kLineGap;
    // Up to two preview lines.
    p.setFont(f.preview);
    p.setPen(palette.textSecondary);
    const QStringList lines = wrappedLines(row.card.preview, f.preview, inner.width(), 2);
    for (const QString &line : lines) {
        p.drawText(QRectF(inner.left(), y, inner.width(), previewLineHeight()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += previewLineHeight();
    }
    if (lines.isEmpty())
        y += previewLineHeight();
    y += kLineGap;
    // The two pills.
    const double first
        = paintPill(p, inner.left(), y, inner.width() * 0.7, row.card.ownerPill, PillLook::accent, palette);
    // The first pill may take at most 70 percent of the width, which leaves room for the role. At
    // 240 inside it stops at 168, and this pill has at least 66.
    const double second = paintPill(
        p, inner.left() + first + 6, y, inner.width() - first - 6, row.card.rolePill, PillLook::plain, palette);
    // The 12 stands for the two gaps of 6. With 240 inside and pills of 90 and 70, the mark has 68
    // left. At 28 or less it is dropped, since after the padding hardly any text would fit; the
    // accessible text still carries it.
    const double left = inner.width() - first - second - 12;
    if (!row.card.mark.isEmpty() && left > 28)
        paintPill(p, inner.left() + first + second + 12, y, left, row.card.mark, PillLook::warning, palette);
    p.restore();
}

// ---- SharedNotesList ---------------------------------------------------------------

SharedNotesList::SharedNotesList(SharingEnvironment env, QWidget *parent)
    : QWidget(parent)
    , env_(std::move(env))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    refused_ = new NoticeBox(QStringLiteral("alert-triangle"), &Palette::danger, this);
    layout->addWidget(refused_);

    list_ = new QListView(this);
    list_->setFrameShape(QFrame::NoFrame);
    // The view's own selection is off so that it cannot disagree with the selected share ID, which
    // is the one source for the highlighted card.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lays the rows out again when the width changes, because a preview may then wrap to a
    // different number of lines and change the card's height.
    list_->setResizeMode(QListView::Adjust);
    list_->setMouseTracking(true);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    list_->setAccessibleName(QStringLiteral("Paylaşılan notlar"));
    model_ = new SharedNotesModel(list_);
    list_->setModel(model_);
    // The delegate's callback holds this plain pointer, so the UI state has to stay alive for as
    // long as the list can paint. Without a UI state no card is shown as selected.
    UIState *ui = env_.ui;
    list_->setItemDelegate(new SharedNoteCardDelegate(
        [ui]() -> std::optional<QString> { return ui ? ui->selectedShareID() : std::nullopt; }, list_));
    layout->addWidget(list_, 1);

    empty_ = new QWidget(this);
    auto *emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setContentsMargins(16, 40, 16, 0);
    emptyLayout->setSpacing(10);
    emptySymbol_ = new QLabel(empty_);
    emptySymbol_->setAlignment(Qt::AlignHCenter);
    emptyLabel_ = new QLabel(empty_);
    emptyLabel_->setTextFormat(Qt::PlainText);
    emptyLabel_->setWordWrap(true);
    emptyLabel_->setAlignment(Qt::AlignHCenter);
    emptyLabel_->setFont(themeFont(14, QFont::Normal));
    emptyLayout->addWidget(emptySymbol_);
    emptyLayout->addWidget(emptyLabel_);
    emptyLayout->addStretch(1);
    layout->addWidget(empty_, 1);

    // Captions carry no ID and are ignored here. The choice only writes the UI state; the
    // highlight follows from that object's change signal.
    auto choose = [this](const QModelIndex &index) {
        const QString id = index.data(SharedNotesModel::IDRole).toString();
        if (!id.isEmpty() && env_.ui)
            env_.ui->setSelectedShareID(id);
    };
    connect(list_, &QAbstractItemView::clicked, this, choose);
    connect(list_, &QAbstractItemView::activated, this, choose);
    // Repainting the viewport is enough, because neither the rows nor their sizes depend on the
    // selection.
    if (env_.ui)
        connect(env_.ui, &UIState::selectedShareIDChanged, list_->viewport(), qOverload<>(&QWidget::update));
    // A state change needs the rebuild as well as a notes change, since the refusal notice and the
    // problem text are read from the state.
    if (env_.shares) {
        connect(env_.shares, &ShareManager::notesChanged, this, &SharedNotesList::rebuild);
        connect(env_.shares, &ShareManager::stateChanged, this, &SharedNotesList::rebuild);
    }
    applyColours();
    rebuild();
}

QString SharedNotesList::refusedText() const
{
    // isHidden looks at the widget's own flag, so the answer is right even while the window has
    // not been shown yet; isVisible would be false then.
    return refused_->isHidden() ? QString() : refused_->text();
}

QString SharedNotesList::emptyText() const
{
    return empty_->isHidden() ? QString() : emptyLabel_->text();
}

void SharedNotesList::rebuild()
{
    // Stands in when there is no share manager, so the steps below need no separate case. It is
    // static because it is bound by reference.
    static const std::vector<ShareManager::SharedNote> none;
    const auto &notes = env_.shares ? env_.shares->notes() : none;
    model_->setNotes(notes, env_.dates);
    const bool empty = notes.empty();
    // Exactly one of the list and the empty pane is shown; both have the same stretch and take the
    // same space.
    list_->setHidden(empty);
    empty_->setHidden(!empty);
    std::optional<QString> problem;
    if (env_.shares)
        problem = env_.shares->state().problem;
    refused_->setText(env_.shares ? env_.shares->state().refused.value_or(QString()) : QString());
    // A problem reported by the share manager takes the place of the usual hint. It is seen only
    // while there are no notes, because this label sits in the empty pane.
    emptyLabel_->setText(problem.value_or(
        QStringLiteral("Henüz paylaşılan not yok. Bir notu paylaşmak için notun üstündeki paylaş düğmesine bas.")));
}

void SharedNotesList::paintEvent(QPaintEvent *event)
{
    // Checked at paint time, so a change of appearance is picked up without a signal, and the
    // colours are set again only when the look differs.
    if (look_.changed(this))
        applyColours();
    QWidget::paintEvent(event);
}

void SharedNotesList::applyColours()
{
    const Palette &palette = Palette::of(appearanceOf(this));
    // The colour and the pixel density are baked into the pixmap, so it has to be drawn anew when
    // the look changes; a label's text colour alone would not reach it.
    emptySymbol_->setPixmap(symbolPixmap(QStringLiteral("users"), 28, palette.textTertiary, devicePixelRatioF()));
    setTextColour(emptyLabel_, palette.textTertiary);
}

} // namespace pellum::sharing
