/*
 * Builds the list columns for shared notes and for passwords on a common frame that paints the
 * panel and restyles its children when the appearance changes. The shared column wraps the list of
 * shared notes and keeps a count of accepted shares above it. The password column links a search
 * field, a list, an empty state and a selection bar through one host and one list state. Its
 * refresh() runs on each search edit, vault change and password change, and decides between the
 * list and the empty state.
 */
#include "mainwindow/ListColumns.h"

#include "app/model/AppModel.h"
#include "app/model/FeatureSheets.h"
#include "app/model/GateRequest.h"
#include "app/model/PasswordGate.h"
#include "app/model/UIState.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"
#include "mainwindow/CommandTable.h"
#include "mainwindow/NoteListLogic.h"
#include "passwords/PasswordListBody.h"
#include "passwords/PasswordListHeader.h"
#include "passwords/PasswordListState.h"
#include "passwords/PasswordListTexts.h"
#include "passwords/PasswordMergeSheet.h"
#include "passwords/PasswordSelectionActions.h"
#include "passwords/PasswordViewHost.h"
#include "sharing/ShareManager.h"
#include "sharing/SharedNotesList.h"
#include "vault/Vault.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace pellum {

namespace {

QLabel *heading(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = themeFont(20, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    label->setFont(f);
    return label;
}

} // namespace

void ColumnFrame::paintEvent(QPaintEvent *)
{
    const Appearance appearance = appearanceOf(this);
    // Children are restyled only when the appearance differs from the one last applied, not on
    // every repaint. A widget added to a column later has to get its colours in applyAppearance.
    if (applied_ != appearance) {
        applied_ = appearance;
        applyAppearance(Palette::of(appearance));
    }
    QPainter p(this);
    p.fillRect(rect(), Palette::of(appearance).panel);
}

// ---- SharedListColumn --------------------------------------------------------

SharedListColumn::SharedListColumn(AppModel &app, UIState &ui, QWidget *parent)
    : ColumnFrame(parent)
    , app_(app)
    , ui_(ui)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 22, 16, 10);
    header->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = heading(this);
    title_->setText(QStringLiteral("Paylaşılanlar"));
    count_ = new QLabel(this);
    count_->setTextFormat(Qt::PlainText);
    count_->setFont(themeFont(13, QFont::Normal));
    texts->addWidget(title_);
    texts->addWidget(count_);
    header->addLayout(texts, 1);
    sync_ = new StyledButton(QString(), ButtonStyle::icon(32, QColor()), this);
    sync_->setIconSize(QSize(15, 15));
    sync_->setToolTip(QStringLiteral("Şimdi senkronize et"));
    sync_->setAccessibleName(QStringLiteral("Şimdi senkronize et"));
    connect(sync_, &QAbstractButton::clicked, this, [this] { startSyncNow(app_); });
    header->addWidget(sync_, 0, Qt::AlignBottom);
    column->addLayout(header);
    slot_ = new QWidget(this);
    auto *slotRow = new QVBoxLayout;
    slotRow->setContentsMargins(8, 0, 8, 16);
    slotRow->addWidget(slot_, 1);
    column->addLayout(slotRow, 1);
    const sharing::SharingEnvironment env = sharing::sharingEnvironment(app_, ui_);
    auto *slotLayout = new QVBoxLayout(slot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->addWidget(new sharing::SharedNotesList(env, slot_));
    shares_ = env.shares;
    // The environment may carry no share manager; the count then stays at zero and only account
    // revisions trigger a refresh.
    if (shares_)
        connect(shares_, &sharing::ShareManager::notesChanged, this, &SharedListColumn::refresh);
    connect(&app_, &AppModel::accountRevisionChanged, this, &SharedListColumn::refresh);
    refresh();
}

void SharedListColumn::refresh()
{
    count_->setText(noteCountText(shares_ ? shares_->acceptedCount() : 0));
}

QString SharedListColumn::countText() const
{
    return count_->text();
}

void SharedListColumn::applyAppearance(const Palette &palette)
{
    setTextColour(title_, palette.ink);
    setTextColour(count_, palette.textTertiary);
    sync_->setButtonStyle(ButtonStyle::icon(32, palette.textSecondary));
    sync_->setIcon(symbolIcon(QStringLiteral("rotate-clockwise"), palette.textSecondary));
}

// ---- PasswordListColumn ------------------------------------------------------

