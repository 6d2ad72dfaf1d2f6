/*
 * Shows the password list and keeps it in step with the vault, the search text, the expansion
 * state and the selection. New rows come through refresh: passwordListRows computes them and the
 * model's apply turns the difference into row signals for the view. Clicks and keys travel the
 * other way, from the view's signals to clickRow, which changes the shared list state or the
 * selected entry and lets their change signals update the display. Sort keys that still have to be
 * made are computed on a job pool; while keying_ is set, the old rows stay and refreshes wait for
 * the result.
 */
#include "passwords/PasswordListBody.h"

#include "app/model/UIState.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/StyledButton.h"
#include "passwords/PasswordListState.h"
#include "passwords/PasswordRow.h"
#include "passwords/PasswordViewHost.h"
#include "platform/ThreadPools.h"
#include "platform/UserDefaults.h"
#include "vault/Vault.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace pellum {

// ---- Model -------------------------------------------------------------------

int PasswordListModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children, so a valid parent reports none.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant PasswordListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const PasswordGroups::Row &r = row(index.row());
    const bool header = r.kind == PasswordGroups::Row::Kind::header;
    switch (role) {
    case rowIDRole:
        return r.id();
    case Qt::DisplayRole:
        return header ? r.group.label : displayTitle(*r.entry);
    case Qt::AccessibleTextRole:
        // In selection mode the header leads with its select-all box.
        if (header && selection_.active)
            return r.group.label + QStringLiteral(" grubunun tümünü seç");
        if (header)
            return r.group.label + QStringLiteral(", ") + QString::number(r.group.entries.size())
                + QStringLiteral(" kayıt");
        return displayTitle(*r.entry);
    case Qt::AccessibleDescriptionRole:
        if (header)
            return r.expanded ? QStringLiteral("Açık") : QStringLiteral("Kapalı");
        // The row's one-time-code mark.
        return r.entry->payload.otpauth.isEmpty() ? QVariant() : QVariant(QStringLiteral("Tek kullanımlık kod"));
    case Qt::CheckStateRole: {
        if (!header || !selection_.active)
            return {};
        // With one of three entries selected the header is partially checked, with three of three
        // it is checked. Ids selected in other groups do not count.
        int selected = 0;
        for (const SharedPasswordEntry &e : r.group.entries)
            selected += selection_.ids.contains(e->id) ? 1 : 0;
        if (selected == 0)
            return Qt::Unchecked;
        return selected == int(r.group.entries.size()) ? Qt::Checked : Qt::PartiallyChecked;
    }
    default:
        return {};
    }
}

// The checkable flag is given under the same condition as the check state in data: a header while
// selecting. The two have to change together.
Qt::ItemFlags PasswordListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractListModel::flags(index);
    if (index.isValid() && index.row() < int(rows_.size()) && selection_.active
        && row(index.row()).kind == PasswordGroups::Row::Kind::header)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

void PasswordListModel::setSelection(const PasswordSelection &selection)
{
    // An unchanged selection sends no signal. Otherwise all rows are announced, since leaving or
    // entering the mode changes the text and check state of every header.
    if (selection_.active == selection.active && selection_.ids == selection.ids)
        return;
    selection_ = selection;
    touchAll();
}

