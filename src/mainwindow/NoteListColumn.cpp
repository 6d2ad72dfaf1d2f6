/*
 * Builds the note list's column and connects its controls to a feed that fills the cards. Scope,
 * vault, sort and date changes go through refresh(), while the search text goes straight to the
 * feed; when the feed reports changed rows, showRows() brings the header and the empty text into
 * line. Clicks, the row menu and drags carry a note's id rather than a row, so they still name the
 * same note after the list has changed. Colours are applied at paint time.
 */
#include "mainwindow/NoteListColumn.h"

#include "app/model/AppModel.h"
#include "app/model/UIState.h"
#include "app/ui/ShownText.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"
#include "mainwindow/NoteDrag.h"
#include "mainwindow/NoteListFeed.h"
#include "mainwindow/NoteListLogic.h"
#include "notes/NoteListCard.h"
#include "vault/Vault.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pellum {

NoteListColumn::NoteListColumn(AppModel &app, UIState &ui, QWidget *parent, DateContext context)
    : QWidget(parent)
    , app_(app)
    , ui_(ui)
    , context_(std::move(context))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 22, 16, 10);
    header->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // A long notebook name ends in "…"; the whole name is its tooltip.
    title_ = new ElidedLabel(this);
    // Notebook names are the user's text; as plain text, markup in a name is shown literally.
    title_->setTextFormat(Qt::PlainText);
    QFont titleFont = themeFont(20, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    title_->setFont(titleFont);
    // A small minimum lets the column become narrower than a long title.
    title_->setMinimumWidth(10);
    count_ = new ElidedLabel(this);
    count_->setTextFormat(Qt::PlainText);
    count_->setFont(themeFont(13, QFont::Normal));
    texts->addWidget(title_);
    texts->addWidget(count_);
    header->addLayout(texts, 1);
    // The invalid colour is a placeholder; applyAppearance() sets the style and the icon at the
    // first paint.
    sort_ = new StyledButton(QString(), ButtonStyle::icon(32, QColor()), this);
    sort_->setIconSize(QSize(15, 15));
    sort_->setAccessibleName(QStringLiteral("Sırala"));
    connect(sort_, &QAbstractButton::clicked, this, [this] {
        sortByTitle_ = !sortByTitle_;
        refresh();
    });
    header->addWidget(sort_, 0, Qt::AlignBottom);
    column->addLayout(header);

    search_ = new SearchField(QStringLiteral("Bu listede ara"), 34, this);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 0, 12, 10);
    searchRow->addWidget(search_);
    column->addLayout(searchRow);

    cards_ = new NoteListCardView(this);
    cards_->cardDelegate()->setDateContext(context_);
    cards_->setContextMenuPolicy(Qt::CustomContextMenu);
    // An item view gets its mouse events on the viewport, so a filter on cards_ itself would miss
    // the presses that start a drag.
    cards_->viewport()->installEventFilter(this);
    feed_ = new NoteListFeed(*cards_->cardModel(), this);
    connect(feed_, &NoteListFeed::rowsChanged, this, &NoteListColumn::showRows);
    connect(search_, &SearchField::textChanged, feed_, &NoteListFeed::setSearch);
    connect(cards_, &NoteListCardView::noteChosen, this, &NoteListColumn::openNote);
    connect(cards_, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            openNote(index.data(NoteCardModel::IDRole).toString());
    });
    connect(cards_, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // For a scroll area the requested position is in viewport coordinates, which is what
        // indexAt() takes and why the viewport maps it to the screen below.
        const QModelIndex index = cards_->indexAt(at);
        if (!index.isValid())
            return;
        QMenu *menu = makeRowMenu(index.data(NoteCardModel::IDRole).toString(), this);
        // popup() returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(cards_->viewport()->mapToGlobal(at));
    });
    auto *listRow = new QHBoxLayout;
    listRow->setContentsMargins(8, 0, 8, 16);
    listRow->addWidget(cards_);
    column->addLayout(listRow, 1);

    empty_ = new QLabel(this);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setFont(themeFont(14, QFont::Normal));
    empty_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    empty_->setContentsMargins(0, 40, 0, 0);
    column->addWidget(empty_, 1);

    connect(&ui_, &UIState::scopeChanged, this, &NoteListColumn::refresh);
    // A new selection only moves the highlight; the rows are not listed again.
    connect(&ui_, &UIState::selectedNoteIDChanged, this, [this] { cards_->setSelectedNoteID(ui_.selectedNoteID()); });
    connect(&app_, &AppModel::vaultChanged, this, &NoteListColumn::refresh);
    // Comes last, so that a rowsChanged caused by this first listing already reaches showRows().
    refresh();
}