PasswordListColumn::PasswordListColumn(AppModel &app, UIState &ui, QWidget *parent)
    : ColumnFrame(parent)
    , app_(app)
    , ui_(ui)
{
    // Host and state come first because the header, the list body and the selection actions below
    // are handed references to them.
    host_ = new AppPasswordViewHost(app_, this);
    state_ = new PasswordListState(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new PasswordListHeader(*host_, ui_, false, this);
    title_ = header_->titleLabel();
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 22, 16, 10);
    header->addWidget(header_);
    column->addLayout(header);

    search_ = new SearchField(QStringLiteral("Parolalarda ara"), 34, this);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 0, 12, 10);
    searchRow->addWidget(search_);
    column->addLayout(searchRow);
    connect(search_, &SearchField::textChanged, this, [this](const QString &text) {
        // The state takes the new text before refresh() runs, so the list body and the choice of
        // empty state work from the same search.
        state_->setSearch(text);
        refresh();
    });

    body_ = new QVBoxLayout;
    body_->setContentsMargins(8, 0, 8, 16);
    body_->setSpacing(0);
    slot_ = new QWidget(this);
    auto *slotLayout = new QVBoxLayout(slot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    list_ = new PasswordListBody(*host_, ui_, *state_, slot_);
    slotLayout->addWidget(list_);
    body_->addWidget(slot_, 1);
    emptyBox_ = new QWidget(this);
    auto *emptyLayout = new QVBoxLayout(emptyBox_);
    emptyLayout->setContentsMargins(0, 40, 0, 0);
    emptyLayout->setSpacing(12);
    empty_ = new QLabel(emptyBox_);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setFont(themeFont(14, QFont::Normal));
    empty_->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(empty_, 0, Qt::AlignHCenter);
    import_ = new StyledButton(QStringLiteral("Apple / Google CSV'sini içe aktar"), ButtonStyle::outline(), emptyBox_);
    connect(import_, &QAbstractButton::clicked, this, &PasswordListColumn::importFromCSV);
    emptyLayout->addWidget(import_, 0, Qt::AlignHCenter);
    body_->addWidget(emptyBox_);
    // Starts without weight; refresh() gives this trailing stretch the free height when the list
    // is empty. It must stay the last item, since refresh() finds it by position.
    body_->addStretch(0);
    column->addLayout(body_, 1);
    // The selection bar sits below the list, never over it.
    actions_ = new PasswordSelectionActions(*host_, ui_, *state_, this);
    // A plain pointer copied into the factory, so that the lambda does not capture the column
    // itself. The host is created with this column as its parent.
    PasswordViewHost *host = host_;
    actions_->setMergeSheetFactory(
        [host](const QSet<QString> &ids, std::function<void(PasswordMergeOutcome)> onMerged, QWidget *owner) {
            return new PasswordMergeSheet(*host, ids, std::move(onMerged), owner);
        });
    column->addWidget(actions_);

    // From the search field Down goes into the list; Escape, there or in
    // the list, clears the search.
    search_->lineEdit()->installEventFilter(this);
    // True tells the list that Escape was used to clear a search; false means there was nothing to
    // clear.
    list_->listView()->setEscapeHandler([this] {
        if (search_->text().isEmpty())
            return false;
        search_->setText(QString());
        return true;
    });

    connect(&app_, &AppModel::vaultChanged, this, [this] {
        // The old vault's connection is dropped before a new one is made, so only the current
        // vault's password changes refresh this column. With no vault left, refresh() still runs
        // and shows the empty state.
        disconnect(vaultConnection_);
        if (Vault *vault = app_.vault())
            vaultConnection_ = connect(vault, &Vault::passwordsChanged, this, &PasswordListColumn::refresh);
        refresh();
    });
    // vaultChanged covers only later changes, so a vault that is already open is connected here.
    if (Vault *vault = app_.vault())
        vaultConnection_ = connect(vault, &Vault::passwordsChanged, this, &PasswordListColumn::refresh);
    refresh();
}

bool PasswordListColumn::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == search_->lineEdit() && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Escape is consumed only while there is text to clear. With an empty field it goes on to
        // the default handling, so it can still serve whatever else listens for it.
        if (key->modifiers() == Qt::NoModifier && key->key() == Qt::Key_Escape && !search_->text().isEmpty()) {
            search_->setText(QString());
            return true;
        }
        QListView *list = list_->listView();
        // Down is taken over only when there is a row to land on; with the list hidden or without
        // rows the key stays with the search field.
        if (key->modifiers() == Qt::NoModifier && key->key() == Qt::Key_Down && list->isVisible()
            && list->model()->rowCount() > 0) {
            // A row that is already current is kept, so going back to the search field and down
            // again returns to the same place. Otherwise the first row becomes current, giving the
            // arrow keys a starting point.
            if (!list->currentIndex().isValid())
                list->setCurrentIndex(list->model()->index(0, 0));
            list->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return ColumnFrame::eventFilter(watched, event);
}

void PasswordListColumn::refresh()
{
    const QString text = search_->text();
    Vault *vault = app_.vault();
    // Runs the same search over the vault just to learn whether anything matches. A missing vault
    // counts as empty, and the short circuit keeps it from being dereferenced.
    const bool empty = !vault || UIState::passwords(*vault, text).empty();
    emptyBox_->setVisible(empty);
    list_->listView()->setVisible(!empty);
    // Moves the free height between the slot and the trailing stretch. With matches the weights
    // are slot 1 and stretch 0, so the list fills the column; without, they are 0 and 1, which
    // keeps the empty box at the top. The layout holds slot, empty box and stretch, so count() - 1
    // is 2, the stretch.
    body_->setStretchFactor(slot_, empty ? 0 : 1);
    body_->setStretch(body_->count() - 1, empty ? 1 : 0);
    empty_->setText(empty ? emptyPasswordListText(text) : QString());
    // Without the import in this build the button would lead nowhere.
    import_->setVisible(
        empty && showsPasswordImportButton(text) && app_.sheets().available(FeatureSheets::Sheet::passwordImport));
}

QString PasswordListColumn::emptyText() const
{
    return empty_->text();
}

void PasswordListColumn::importFromCSV()
{
    // When the gate requires nothing the importer opens at once; otherwise the flag waits in a
    // request that the gate's handler carries out.
    if (app_.passwordGate().requirement() == PasswordGate::Requirement::none()) {
        ui_.setShowImporter(true);
        return;
    }
    // The request is stored in the view state and can outlast this column, so its action captures
    // a guarded pointer to the view state and not this.
    QPointer<UIState> ui(&ui_);
    GateRequest request;
    request.reason = QString::fromUtf16(kPasswordImportReason);
    request.action = [ui] {
        if (ui)
            ui->setShowImporter(true);
    };
    ui_.setGateRequest(std::move(request));
}

void PasswordListColumn::applyAppearance(const Palette &palette)
{
    // Only the title and the empty text are coloured here; the search field, list and selection
    // bar get no colours from this column.
    setTextColour(title_, palette.ink);
    setTextColour(empty_, palette.textTertiary);
}

} // namespace pellum