// Turns the difference between old and new rows into moves, removals and insertions instead of a
// model reset, which would lose the view's current row. Rows with matching ids at both ends stay,
// and only the middle between them is restructured. Old A B C D and new A X D give a head of 1 and
// a tail of 1: B and C are removed, then X is inserted at row 1.
void PasswordListModel::apply(std::vector<PasswordGroups::Row> rows)
{
    const std::size_t oldCount = rows_.size();
    const std::size_t newCount = rows.size();
    std::size_t head = 0;
    while (head < oldCount && head < newCount && rows_[head].sameID(rows[head]))
        ++head;
    std::size_t tail = 0;
    // Both limits subtract the head, so a row already matched from the front is not counted again
    // from the back, and the middle counts cannot go below zero.
    while (tail < oldCount - head && tail < newCount - head
        && rows_[oldCount - 1 - tail].sameID(rows[newCount - 1 - tail]))
        ++tail;
    // Rows kept by identity: updated in place when their content changed.
    auto update = [this](std::size_t at, PasswordGroups::Row &&fresh) {
        if (rows_[at] == fresh)
            return;
        rows_[at] = std::move(fresh);
        const QModelIndex i = index(int(at));
        Q_EMIT dataChanged(i, i);
    };
    // The head has the same positions before and after, so it can be updated before the structure
    // changes. This moves rows out of the new list; later steps must not read its head again.
    for (std::size_t i = 0; i < head; ++i)
        update(i, std::move(rows[i]));
    const std::size_t oldMiddle = oldCount - head - tail;
    const std::size_t newMiddle = newCount - head - tail;

    // One row that moved (an entry renamed or given another site): the
    // middle is the same rows with the first or the last one elsewhere.
    const auto sameRun = [&](std::size_t oldFrom, std::size_t newFrom, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            if (!rows_[oldFrom + i].sameID(rows[newFrom + i]))
                return false;
        return true;
    };
    // A move needs at least two rows: a single differing row is a replacement, handled by the
    // removal and insertion below.
    if (oldMiddle == newMiddle && oldMiddle >= 2) {
        const std::size_t k = oldMiddle;
        const auto first = rows_.begin() + qsizetype(head);
        const int from = int(head);
        const int last = int(head + k - 1);
        bool moved = false;
        if (rows_[head].sameID(rows[head + k - 1]) && sameRun(head + 1, head, k - 1)) {
            // Qt takes the destination as the row to insert before, counted before the move, hence
            // last + 1. With A B C D becoming A C D B, row 1 moves to before row 4, and the
            // rotation does the same to the vector.
            beginMoveRows({}, from, from, {}, last + 1);
            std::rotate(first, first + 1, first + qsizetype(k));
            endMoveRows();
            moved = true;
        } else if (rows_[head + k - 1].sameID(rows[head]) && sameRun(head, head + 1, k - 1)) {
            // The opposite case: the last row of the middle goes before its first, as when A B C D
            // becomes A D B C.
            beginMoveRows({}, last, last, {}, from);
            std::rotate(first, first + qsizetype(k - 1), first + qsizetype(k));
            endMoveRows();
            moved = true;
        }
        if (moved) {
            // After the move the ids line up with the new rows from head to the end, so this loop
            // covers both the middle and the tail.
            for (std::size_t i = head; i < newCount; ++i)
                update(i, std::move(rows[i]));
            return;
        }
    }

    // Removal comes before insertion, so both start at row head and rows_ matches the counts
    // announced to the view at each step.
    if (oldMiddle > 0) {
        beginRemoveRows({}, int(head), int(head + oldMiddle - 1));
        rows_.erase(rows_.begin() + qsizetype(head), rows_.begin() + qsizetype(head + oldMiddle));
        endRemoveRows();
    }
    if (newMiddle > 0) {
        beginInsertRows({}, int(head), int(head + newMiddle - 1));
        rows_.insert(rows_.begin() + qsizetype(head), std::make_move_iterator(rows.begin() + qsizetype(head)),
            std::make_move_iterator(rows.begin() + qsizetype(head + newMiddle)));
        endInsertRows();
    }
    // With the middle replaced, a tail row has the same position in rows_ and in the new list, so
    // one index serves both.
    for (std::size_t i = 0; i < tail; ++i)
        update(head + newMiddle + i, std::move(rows[head + newMiddle + i]));
}

void PasswordListModel::touchAll()
{
    // On an empty model the last index would be row -1, so nothing is announced.
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1));
}

