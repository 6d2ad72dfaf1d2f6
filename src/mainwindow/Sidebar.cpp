/*
 * Builds the column's widgets once, then keeps them in step with the model by refreshing parts of
 * them. Signals from the model, the UI state, the open vault and the share manager lead to
 * refresh() or to one of its narrower steps. The full pass takes new counts from the vault into
 * counts_; the row and tag steps draw from that stored result, so a change of scope costs no
 * recount. Row and chip widgets are reused by position, which is why their handlers ask the widget
 * for its present row or tag. Colours are applied while painting.
 */
#include "mainwindow/Sidebar.h"

#include "sharing/ShareManager.h"

#include "app/model/AppModel.h"
#include "app/model/FeatureSheets.h"
#include "app/model/UIState.h"
#include "app/ui/Callout.h"
#include "app/ui/MarkdownTheme.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"
#include "mainwindow/CommandTable.h"
#include "mainwindow/SidebarWidgets.h"
#include "notes/FlowLayout.h"
#include "sharing/ShareManager.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QContextMenuEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace pellum {

namespace {

// The import menu's square button: a symbol in a rounded outline.
class OutlineIconButton : public QAbstractButton {
public:
    OutlineIconButton(QString symbol, QWidget *parent)
        : QAbstractButton(parent)
        , symbol_(std::move(symbol))
    {
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &pal = Palette::of(appearanceOf(this));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(pal.border, 1));
        p.setBrush(isDown() ? pal.highlight : Qt::transparent);
        // Half a pixel of inset puts the 1-wide pen on whole pixels: the left line is centred at
        // 0.5 and covers 0 to 1, the right one covers 35 to 36, so neither is cut off at the edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        paintSymbol(p, symbol_, QRectF(11, 11, 14, 14), pal.textSecondary);
    }

private:
    QString symbol_;
};

template <typename Button> void trimButtons(std::vector<Button *> &buttons, std::size_t keep)
{
    // Rows that are no longer needed go later: one of them may be the row
    // whose click led here.
    while (buttons.size() > keep) {
        Button *b = buttons.back();
        buttons.pop_back();
        b->hide();
        b->setParent(nullptr);
        b->deleteLater();
    }
}

} // namespace

// build() comes first, since the refresh methods use the widgets it makes without checking them.
// The last refresh() gives the rows their first content; no signal has to arrive for that.
Sidebar::Sidebar(AppModel &app, UIState &ui, QWidget *parent)
    : QWidget(parent)
    , app_(app)
    , ui_(ui)
{
    build();
    connect(&app_, &AppModel::vaultChanged, this, [this] {
        watchVault();
        refresh();
    });
    // A new scope changes only which row and chip are marked, so the stored counts are used again.
    connect(&ui_, &UIState::scopeChanged, this, &Sidebar::refreshRows);
    connect(&app_, &AppModel::syncStatusChanged, this, &Sidebar::refreshFooter);
    connect(&app_, &AppModel::lastSyncAtChanged, this, &Sidebar::refreshFooter);
    connect(&app_, &AppModel::attachmentNoticeChanged, this, &Sidebar::refreshFooter);
    connect(&app_, &AppModel::rejectedPushesChanged, this, &Sidebar::refreshFooter);
    connect(&app_, &AppModel::accountRevisionChanged, this, &Sidebar::refresh);
    watchVault();
    refresh();
}

// Called on each refreshRows(), so the lookup repeats until the model hands out a manager of this
// type. After that the early return keeps the two connections single; without it each refresh
// would add another pair, and one signal would redraw the rows many times. If the manager is
// destroyed, shares_ turns null and the search starts again.
void Sidebar::watchShares()
{
    if (shares_)
        return;
    // The model makes its one share manager on first use and keeps it.
    shares_ = dynamic_cast<sharing::ShareManager *>(app_.shares());
    if (!shares_)
        return;
    connect(shares_, &sharing::ShareManager::notesChanged, this, &Sidebar::refreshRows);
    connect(shares_, &sharing::ShareManager::stateChanged, this, &Sidebar::refreshRows);
}