NoteListColumn::~NoteListColumn()
{
    // Left alone, these connections would last until the QObject base is destroyed, when this
    // class's members are already gone; a signal sent meanwhile would run refresh() or the
    // selection lambda on them.
    disconnect(&ui_, nullptr, this, nullptr);
    disconnect(&app_, nullptr, this, nullptr);
}

void NoteListColumn::setDateContext(DateContext context)
{
    // Copied here before the argument is moved on: the column needs its own context for refresh(),
    // the delegate one for the cards.
    context_ = context;
    cards_->cardDelegate()->setDateContext(std::move(context));
    refresh();
}

void NoteListColumn::refresh()
{
    // Passes everything the listing depends on except the search, which the feed has from
    // textChanged.
    feed_->show(app_.vault(), ui_.scope(), sortByTitle_, context_);
}

void NoteListColumn::dropNotes()
{
    feed_->drop();
}

void NoteListColumn::showRows()
{
    const qsizetype rows = cards_->cardModel()->rowCount();
    title_->setText(shownLine(noteListTitle(ui_.scope())));
    title_->setToolTip(title_->text());
    count_->setText(noteCountText(rows));
    sort_->setToolTip(sortButtonTooltip(sortByTitle_));
    // While a search runs the rows shown answer the last one: no "none
    // found" before it is known.
    const bool empty = rows == 0;
    // With no rows and a search still running, the card view stays visible and blank; the text
    // appears only once the feed is no longer searching.
    const bool tellEmpty = empty && !feed_->searching();
    // The highlight is set again because the rows it applied to may have been replaced.
    cards_->setSelectedNoteID(ui_.selectedNoteID());
    // Exactly one of the two is visible. Both have stretch 1 in the column, so they take each
    // other's place without moving the header.
    cards_->setVisible(!tellEmpty);
    empty_->setVisible(tellEmpty);
    empty_->setText(tellEmpty ? emptyNoteListText(feed_->shownSearch()) : QString());
}

QString NoteListColumn::titleText() const
{
    return title_->text();
}

QString NoteListColumn::countText() const
{
    return count_->text();
}

QString NoteListColumn::emptyText() const
{
    return empty_->text();
}

QString NoteListColumn::search() const
{
    return search_->text();
}

void NoteListColumn::setSearch(const QString &text)
{
    search_->setText(text);
}

std::vector<QString> NoteListColumn::listedIDs() const
{
    std::vector<QString> ids;
    const NoteCardModel &model = *cards_->cardModel();
    for (int row = 0; row < model.rowCount(); ++row)
        ids.push_back(model.noteAt(row)->id);
    return ids;
}

void NoteListColumn::openNote(const QString &id)
{
    openListedNote(ui_, id);
}

QMenu *NoteListColumn::makeRowMenu(const QString &id, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // Without a vault, or when the note is gone, the menu offers to pin.
    bool pinned = false;
    if (Vault *vault = app_.vault())
        if (auto note = vault->note(id))
            pinned = note->payload.pinned;
    // The actions capture the id and ask for the vault when triggered, not when the menu is built,
    // since the vault may change while the menu is open.
    QPointer<NoteListColumn> self(this);
    menu->addAction(pinned ? QStringLiteral("&Sabitlemeyi kaldır") : QStringLiteral("&Sabitle"), this, [self, id] {
        if (self)
            toggleNotePin(self->app_.vault(), id);
    });
    QAction *trash = menu->addAction(QStringLiteral("Çöp &kutusuna taşı"), this, [self, id] {
        if (self)
            trashListedNote(self->app_.vault(), self->ui_, id);
    });
    trash->setProperty("destructive", true);
    return menu;
}