std::vector<PasswordGroups::Row> passwordListRows(const Vault *vault, PasswordListIndex &index, bool bySite,
    const QString &search, const QHash<QString, bool> &expansion)
{
    // Without a vault the index is cleared too, so that entries of the previous one are not
    // carried over.
    if (!vault) {
        index.clear();
        return {};
    }
    const std::vector<PasswordEntry> &entries = vault->passwords();
    // The index must be brought up to date first: both the groups and the lookup by position below
    // read from it.
    index.update(entries);
    // Search results are a flat list even when the layout is by site.
    if (bySite && !hasSearchText(search))
        return PasswordGroups::rows(index.groups(), expansion);
    const std::vector<const PasswordEntry *> picked = UIState::passwordPointers(*vault, search);
    std::vector<PasswordGroups::Row> rows;
    rows.reserve(picked.size());
    for (const PasswordEntry *e : picked) {
        // The distance from the start of the vault's list is the entry's position, 2 for the third
        // entry; it holds because the picked pointers point into that list. When the index has no
        // shared entry there, the row gets a copy of its own.
        SharedPasswordEntry shared = index.entryAt(std::size_t(e - entries.data()));
        rows.push_back(shared ? PasswordGroups::Row::entryRow(std::move(shared), false)
                              : PasswordGroups::Row::entryRow(*e, false));
    }
    return rows;
}

// ---- View --------------------------------------------------------------------

void PasswordListView::mouseReleaseEvent(QMouseEvent *event)
{
    // Row and offset are read before the base class handles the release, so nothing it sets off
    // can shift them. The offset counts from the row's left edge, which is what clickRow compares
    // with the width of the mark.
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool onRow = event->button() == Qt::LeftButton && index.isValid();
    const int x = onRow ? event->position().toPoint().x() - visualRect(index).left() : 0;
    QListView::mouseReleaseEvent(event);
    if (onRow)
        Q_EMIT rowClicked(index.row(), x);
}

void PasswordListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    // The keypad flag is tolerated so that Enter on the number pad works like Return; keys with
    // other modifiers keep the view's usual behaviour.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QListView::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (current.isValid())
            Q_EMIT rowActivated(current.row());
        return;
    case Qt::Key_Space:
        if (current.isValid())
            Q_EMIT rowToggled(current.row());
        return;
    case Qt::Key_Escape:
        // Without a handler, or when the handler declines, the event is ignored and Qt passes it
        // on to the parent widget.
        if (!escape_ || !escape_())
            event->ignore();
        return;
    default:
        QListView::keyPressEvent(event);
    }
}

// ---- Body --------------------------------------------------------------------