Sidebar::~Sidebar()
{
    // Cut here because QObject's own cleanup runs only after this class's members are gone, and a
    // signal arriving in between would run a slot that uses them.
    disconnect(&ui_, nullptr, this, nullptr);
    disconnect(&app_, nullptr, this, nullptr);
    if (watched_)
        disconnect(watched_, nullptr, this, nullptr);
}

void Sidebar::setDateContext(DateContext context)
{
    context_ = std::move(context);
    refresh();
}

void Sidebar::build()
{
    setMinimumWidth(220);
    setMaximumWidth(320);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(12, 16, 12, 16);
    stack->setSpacing(20);

    // Header: logo and name.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(6, 0, 6, 0);
    header->setSpacing(10);
    header->addWidget(new PellumLogo(28, content));
    name_ = new QLabel(app_.appDisplayName(), content);
    name_->setTextFormat(Qt::PlainText);
    QFont nameFont = themeFont(15, QFont::DemiBold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.15);
    name_->setFont(nameFont);
    header->addWidget(name_);
    header->addStretch(1);
    stack->addLayout(header);

    // Action block.
    auto *actions = new QVBoxLayout;
    actions->setSpacing(8);
    search_ = new SearchCommandButton(content);
    connect(search_, &QAbstractButton::clicked, this, [this] { ui_.setShowPalette(true); });
    actions->addWidget(search_);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    newNote_ = new StyledButton(QStringLiteral("Yeni not"), ButtonStyle::compactAccent(), content);
    newNote_->setIconSize(QSize(13, 13));
    connect(newNote_, &QAbstractButton::clicked, this, [this] { newNote(ui_, app_.vault()); });
    buttons->addWidget(newNote_, 1);
    import_ = new OutlineIconButton(QStringLiteral("download"), content);
    import_->setToolTip(QStringLiteral("İçe aktar"));
    import_->setAccessibleName(QStringLiteral("İçe aktar"));
    importMenu_ = new QMenu(this);
    struct Item {
        const char16_t *text;
        const char *symbol;
    };
    const Item items[] = {
        { u"&PDF'ten not oluştur", "file-plus" },
        { u"&Word'den not oluştur", "file-type-doc" },
        { u"&Apple Notlar'dan aktar", "folder-plus" },
    };
    // Matched to items by index, as are the branches of the triggered handler: 0 is PDF, 1 Word, 2
    // Markdown. A new import needs an entry in both arrays, a branch there and a higher loop
    // bound.
    const FeatureSheets::Sheet sheets[]
        = { FeatureSheets::Sheet::pdfImport, FeatureSheets::Sheet::wordImport, FeatureSheets::Sheet::markdownImport };
    bool anyImport = false;
    for (int i = 0; i < 3; ++i) {
        QAction *action = importMenu_->addAction(QString::fromUtf16(items[i].text));
        // applyAppearance() reads the symbol name back from here to draw the icon in the current
        // colour.
        action->setData(QString::fromLatin1(items[i].symbol));
        // An import that is not part of this build is shown disabled.
        action->setEnabled(app_.sheets().available(sheets[i]));
        anyImport = anyImport || action->isEnabled();
        connect(action, &QAction::triggered, this, [this, i] {
            if (i == 0)
                ui_.setShowPDFImporter(true);
            else if (i == 1)
                ui_.setShowWordImporter(true);
            else
                ui_.setShowMarkdownImporter(true);
        });
    }
    // Opens the menu 4 pixels below the button's lower left corner, which is y = 40 for the 36
    // pixel button. popup() returns at once, so the choice arrives through the actions' triggered
    // signal.
    connect(import_, &QAbstractButton::clicked, this,
        [this] { importMenu_->popup(import_->mapToGlobal(QPoint(0, import_->height() + 4))); });
    import_->setEnabled(anyImport);
    buttons->addWidget(import_);
    actions->addLayout(buttons);
    stack->addLayout(actions);

    // Scope rows.
    scopeBox_ = new QVBoxLayout;
    scopeBox_->setSpacing(2);
    stack->addLayout(scopeBox_);

    // Notebooks.
    auto *notebooks = new QVBoxLayout;
    notebooks->setSpacing(2);
    auto *nbHeader = new QHBoxLayout;
    nbHeader->setContentsMargins(10, 0, 0, 4);
    nbHeader->addWidget(new SectionLabel(QStringLiteral("Pellumler"), content));
    nbHeader->addStretch(1);
    // The colour is left unset here; applyAppearance() gives the button its real style and its
    // icon at the first paint.
    addNotebook_ = new StyledButton(QString(), ButtonStyle::icon(24, QColor()), content);
    addNotebook_->setAccessibleName(QStringLiteral("Pellum ekle"));
    addNotebook_->setToolTip(QStringLiteral("Pellum ekle"));
    addNotebook_->setIconSize(QSize(11, 11));
    connect(addNotebook_, &QAbstractButton::clicked, this, [this] {
        field_.adding = true;
        refreshField();
        // The field is opened to be typed in.
        notebookEdit_->setFocus(Qt::OtherFocusReason);
    });
    nbHeader->addWidget(addNotebook_);
    notebooks->addLayout(nbHeader);
    notebookBox_ = new QVBoxLayout;
    notebookBox_->setSpacing(2);
    notebooks->addLayout(notebookBox_);
    notebookEdit_ = new QLineEdit(content);
    notebookEdit_->setPlaceholderText(QStringLiteral("Yeni pellum"));
    notebookEdit_->setAccessibleName(QStringLiteral("Yeni pellum"));
    notebookEdit_->setFocusPolicy(Qt::ClickFocus);
    notebookEdit_->installEventFilter(this);
    notebookEdit_->hide();
    // textEdited fires for the user's typing only, so the setText() in refreshField() does not
    // come back through here.
    connect(notebookEdit_, &QLineEdit::textEdited, this, [this](const QString &t) { field_.text = t; });
    connect(notebookEdit_, &QLineEdit::returnPressed, this, &Sidebar::commitNotebook);
    auto *fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(6, 0, 6, 0);
    fieldRow->addWidget(notebookEdit_);
    notebooks->addLayout(fieldRow);
    stack->addLayout(notebooks);

    // Tags.
    tagSection_ = new QWidget(content);
    auto *tags = new QVBoxLayout(tagSection_);
    tags->setContentsMargins(0, 0, 0, 0);
    tags->setSpacing(8);
    auto *tagLabel = new QHBoxLayout;
    tagLabel->setContentsMargins(10, 0, 0, 0);
    tagLabel->addWidget(new SectionLabel(QStringLiteral("Etiketler"), tagSection_));
    tagLabel->addStretch(1);
    tags->addLayout(tagLabel);
    auto *chipHolder = new QWidget(tagSection_);
    tagFlow_ = new FlowLayout(6, chipHolder);
    tagFlow_->setContentsMargins(8, 0, 8, 0);
    tags->addWidget(chipHolder);
    stack->addWidget(tagSection_);
    stack->addStretch(1);

    scroll_->setWidget(content);
    outer->addWidget(scroll_, 1);

    // Footer, fixed below the scrolling sections.
    auto *footer = new QWidget(this);
    footerBox_ = new QVBoxLayout(footer);
    footerBox_->setContentsMargins(12, 12, 12, 12);
    footerBox_->setSpacing(8);
    syncRow_ = new SyncRowWidget(footer);
    connect(syncRow_, &SyncRowWidget::syncRequested, this, [this] {
        // With the session ended a sync cannot run: the way on is signing
        // in again, in the settings window.
        if (app_.syncStatus().kind == SyncStatus::Kind::signedOut)
            ui_.setShowSettings(true);
        else
            startSyncNow(app_);
    });
    connect(syncRow_, &SyncRowWidget::settingsRequested, this, [this] { ui_.setShowSettings(true); });
    footerBox_->addWidget(syncRow_);
    outer->addWidget(footer);
}