// The caller owns the result until it hands it on; in startDrag() the QDrag takes it over.
QMimeData *NoteListColumn::dragData(const QString &id)
{
    auto *mime = new QMimeData;
    mime->setText(noteDragPayload(id));
    return mime;
}

void NoteListColumn::startDrag(const QString &id)
{
    const NoteCardModel &model = *cards_->cardModel();
    // The note may have left the list since the press; then no drag starts.
    const std::optional<int> row = model.rowOf(id);
    const Note *note = row ? model.noteAt(*row) : nullptr;
    if (!note)
        return;
    // The preview: the display title on one line on a small card.
    const Palette &pal = Palette::of(appearanceOf(this));
    const QFont font = themeFont(13, QFont::Medium);
    const QFontMetricsF m(font);
    const QString title = m.elidedText(shownLine(noteDisplayTitle(*note)), Qt::ElideRight, 260);
    // Leaves 10 units at the left and right of the title and 6 above and below.
    const QSizeF size(m.horizontalAdvance(title) + 20, m.height() + 12);
    const qreal dpr = devicePixelRatioF();
    // The pixmap is sized in device pixels but drawn in logical ones: at a ratio of 2, a card of
    // 100 by 28 gets 200 by 56 pixels.
    QPixmap pm((size * dpr).toSize());
    pm.setDevicePixelRatio(dpr);
    // A new pixmap's contents are undefined, and the rounded corners leave parts that the card
    // does not cover.
    pm.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the pixmap before the
        // drag receives it.
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), size), 8, 8);
        p.fillPath(path, pal.surface);
        p.setFont(font);
        p.setPen(pal.ink);
        p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, title);
    }
    auto *drag = new QDrag(this);
    drag->setMimeData(dragData(id));
    drag->setPixmap(pm);
    // Returns only when the drag is over. The result is not used, because filing the note under a
    // notebook is the work of the drop's receiver.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

bool NoteListColumn::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cards_->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *me = static_cast<QMouseEvent *>(event);
            const QModelIndex index = cards_->indexAt(me->position().toPoint());
            // Cleared on a press of whichever button, so a right click during a held left button
            // cancels the pending drag.
            pressedID_.reset();
            if (me->button() == Qt::LeftButton && index.isValid()) {
                pressedID_ = index.data(NoteCardModel::IDRole).toString();
                pressAt_ = me->position().toPoint();
            }
        } else if (event->type() == QEvent::MouseMove && pressedID_) {
            auto *me = static_cast<QMouseEvent *>(event);
            // The distance is horizontal plus vertical: with a start distance of 10, moving 6
            // across and 4 down begins the drag.
            if ((me->buttons() & Qt::LeftButton)
                && (me->position().toPoint() - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
                // Copied and cleared before startDrag(), which handles events while it runs; with
                // pressedID_ still set, a move arriving then could start a second drag.
                const QString id = *pressedID_;
                pressedID_.reset();
                startDrag(id);
                // The move that became a drag is kept from the view. Presses and releases go on to
                // it, so ordinary clicks still work.
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            pressedID_.reset();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NoteListColumn::applyAppearance()
{
    const Appearance appearance = appearanceOf(this);
    // Called on each paint, so it must do nothing while the appearance is unchanged: setting the
    // icon schedules another paint, and without this return the column would repaint endlessly.
    if (appliedAppearance_ == appearance)
        return;
    appliedAppearance_ = appearance;
    const Palette &pal = Palette::of(appearance);
    setTextColour(title_, pal.ink);
    setTextColour(count_, pal.textTertiary);
    setTextColour(empty_, pal.textTertiary);
    sort_->setButtonStyle(ButtonStyle::icon(32, pal.textSecondary));
    sort_->setIcon(symbolIcon(QStringLiteral("arrows-sort"), pal.textSecondary));
}

void NoteListColumn::paintEvent(QPaintEvent *)
{
    applyAppearance();
    QPainter p(this);
    p.fillRect(rect(), Palette::of(appearanceOf(this)).panel);
}

} // namespace pellum