PasswordListBody::PasswordListBody(PasswordViewHost &host, UIState &ui, PasswordListState &state, QWidget *parent)
    : QWidget(parent)
    , host_(host)
    , ui_(ui)
    , state_(state)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    layoutSwitch_ = new SegmentedControl(this);
    layoutSwitch_->setAccessibleName(QStringLiteral("Görünüm"));
    bySite_ = layoutSwitch_->addSegment(QStringLiteral("Sitelere göre"));
    flat_ = layoutSwitch_->addSegment(QStringLiteral("Düz liste"));
    bySite_->setAccessibleDescription(QStringLiteral("Görünüm"));
    toolbar->addWidget(layoutSwitch_);
    connect(bySite_, &QAbstractButton::clicked, this, [this] { setBySite(true); });
    connect(flat_, &QAbstractButton::clicked, this, [this] { setBySite(false); });
    toolbar->addStretch(1);
    select_ = new StyledButton(QStringLiteral("Seç"), ButtonStyle::outline(), this);
    connect(select_, &QAbstractButton::clicked, this, [this] {
        PasswordSelection s = state_.selection();
        s.active = true;
        state_.setSelection(s);
    });
    toolbar->addWidget(select_);
    column->addLayout(toolbar);

    list_ = new PasswordListView(this);
    model_ = new PasswordListModel(this);
    // The delegate asks for this state through callbacks instead of storing it, so a change of
    // selection or highlight needs a repaint and no new rows.
    PasswordRowDelegate::Look look;
    look.selecting = [this] { return state_.selection().active; };
    look.isSelected = [this](const QString &id) { return state_.selection().ids.contains(id); };
    look.isHighlighted = [this](const QString &id) { return ui_.selectedPasswordID() == id; };
    list_->setItemDelegate(new PasswordRowDelegate(std::move(look), list_));
    list_->setModel(model_);
    list_->setFrameShape(QFrame::NoFrame);
    // User input does not touch the view's own selection. The selection lives in the list state,
    // and mirrorSelection copies it into the view.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setUniformItemSizes(false);
    list_->setMouseTracking(false);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(list_, &PasswordListView::rowClicked, this, &PasswordListBody::clickRow);
    connect(list_, &PasswordListView::rowActivated, this, &PasswordListBody::activateRow);
    connect(list_, &PasswordListView::rowToggled, this, &PasswordListBody::toggleRow);
    // Walked by the keyboard: the first row becomes current as the list
    // takes the focus.
    list_->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(list_, 1);

    connect(&host_, &PasswordViewHost::vaultChanged, this, [this] {
        watchVault();
        refresh();
    });
    connect(&state_, &PasswordListState::searchChanged, this, &PasswordListBody::refresh);
    connect(&state_, &PasswordListState::expansionChanged, this, &PasswordListBody::refresh);
    // A changed selection leaves the rows as they are, so this skips the rebuild and updates only
    // the toolbar, the mirrored selection and the painting.
    connect(&state_, &PasswordListState::selectionChanged, this, [this] {
        updateToolbar();
        mirrorSelection();
        list_->viewport()->update();
    });
    connect(&ui_, &UIState::selectedPasswordIDChanged, list_->viewport(), qOverload<>(&QWidget::update));
    watchVault();
    refresh();
}

PasswordListBody::~PasswordListBody() = default;

bool PasswordListBody::bySite() const
{
    // Grouped by site until the user has chosen otherwise.
    return host_.defaults().boolean(QString::fromUtf16(kBySiteKey)).value_or(true);
}

void PasswordListBody::setBySite(bool on)
{
    host_.defaults().setBoolean(QString::fromUtf16(kBySiteKey), on);
    refresh();
}

void PasswordListBody::watchVault()
{
    // Called from refresh as well, so it returns at once when the vault is the same. On a change
    // the old connection is cut first, which leaves one vault at most driving the list.
    if (watched_ == host_.vault())
        return;
    disconnect(vaultConnection_);
    watched_ = host_.vault();
    if (watched_)
        vaultConnection_ = connect(watched_, &Vault::passwordsChanged, this, &PasswordListBody::passwordsChanged);
}

// Refreshes at once when the index has no keys to make; otherwise runs that work on the job pool
// and calls itself again at the end. The second call asks the index anew, so changes that came in
// meanwhile, which return early here, are picked up then, with another round if they need one.
void PasswordListBody::passwordsChanged()
{
    if (keying_)
        return; // the keying's end refreshes
    std::optional<PasswordListIndex::Keying> keying;
    if (const Vault *vault = host_.vault())
        keying = index_.keyingOf(vault->passwords());
    if (!keying) {
        refresh();
        return;
    }
    // The old rows stay on screen until the keys are made; the keying
    // holds copies of what it reads.
    keying_ = true;
    auto *watcher = new QFutureWatcher<PasswordListIndex::Keyed>(this);
    // The watcher is a child of this widget, so the callback does not run after the widget is
    // gone. keying_ has to be cleared before the closing call, which would otherwise return early,
    // and the result adopted before it, or the same keys would be asked for again.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        keying_ = false;
        index_.adopt(watcher->future().takeResult());
        passwordsChanged();
    });
    // Set after the connection, so a job that finishes quickly cannot signal before anyone
    // listens.
    watcher->setFuture(QtConcurrent::run(platform::jobPool(), std::move(*keying)));
}

