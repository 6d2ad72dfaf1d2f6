#include "mainwindow/MainWindowView.h"

#include "access/PasswordGateContext.h"
#include "access/SectionGate.h"
#include "app/model/AppModel.h"
#include "app/model/UIState.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/SmallViews.h"
#include "mainwindow/CommandPalette.h"
#include "mainwindow/DetailColumn.h"
#include "mainwindow/ListColumns.h"
#include "mainwindow/NoteListColumn.h"
#include "mainwindow/NoteListLogic.h"
#include "mainwindow/Sidebar.h"
#include "notes/NoteEditorBinding.h"
#include "notes/NoteEditorView.h"
#include "notes/NoteListCard.h"
#include "notes/QuickCaptureSheet.h"
#include "notes/TrashView.h"
#include "passwords/PasswordDetailView.h"
#include "passwords/PasswordSheets.h"
#include "passwords/PasswordViewHost.h"
#include "sharing/EditorShareSheets.h"
#include "sharing/ShareManager.h"
#include "sharing/SharedNoteEditorView.h"
#include "sharing/SharingEnvironment.h"
#include "vault/Vault.h"

#include <QApplication>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QSplitter>
#include <QVBoxLayout>

namespace pellum {

namespace {

// Fades a widget in, or out and then deletes it.
void fade(QWidget *widget, bool in)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(in ? 0.0 : 1.0);
    widget->setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity", widget);
    animation->setDuration(MainWindowView::kFadeMilliseconds);
    animation->setStartValue(in ? 0.0 : 1.0);
    animation->setEndValue(in ? 1.0 : 0.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<QWidget> target(widget);
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [target, in] {
        if (!target)
            return;
        if (in)
            target->setGraphicsEffect(nullptr);
        else
            target->deleteLater();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// A holder that keeps the middle column between its width limits.
QWidget *middleHolder(QWidget *parent)
{
    auto *holder = new QWidget(parent);
    holder->setMinimumWidth(280);
    holder->setMaximumWidth(460);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return holder;
}

} // namespace

MainWindowView::MainWindowView(AppModel &app, UIState &ui, QWidget *parent)
    : QWidget(parent)
    , app_(app)
    , ui_(ui)
{
    // The window always opens with every column. A focus mode left on from
    // before (the flag outlives locking) would otherwise name a state the
    // window is not in, and its command would read "leave" with nothing
    // hidden.
    if (ui_.focusMode())
        ui_.setFocusMode(false);

    passwordHost_ = new AppPasswordViewHost(app_, this);
    // The password form, the CSV import's result and its error alert.
    new PasswordSheetHost(this, *passwordHost_, ui_);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    sidebar_ = new Sidebar(app_, ui_, splitter_);
    middleHolder_ = middleHolder(splitter_);
    detail_ = new DetailColumn([this](const DetailChoice &c, QWidget *p) { return makeDetailView(c, p); }, splitter_);
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(middleHolder_);
    splitter_->addWidget(detail_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 0);
    splitter_->setStretchFactor(2, 1);
    layout->addWidget(splitter_);

    connect(detail_, &DetailColumn::showColumnsRequested, this, [this] { setColumnsByUser(Columns::all); });
    connect(&ui_, &UIState::focusModeChanged, this,
        [this] { setColumns(ui_.focusMode() ? Columns::detailOnly : Columns::all); });

    connect(&ui_, &UIState::scopeChanged, this, [this] {
        chooseMiddle();
        chooseDetail();
    });
    for (auto signal : { &UIState::selectedNoteIDChanged, &UIState::selectedPasswordIDChanged,
             &UIState::selectedShareIDChanged, &UIState::editingNoteIDChanged })
        connect(&ui_, signal, this, &MainWindowView::chooseDetail);
    connect(&app_, &AppModel::vaultChanged, this, [this] {
        watchVault();
        chooseDetail();
    });
    connect(&ui_, &UIState::toastChanged, this, &MainWindowView::followToast);
    if (auto *shares = dynamic_cast<sharing::ShareManager *>(app_.shares()))
        sharing::tellKeptCopies(*shares, ui_, this);
    connect(&ui_, &UIState::showQuickCaptureChanged, this, &MainWindowView::followQuickCapture);
    for (const FeatureSheets::Sheet sheet : FeatureSheets::kAll)
        connect(&ui_, FeatureSheets::flagChanged(sheet), this, [this, sheet] { followSheet(sheet); });

    // The palette covers the window and shows and hides itself with the
    // view state; the toast is raised above it.
    palette_ = new CommandPalette(app_, ui_, this);
    connect(&ui_, &UIState::showPaletteChanged, this, [this] {
        if (ui_.showPalette() && palette_)
            fade(palette_, true);
        if (toast_)
            toast_->raise();
        if (!ui_.showPalette())
            QMetaObject::invokeMethod(this, &MainWindowView::focusAfterPalette, Qt::QueuedConnection);
    });

    // Whenever nothing in the window has the keyboard (the window opened,
    // the vault was unlocked, the focused note went to the trash), the list
    // takes it: the note list, else the first control of the middle column.
    QPointer<MainWindowView> self(this);
    KeyboardFocus::setHome(this, [self]() -> QWidget * { return self ? self->listFocus() : nullptr; });

    watchVault();
    chooseMiddle();
    chooseDetail();
    followToast();
    for (const FeatureSheets::Sheet sheet : FeatureSheets::kAll)
        followSheet(sheet);
}

MainWindowView::~MainWindowView()
{
    // The columns go first, while this is still whole: an editor saves what
    // is unsaved as it goes, and the change signals that follow must not
    // reach a half-destroyed window.
    disconnect(&ui_, nullptr, this, nullptr);
    disconnect(&app_, nullptr, this, nullptr);
    if (watched_)
        disconnect(watched_, nullptr, this, nullptr);
    delete splitter_;
    splitter_ = nullptr;
}

void MainWindowView::setDateContext(DateContext context)
{
    context_ = context;
    sidebar_->setDateContext(context);
    if (auto *list = qobject_cast<NoteListColumn *>(middle_.data()))
        list->setDateContext(std::move(context));
}

void MainWindowView::watchVault()
{
    if (watched_ == app_.vault())
        return;
    disconnect(vaultConnection_);
    watched_ = app_.vault();
    if (watched_)
        vaultConnection_ = connect(watched_, &Vault::notesChanged, this, &MainWindowView::chooseDetail);
}

QWidget *MainWindowView::makeMiddle(MiddleColumn kind)
{
    switch (kind) {
    case MiddleColumn::notes: {
        // Made with the calendar: the list is worked out once.
        return new NoteListColumn(app_, ui_, middleHolder_, context_);
    }
    case MiddleColumn::shared:
        return new SharedListColumn(app_, ui_, middleHolder_);
    case MiddleColumn::passwords: {
        if (!gateContext_)
            gateContext_ = std::make_unique<AppGateContext>(app_);
        auto *content = new PasswordListColumn(app_, ui_);
        return new PasswordsSectionGate(*gateContext_, ui_, content, middleHolder_);
    }
    case MiddleColumn::trash:
        return new TrashView(app_, ui_, middleHolder_);
    }
    return new QWidget(middleHolder_);
}

void MainWindowView::chooseMiddle()
{
    const MiddleColumn kind = middleColumnFor(ui_.scope());
    // Moving between the note scopes keeps the list with its search text
    // and sort order.
    if (hasMiddle_ && kind == middleKind_ && middle_)
        return;
    hasMiddle_ = true;
    middleKind_ = kind;
    if (middle_) {
        middle_->hide();
        middle_->setParent(nullptr);
        middle_->deleteLater();
    }
    middle_ = makeMiddle(kind);
    middleHolder_->layout()->addWidget(middle_);
    middle_->show();
}

void MainWindowView::chooseDetail()
{
    watchVault();
    auto *shares = dynamic_cast<sharing::ShareManager *>(app_.shares());
    detail_->show(detailColumnFor(
        ui_, app_.vault(), [shares](const QString &id) { return shares && shares->note(id).has_value(); }));
}

QWidget *MainWindowView::makeDetailView(const DetailChoice &choice, QWidget *parent)
{
    // Every detail kind comes with its own view; a plain placeholder
    // stands in until it does.
    Placeholder stand;
    switch (choice.kind) {
    case DetailChoice::Kind::noteEditor: {
        auto open = openSticker_;
        auto *sheets = findChild<sharing::EditorShareSheets *>(QString(), Qt::FindDirectChildrenOnly);
        if (!sheets)
            sheets = new sharing::EditorShareSheets(app_, ui_, this);
        return createNoteEditor(
            app_, ui_, choice.id, choice.startEditing,
            [open](const QString &id) {
                if (open)
                    open(id);
            },
            sheets, parent);
    }
    case DetailChoice::Kind::passwordDetail:
        return new PasswordDetailView(*passwordHost_, ui_, choice.id, parent);
    case DetailChoice::Kind::sharedNoteEditor: {
        UIState *ui = &ui_;
        QPointer<MainWindowView> self(this);
        return new sharing::SharedNoteEditorView(
            sharing::sharingEnvironment(app_, ui_), choice.id,
            [self](const QString &noteID) {
                if (self)
                    self->openNoteFromShare(noteID);
            },
            [ui] { sharedNoteGone(*ui); }, false, parent);
    }
    case DetailChoice::Kind::placeholder:
        return nullptr;
    }
    return new PlaceholderView(stand, parent);
}

void MainWindowView::setColumns(Columns columns)
{
    if (columns == columns_)
        return;
    columns_ = columns;
    const bool all = columns == Columns::all;
    sidebar_->setVisible(all);
    middleHolder_->setVisible(all);
    detail_->setAlone(!all);
}

void MainWindowView::setColumnsByUser(Columns columns)
{
    setColumns(columns);
    // Showing a hidden column ends focus mode; hiding them by hand does not
    // start it.
    if (columns != Columns::detailOnly && ui_.focusMode())
        ui_.setFocusMode(false);
}

ImportDestination MainWindowView::importDestination() const
{
    return pellum::importDestination(ui_.scope());
}

void MainWindowView::openCreatedNote(const QString &noteID)
{
    pellum::openCreatedNote(ui_, noteID);
}

void MainWindowView::followQuickCapture()
{
    if (!ui_.showQuickCapture()) {
        if (quickCapture_)
            quickCapture_->close();
        return;
    }
    if (quickCapture_)
        return;
    // Always the notebook "İş" and no tags, whatever the scope.
    auto *sheet = new QuickCaptureSheet(app_, QStringLiteral("İş"), {}, dynamic_cast<NoteRecorder *>(app_.recorder()), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    quickCapture_ = sheet;
    QPointer<UIState> ui(&ui_);
    connect(sheet, &QDialog::finished, this, [ui] {
        if (ui)
            ui->setShowQuickCapture(false);
    });
    sheet->open();
}

QDialog *MainWindowView::sheet(FeatureSheets::Sheet sheet) const
{
    return sheets_[static_cast<std::size_t>(sheet)];
}

void MainWindowView::followSheet(FeatureSheets::Sheet sheet)
{
    QPointer<QDialog> &open = sheets_[static_cast<std::size_t>(sheet)];
    if (!FeatureSheets::flag(ui_, sheet)) {
        if (open)
            open->close();
        return;
    }
    if (open)
        return;
    const FeatureSheets::Factory &make = app_.sheets().factory(sheet);
    QDialog *dialog = make ? make(app_, ui_, this) : nullptr;
    if (!dialog) {
        // Not part of this build; its commands are hidden or disabled, and
        // a flag left set would keep the next request from being seen.
        FeatureSheets::setFlag(ui_, sheet, false);
        return;
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    open = dialog;
    // Closing the sheet clears its flag: the command that set it works
    // again in the same unlock.
    QPointer<UIState> ui(&ui_);
    connect(dialog, &QDialog::finished, this, [ui, sheet] {
        if (ui)
            FeatureSheets::setFlag(*ui, sheet, false);
    });
    dialog->open();
}

void MainWindowView::focusAfterPalette()
{
    // What had the focus before the palette is still there: it has it back.
    QWidget *focused = QApplication::focusWidget();
    if (ui_.showPalette() || (focused && focused != this && focused->isVisible() && isAncestorOf(focused)))
        return;
    // A command that opened a window of its own leaves the focus there.
    if (focused && focused->window() != window())
        return;
    // Otherwise the list that shows what the palette opened takes it, with
    // the opened note as its current row.
    if (QWidget *list = listFocus())
        list->setFocus(Qt::OtherFocusReason);
}

void MainWindowView::openNoteFromShare(const QString &noteID)
{
    // The pane goes with the shared scope; the focus it held would fall to
    // the next control of the window (the list's header).
    QWidget *focused = QApplication::focusWidget();
    const bool keyboardInPane = !focused || detail_->isAncestorOf(focused);
    openOwnNote(ui_, noteID);
    if (!keyboardInPane)
        return;
    // The note opens for reading: its title is the field that takes the keys.
    // Set anew: the editor may already name the title while the keyboard
    // fell elsewhere as the pane went.
    if (auto *editor = qobject_cast<NoteEditorView *>(detail_->view())) {
        editor->editor().setFocus(std::nullopt);
        editor->editor().setFocus(NoteEditorController::Field::title);
    }
}

QWidget *MainWindowView::listFocus() const
{
    // The note list; while it has no rows to show (a new or empty vault,
    // a notebook without notes) its search field, not the sort button
    // above it.
    if (auto *notes = qobject_cast<NoteListColumn *>(middle_.data())) {
        if (notes->cards()->isVisible())
            return notes->cards();
        if (notes->searchField()->isVisible())
            return notes->searchField()->lineEdit();
    }
    // Another list (the passwords, the shared notes): its first control.
    if (middle_) {
        for (QWidget *w : KeyboardFocus::tabStops(middle_)) {
            if (w->isVisible())
                return w;
        }
    }
    return nullptr;
}

void MainWindowView::followToast()
{
    const std::optional<QString> &text = ui_.toast();
    if (toast_) {
        QWidget *old = toast_;
        toast_ = nullptr;
        // A toast on its way out leads nowhere any more.
        old->setAttribute(Qt::WA_TransparentForMouseEvents);
        fade(old, false);
    }
    if (!text)
        return;
    ToastView *view = nullptr;
    if (const std::optional<QString> &note = ui_.toastNoteID()) {
        view = new ToastView(*text, QStringLiteral("Aç"), this);
        connect(view, &ToastView::clicked, this, [this, id = *note] {
            ui_.setToast(std::nullopt);
            ui_.setEditingNoteID(std::nullopt);
            openCreatedNote(id);
        });
    } else {
        ToastView::Look look = ToastView::Look::confirmation;
        if (ui_.toastKind() == UIState::ToastKind::failure)
            look = ToastView::Look::failure;
        else if (ui_.toastKind() == UIState::ToastKind::progress)
            look = ToastView::Look::progress;
        view = new ToastView(*text, look, this);
    }
    toast_ = view;
    view->show();
    view->raise();
    placeOverlays();
    fade(view, true);
}

void MainWindowView::placeOverlays()
{
    if (toast_) {
        const QSize s = toast_->sizeHint();
        const int w = std::min(s.width(), std::max(0, width() - 32));
        toast_->setGeometry((width() - w) / 2, height() - 24 - s.height(), w, s.height());
    }
}

void MainWindowView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
    if (!sized_ && width() > 0) {
        sized_ = true;
        splitter_->setSizes({ 248, 340, std::max(0, width() - 248 - 340) });
    }
}

void MainWindowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeOverlays();
}

} // namespace pellum