void Sidebar::watchVault()
{
    // Covers the usual case of the same vault, and that of none before and none now. watched_ is a
    // QPointer, so a destroyed vault reads as null here, and a new one is noticed even at the old
    // address.
    if (watched_ == app_.vault())
        return;
    for (const auto &c : vaultConnections_)
        disconnect(c);
    vaultConnections_.clear();
    watched_ = app_.vault();
    if (!watched_)
        return;
    // These three can alter the counts, so they ask for the full refresh; a new pending count
    // shows in the sync caption alone.
    for (auto signal : { &Vault::notesChanged, &Vault::passwordsChanged, &Vault::customNotebooksChanged })
        vaultConnections_.push_back(connect(watched_, signal, this, &Sidebar::refresh));
    vaultConnections_.push_back(connect(watched_, &Vault::pendingCountChanged, this, &Sidebar::refreshFooter));
}

void Sidebar::refresh()
{
    // Repeated here so that the counts below and the connected signals belong to the same vault,
    // whichever signal led here.
    watchVault();
    // Without a vault the counts are absent, not zero: the scope rows fed by the vault then hide
    // their numbers, and the notebook and tag lists become empty.
    if (Vault *vault = app_.vault())
        counts_ = sidebarCounts(*vault, context_);
    else
        counts_.reset();
    refreshRows();
    refreshTags();
    refreshFooter();
    refreshField();
}