void PasswordListBody::refresh()
{
    watchVault();
    // A new search text or expansion during keying is not lost: the refresh at its end reads the
    // state afresh.
    if (keying_)
        return;
    model_->apply(passwordListRows(host_.vault(), index_, bySite(), state_.search(), state_.expansion()));
    // Comes after apply, because the mirrored selection is built from the positions of the new
    // rows.
    mirrorSelection();
    updateToolbar();
}

void PasswordListBody::mirrorSelection()
{
    const PasswordSelection &s = state_.selection();
    model_->setSelection(s);
    // Stays empty outside selection mode, which clears what the view had selected. Headers are
    // left out; their state is the check state in the model.
    QItemSelection picked;
    if (s.active)
        for (int i = 0; i < model_->rowCount(); ++i) {
            const PasswordGroups::Row &r = model_->row(i);
            if (r.kind == PasswordGroups::Row::Kind::entry && s.ids.contains(r.entry->id))
                picked.select(model_->index(i), model_->index(i));
        }
    if (QItemSelectionModel *m = list_->selectionModel(); m && m->selection() != picked)
        m->select(picked, QItemSelectionModel::ClearAndSelect);
}

void PasswordListBody::activateRow(int row)
{
    // kMarkWidth is the first offset outside the mark, as clickRow tests for less than it. A
    // header therefore opens or closes, while an entry ignores the offset.
    if (row < 0 || row >= model_->rowCount())
        return;
    // A header opens or closes its group, whatever the mode.
    clickRow(row, PasswordRowDelegate::kMarkWidth);
}

void PasswordListBody::toggleRow(int row)
{
    // Outside selection mode there is no box to tick, so the key does nothing.
    if (row < 0 || row >= model_->rowCount() || !state_.selection().active)
        return;
    // On a header, its select-all box.
    clickRow(row, 0);
}

void PasswordListBody::updateToolbar()
{
    const bool site = bySite();
    // setChecked does not emit clicked, so updating the buttons here does not come back through
    // setBySite.
    bySite_->setChecked(site);
    flat_->setChecked(!site);
    const bool search = hasSearchText(state_.search());
    // Search results are flat in either layout, so the switch would have no visible effect.
    layoutSwitch_->setEnabled(!search);
    select_->setVisible(!state_.selection().active);
}

void PasswordListBody::clickRow(int row, int x)
{
    if (row < 0 || row >= model_->rowCount())
        return;
    // A copy, not a reference: the setters below send signals that can refresh the model and
    // replace the row while it is still being read.
    const PasswordGroups::Row r = model_->row(row);
    const bool selecting = state_.selection().active;
    if (r.kind == PasswordGroups::Row::Kind::entry) {
        if (!selecting) {
            ui_.setSelectedPasswordID(r.entry->id);
            return;
        }
        PasswordSelection s = state_.selection();
        if (s.ids.contains(r.entry->id))
            s.ids.remove(r.entry->id);
        else
            s.ids.insert(r.entry->id);
        state_.setSelection(s);
        return;
    }
    // The left strip of a header is its select-all box only while selecting; elsewhere on the
    // header, or in normal mode, a click opens or closes the group.
    if (selecting && x < PasswordRowDelegate::kMarkWidth) {
        QStringList ids;
        for (const SharedPasswordEntry &e : r.group.entries)
            ids.append(e->id);
        PasswordSelection s = state_.selection();
        s.toggleAll(ids);
        state_.setSelection(s);
        return;
    }
    QHash<QString, bool> expansion = state_.expansion();
    // Stores the opposite of what is shown, not of what was stored. A group that was open only
    // because an entry needs review thus gets an explicit false and stays closed.
    expansion.insert(r.group.key, !r.expanded);
    state_.setExpansion(expansion);
}

} // namespace pellum