void Sidebar::refreshRows()
{
    const SidebarCounts *counts = counts_ ? &*counts_ : nullptr;
    SharingCounts sharing;
    sharing.canShare = app_.canShare();
    watchShares();
    if (shares_) {
        sharing.notes = qsizetype(shares_->notes().size());
        sharing.accepted = shares_->acceptedCount();
        sharing.pending = shares_->pendingCount();
    }
    const std::vector<ScopeRow> rows = scopeRows(counts, sharing, ui_.scope());
    // Buttons are matched to rows by position. When the shared row goes away, six rows become
    // five: the last button is dropped, the fourth turns from shared to passwords and the fifth
    // from passwords to trash.
    trimButtons(scopeButtons_, rows.size());
    while (scopeButtons_.size() < rows.size()) {
        auto *b = new ScopeRowButton(scroll_->widget());
        // Captures the button, not the scope: the same button may show another row by the time it
        // is clicked.
        connect(b, &QAbstractButton::clicked, this, [this, b] { selectScope(ui_, b->row().scope); });
        scopeBox_->addWidget(b);
        scopeButtons_.push_back(b);
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        scopeButtons_[i]->setRow(rows[i]);

    const std::vector<ScopeRow> books = notebookRows(counts, ui_.scope());
    trimButtons(notebookButtons_, books.size());
    while (notebookButtons_.size() < books.size()) {
        auto *b = new ScopeRowButton(scroll_->widget());
        connect(b, &QAbstractButton::clicked, this, [this, b] { selectScope(ui_, b->row().scope); });
        b->onDrop = [this, b](const QStringList &texts) { return dropOnNotebook(texts, b->row().scope.name()); };
        b->onTargeted = [this, b](bool on) { setDropTarget(on, b->row().scope.name()); };
        b->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(b, &QWidget::customContextMenuRequested, this,
            [this, b](const QPoint &at) { showNotebookMenu(b->row().scope.name(), b->mapToGlobal(at)); });
        notebookBox_->addWidget(b);
        notebookButtons_.push_back(b);
    }
    for (std::size_t i = 0; i < books.size(); ++i) {
        notebookButtons_[i]->setRow(books[i]);
        // The outline goes by notebook name, so it stays with the right notebook when the rows
        // move under a drag.
        notebookButtons_[i]->setDropOutline(drop_.current() == books[i].scope.name());
    }
    // A scope change runs this method alone, and the selected chip depends on the scope too.
    refreshTags();
}

void Sidebar::refreshTags()
{
    const bool show = counts_ && !counts_->tags.empty();
    tagSection_->setVisible(show);
    const std::vector<UIState::TagCount> tags = show ? sidebarTags(counts_->tags) : std::vector<UIState::TagCount>();
    if (chips_.size() > tags.size()) {
        // The surplus chips leave the flow layout while they are still in chips_; trimButtons()
        // then takes them off the end of the vector and deletes them later.
        for (std::size_t i = tags.size(); i < chips_.size(); ++i)
            tagFlow_->removeWidget(chips_[i]);
        trimButtons(chips_, tags.size());
    }
    while (chips_.size() < tags.size()) {
        auto *chip = new TagChipButton(tagFlow_->parentWidget());
        connect(chip, &QAbstractButton::clicked, this, [this, chip] { selectScope(ui_, NoteScope::tag(chip->tag())); });
        tagFlow_->addWidget(chip);
        chips_.push_back(chip);
    }
    for (std::size_t i = 0; i < tags.size(); ++i)
        chips_[i]->setTag(tags[i].tag, ui_.scope() == NoteScope::tag(tags[i].tag));
    // A reused chip may have a new tag of another width, so the layout's cached sizes must be
    // worked out again.
    tagFlow_->invalidate();
}

void Sidebar::refreshFooter()
{
    QStringList texts;
    if (auto summary = app_.rejectedPushSummary())
        texts.append(*summary);
    if (const auto &notice = app_.attachmentNotice())
        texts.append(*notice);
    if (texts != noticeTexts_ || appliedAppearance_ != appearanceOf(this)) {
        for (QWidget *w : notices_) {
            w->hide();
            w->deleteLater();
        }
        notices_.clear();
        noticeTexts_ = texts;
        const Palette &pal = Palette::of(appearanceOf(this));
        // Counting from 0 puts the new callouts first, in the order of the texts, above the old
        // hidden ones and the sync row, which stays last.
        int at = 0;
        for (const QString &t : texts) {
            auto *callout
                = new Callout(QStringLiteral("cloud-exclamation"), t, pal.warning, syncRow_->parentWidget());
            callout->setAppearance(markdownAppearance(appearanceOf(this)));
            footerBox_->insertWidget(at++, callout);
            notices_.push_back(callout);
        }
    }
    // A device-only vault has nothing to sync: the row shows its state and
    // does nothing when clicked.
    const SyncStatus::Kind status = app_.syncStatus().kind;
    syncRow_->setTap(status == SyncStatus::Kind::localOnly ? SyncRowWidget::Tap::none
            : status == SyncStatus::Kind::signedOut        ? SyncRowWidget::Tap::settings
                                                           : SyncRowWidget::Tap::sync);
    syncRow_->setState(syncRowLook(app_.syncStatus()),
        syncCaption(app_.store().file.account, app_.lastSyncAt(), app_.pendingChangeCount(), context_));
}

void Sidebar::refreshField()
{
    notebookEdit_->setVisible(field_.adding);
    // setText() moves the cursor to the end and clears the undo history, so it is called only when
    // the text differs.
    if (notebookEdit_->text() != field_.text)
        notebookEdit_->setText(field_.text);
}

std::vector<ScopeRowButton *> Sidebar::scopeRowButtons() const
{
    return scopeButtons_;
}

std::vector<ScopeRowButton *> Sidebar::notebookRowButtons() const
{
    return notebookButtons_;
}

std::vector<TagChipButton *> Sidebar::tagChips() const
{
    return chips_;
}

bool Sidebar::canExport(const QString &notebook) const
{
    // Also disabled while the note export is not part of this build.
    return app_.sheets().noteExport() && app_.vault() && counts_ && counts_->notesIn(notebook) > 0;
}

void Sidebar::requestExport(const QString &notebook)
{
    // Checked again, as this can be called without the menu, and the vault may have changed while
    // the menu was open.
    if (!canExport(notebook))
        return;
    exportRequest_ = notebook;
    const FeatureSheets::NoteExportFactory &make = app_.sheets().noteExport();
    QDialog *sheet = make ? make(app_, ui_, FeatureSheets::NoteExportScope { true, notebook }, window()) : nullptr;
    if (!sheet) {
        exportRequest_.reset();
        return;
    }
    // The request lasts as long as its sheet.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &QDialog::finished, this, [this] { exportRequest_.reset(); });
    // open() returns at once, so the sheet outlives this call: WA_DeleteOnClose frees it and the
    // handler above clears the request.
    sheet->open();
}

void Sidebar::showNotebookMenu(const QString &notebook, const QPoint &at)
{
    QMenu menu(this);
    QAction *exportAction = menu.addAction(QStringLiteral("&Dışa aktar"));
    exportAction->setEnabled(canExport(notebook));
    // exec() waits for the choice and gives null when the menu is dismissed, which never equals
    // the action.
    if (menu.exec(at) == exportAction)
        requestExport(notebook);
}

bool Sidebar::dropOnNotebook(const QStringList &texts, const QString &notebook)
{
    return dropNotes(texts, app_.vault(), notebook);
}

void Sidebar::setDropTarget(bool targeted, const QString &notebook)
{
    // On false the outlines stay as they are. On true every notebook row is set again, which
    // clears the outline on the former target as well as drawing the new one.
    if (!drop_.setTargeted(targeted, notebook))
        return;
    for (ScopeRowButton *b : notebookButtons_)
        b->setDropOutline(drop_.current() == b->row().scope.name());
}

void Sidebar::commitNotebook()
{
    // The order matters: the text is read first, commitNewNotebook() uses it, then empties and
    // closes field_, and refreshField() carries that state to the edit.
    field_.text = notebookEdit_->text();
    commitNewNotebook(field_, ui_, app_.vault());
    refreshField();
}

bool Sidebar::eventFilter(QObject *watched, QEvent *event)
{
    // Qt offers a key as ShortcutOverride before it looks for shortcuts. Accepting it makes Qt
    // send Escape on as an ordinary KeyPress, which the second test handles; without this step a
    // window shortcut on Escape would win.
    if (watched == notebookEdit_ && event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Escape belongs to the field while it has the focus, not to a
        // shortcut elsewhere in the window.
        event->accept();
        return true;
    }
    if (watched == notebookEdit_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Escape closes the field and keeps what was typed.
        field_.text = notebookEdit_->text();
        // field_.text survives, so the add button opens the edit with the same text, unlike after
        // Enter, which empties it.
        field_.adding = false;
        refreshField();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Sidebar::applyAppearance()
{
    const Appearance appearance = appearanceOf(this);
    // Runs on each paint, so it must return early when nothing changed: the calls below ask for
    // new painting and would otherwise keep the widget repainting. appliedAppearance_ starts
    // empty, so the first paint goes through.
    if (appliedAppearance_ == appearance)
        return;
    const Palette &pal = Palette::of(appearance);
    newNote_->setIcon(symbolIcon(QStringLiteral("plus"), pal.onAccent));
    addNotebook_->setButtonStyle(ButtonStyle::icon(24, pal.textTertiary));
    addNotebook_->setIcon(symbolIcon(QStringLiteral("plus"), pal.textTertiary));
    setTextColour(name_, pal.ink);
    for (QAction *a : importMenu_->actions())
        a->setIcon(symbolIcon(a->data().toString(), pal.textSecondary));
    // The scrolling area lies on the sidebar's colour.
    for (QWidget *w : { static_cast<QWidget *>(scroll_->viewport()), scroll_->widget() }) {
        QPalette wp = w->palette();
        wp.setColor(QPalette::Window, pal.background);
        w->setPalette(wp);
        w->setAutoFillBackground(true);
    }
    appliedAppearance_ = appearance;
    refreshFooter();
}

void Sidebar::paintEvent(QPaintEvent *)
{
    applyAppearance();
    QPainter p(this);
    p.fillRect(rect(), Palette::of(appearanceOf(this)).background);
}

} // namespace pellum
