/*
 * Takes the user through making or restoring a backup, from two buttons in the settings to the
 * last page of a sheet. BackupSection starts BackupFlowHost, which asks the password gate, waits,
 * and then opens a BackupSheet, or has a file picked and opens a RestoreSheet. The sheets hand
 * passwords and paths to a shared BackupController and redraw themselves from its phase on
 * phaseChanged. BackupSheetBase resets that controller on opening and on closing, so a sheet
 * starts idle. Dialog results come back through callbacks that hold QPointers, because the sheet
 * or host may be gone by then.
 */
#include "backup/BackupViews.h"

#include "access/GateSheet.h"
#include "app/model/AppModel.h"
#include "app/model/PasswordGate.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/FormSection.h"
#include "app/ui/SheetWindow.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/ProgressSpinner.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"
#include "markdown/Callout.h"
#include "markdown/MarkdownTheme.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace pellum {

namespace {

// Shown twice by the backup sheet, on the form while the password is being chosen and again on the
// finished page: a forgotten backup password cannot be recovered.
const QString kWarning = QStringLiteral("Yedek parolasını unutursan bu dosya açılamaz, kurtaramayız.");

// Plain text is forced because QLabel otherwise guesses the format, and a file name or message
// containing tags would be drawn as rich text.
QLabel *plainLabel(const QString &text, double size, QFont::Weight weight, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(themeFont(size, weight));
    setTextColour(label, colour);
    return label;
}

// A row of the symbol and a wrapping text.
QWidget *symbolRow(const QString &icon, QLabel *text, const QColor &colour, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *symbol = new QLabel(row);
    // BackupSheetBase::recolour() finds these labels by object name and draws the icon named in
    // the property again, since a pixmap cannot change its colour. It draws in ink, so a row given
    // another colour here keeps it only until the next palette change.
    symbol->setObjectName(QStringLiteral("rowSymbol"));
    symbol->setProperty("symbol", icon);
    symbol->setPixmap(symbolPixmap(icon, 18, colour, row->devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignTop);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    text->setParent(row);
    layout->addWidget(text, 1);
    return row;
}

} // namespace

QFileDialog *BackupPicker::folderDialog(QWidget *parent)
{
    QFileDialog *dialog = makeFileDialog(FileDialogKind::backupFolder, parent, QStringLiteral("Yedek al"));
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Buraya kaydet"));
    // The instruction in the dialog itself, under the file list: a window
    // title is cut or not shown at all by many window managers.
    auto *message = new QLabel(QStringLiteral("Yedeğin kaydedileceği klasörü seç. Var olan dosyalara dokunulmaz."), dialog);
    message->setObjectName(QStringLiteral("backupFolderMessage"));
    message->setWordWrap(true);
    // A grid takes the message in a new row below the last: with four rows, numbered 0 to 3,
    // rowCount() is 4 and the label spans all columns of row 4. With another layout, or none, the
    // cast gives null and the layout is left as it is.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()))
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    return dialog;
}

namespace {

// Shows Qt's file dialogs without a nested event loop: both methods return at once, and the
// callback gets the outcome later.
class StandardPicker final : public BackupPicker {
public:
    void pickFolder(QWidget *parent, Done done) override
    {
        run(folderDialog(parent), std::move(done));
    }
    void pickBackupFile(QWidget *parent, Done done) override
    {
        QFileDialog *dialog
            = makeFileDialog(FileDialogKind::backupRestore, parent, QStringLiteral("Yedekten geri yükle"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setNameFilter(QStringLiteral("Pellum yedeği (*.nuvora)"));
        run(dialog, std::move(done));
    }

private:
    // Calls done once, when the dialog finishes. A result other than Accepted counts as a cancel,
    // Accepted without a usable path as a failure, and otherwise the first selected path is passed
    // on. A dialog destroyed while open, for example together with its parent, emits no finished,
    // so done is not called then.
    static void run(QFileDialog *dialog, Done done)
    {
        // The deletion is deferred to the event loop, so the handler below can still read
        // selectedFiles().
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done](int result) {
            if (result != QDialog::Accepted) {
                done({ Outcome::cancelled, {} });
                return;
            }
            const QStringList files = dialog->selectedFiles();
            if (files.isEmpty() || files.first().isEmpty())
                done({ Outcome::failed, {} });
            else
                done({ Outcome::picked, files.first() });
        });
        dialog->open();
    }
};

// A page of a sheet's stack: one column without margins, 18 points apart.
QVBoxLayout *pageColumn(QWidget *page)
{
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    return column;
}

// The page of a running job: its progress and "Vazgeç".
QWidget *makeRunningPage(QWidget *parent, BackupProgressView *&progress, StyledButton *&cancel)
{
    auto *page = new QWidget(parent);
    QVBoxLayout *column = pageColumn(page);
    // The two reference parameters fill the caller's members. The caller connects the button
    // itself and feeds the progress view from its render().
    progress = new BackupProgressView(page);
    cancel = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(50), page);
    column->addWidget(progress);
    column->addWidget(cancel);
    return page;
}

} // namespace

// Returns one picker without state, made on the first call and kept until the program ends, so
// hosts and sheets can hold a reference to it.
BackupPicker &BackupPicker::standard()
{
    static StandardPicker picker;
    return picker;
}

// ---- Small views ------------------------------------------------------------

BackupSheetHeader::BackupSheetHeader(const QString &icon, const QString &title, QWidget *parent)
    : QWidget(parent)
    , icon_(icon)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    symbol_ = new QLabel(this);
    title_ = plainLabel(title, 22, QFont::DemiBold, windowPalette(this).ink, this);
    // plainLabel() turns wrapping on; the title stays on one line.
    title_->setWordWrap(false);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    row->addWidget(title_, 1, Qt::AlignVCenter);
    // Gives the symbol label its first pixmap; until here it is empty.
    recolour();
}

QString BackupSheetHeader::title() const
{
    return title_->text();
}

// The icon was drawn in the accent colour of the old palette, so a palette change needs a new
// pixmap. The base call keeps QWidget's own handling of the event.
void BackupSheetHeader::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        recolour();
    QWidget::changeEvent(event);
}

void BackupSheetHeader::recolour()
{
    const Palette &palette = windowPalette(this);
    symbol_->setPixmap(symbolPixmap(icon_, 24, palette.accent, devicePixelRatioF()));
    setTextColour(title_, palette.ink);
}

BackupSecureField::BackupSecureField(const QString &label, const QString &placeholder, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    edit_ = new QLineEdit();
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setPlaceholderText(placeholder);
    edit_->setAccessibleName(label);
    edit_->setMaxLength(32767);
    // The echo mode hides the text in the field alone. These hints ask input methods not to store
    // it, predict from it or capitalise it.
    edit_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase
        | Qt::ImhNoPredictiveText);
    auto *field = new LabeledField(label, edit_, this);
    layout->addWidget(field);
    // Return and edits leave as signals of this class: the sheets submit on the first and render
    // again on the second.
    connect(edit_, &QLineEdit::returnPressed, this, &BackupSecureField::submitted);
    connect(edit_, &QLineEdit::textChanged, this, &BackupSecureField::textChanged);
}

QString BackupSecureField::text() const
{
    return edit_->text();
}

// Clearing a field that held text emits textChanged, which the sheets connect to render(). Code
// that calls this from render() is therefore entered a second time.
void BackupSecureField::clear()
{
    edit_->clear();
}

void BackupSecureField::setDisabledField(bool disabled)
{
    edit_->setEnabled(!disabled);
}

BackupProgressView::BackupProgressView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    QPalette p = bar_->palette();
    p.setColor(QPalette::Highlight, windowPalette(this).accent);
    bar_->setPalette(p);
    stage_ = plainLabel(QString(), 14, QFont::Normal, windowPalette(this).textSecondary, this);
    layout->addWidget(bar_);
    layout->addWidget(stage_);
}

// A known fraction is shown in thousandths, clamped and rounded: 0.4567 becomes 456.7, plus 0.5 is
// 457.2, cut to 457, while 1.2 is clamped and gives 1000. Without a fraction the range is empty,
// which makes the bar show activity instead of an amount.
void BackupProgressView::setProgress(const BackupProgress &progress)
{
    if (progress.fraction) {
        bar_->setRange(0, 1000);
        bar_->setValue(static_cast<int>(std::clamp(*progress.fraction, 0.0, 1.0) * 1000.0 + 0.5));
    } else {
        bar_->setRange(0, 0); // indeterminate
    }
    stage_->setText(backupStageText(progress));
}

// The view has no changeEvent() of its own; BackupSheetBase::recolour() finds it among the sheet's
// children and calls this.
void BackupProgressView::recolour()
{
    const Palette &palette = windowPalette(this);
    QPalette p = bar_->palette();
    p.setColor(QPalette::Highlight, palette.accent);
    bar_->setPalette(p);
    setTextColour(stage_, palette.textSecondary);
}

QString BackupProgressView::stageText() const
{
    return stage_->text();
}

// ---- Sheet frame ------------------------------------------------------------

BackupSheetBase::BackupSheetBase(AppModel &app, BackupController &controller, QSize size, QWidget *parent)
    : QDialog(parent)
    , app_(app)
    , controller_(controller)
{
    // The size stays the same while the pages differ in height, so they sit in a scroll area that
    // takes up what does not fit.
    setFixedSize(size);
    // Titled by the sheet made from this frame.
    makeSheet(this, QString());
    if (parent)
        setForcedAppearance(this, appearanceOf(parent));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes through the form, not to its frame
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    stack_ = new QVBoxLayout(content);
    stack_->setContentsMargins(24, 24, 24, 24);
    stack_->setSpacing(18);
    scroll->setWidget(content);
    // The scroll area fills its widget with the window colour: the sheet's
    // own page colour shows instead.
    content->setAutoFillBackground(false);
    outer->addWidget(scroll);

    // Every opening starts from the empty form.
    controller_.cancel(BackupSeam::StopReason::cancelled);
    controller_.setIdle();

    // Connected after the reset above: render() is virtual and the derived sheet is not built yet,
    // so a signal sent by that reset must not get here. The derived constructors make the first
    // render() call themselves.
    connect(&controller_, &BackupController::phaseChanged, this, [this] { render(); });
    // Closes a sheet whose job is not yet running or has failed, which also clears the typed
    // passwords through done(). A running job and the page of a finished one stay.
    connect(&app_, &AppModel::backgroundEpochChanged, this, [this] {
        const BackupController::Phase::Kind kind = controller_.phase().kind;
        if (kind != BackupController::Phase::Kind::running && kind != BackupController::Phase::Kind::backedUp
            && kind != BackupController::Phase::Kind::restored)
            done(QDialog::Rejected);
    });
    // Leaving the unlocked phase closes the sheet in whatever state it is. A running job is
    // cancelled, since done() is called directly and does not ask isBusy().
    connect(&app_, &AppModel::phaseChanged, this, [this] {
        if (app_.phase() != AppModel::Phase::unlocked)
            done(QDialog::Rejected);
    });
}

BackupSheetBase::~BackupSheetBase() = default;

// The phases in which reject() refuses to close and the backup form locks its fields.
// awaitingDestination is not among them.
bool BackupSheetBase::isBusy() const
{
    const BackupController::Phase::Kind kind = controller_.phase().kind;
    return kind == BackupController::Phase::Kind::running || kind == BackupController::Phase::Kind::checking;
}

// Escape and the window's close button lead here and are ignored while busy. Otherwise
// QDialog::reject() calls the virtual done(), so the clean-up there runs too.
void BackupSheetBase::reject()
{
    if (isBusy())
        return;
    QDialog::reject();
}

// Accepting, rejecting and the cancel buttons all end here. closed_ makes the clean-up run once: a
// later done() on the same sheet no longer cancels or resets the controller, which a newer sheet
// may be using by then.
void BackupSheetBase::done(int result)
{
    if (!closed_) {
        closed_ = true;
        controller_.cancel(BackupSeam::StopReason::cancelled);
        controller_.setIdle();
        clearFields();
    }
    QDialog::done(result);
}

// Goes straight to done(), past reject(), which would refuse while a job is running or being
// checked. The cancel button of the running page depends on this.
void BackupSheetBase::cancelAndClose()
{
    controller_.cancel(BackupSeam::StopReason::cancelled);
    controller_.setIdle();
    done(QDialog::Rejected);
}

void BackupSheetBase::paintEvent(QPaintEvent *)
{
    // The page colour of the sheets: the card white (dark: the surface).
    QPainter p(this);
    p.fillRect(rect(), windowPalette(this).surface);
}

void BackupSheetBase::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        recolour();
    QDialog::changeEvent(event);
}

// The role is a pointer to a member of Palette, such as &Palette::danger, and not a colour. It is
// kept with the label so that recolour() can read the same role from the new palette.
QLabel *BackupSheetBase::makeText(double size, QFont::Weight weight, PaletteColour role, QWidget *parent)
{
    QLabel *label = plainLabel(QString(), size, weight, windowPalette(this).*role, parent);
    keepColoured(label, role);
    return label;
}

// The callout is remembered for recolour(); adding it to a layout is left to the caller.
Callout *BackupSheetBase::makeCallout(const QString &icon, const QString &text, QWidget *parent)
{
    auto *callout = new Callout(icon, text, windowPalette(this).accent, parent);
    callout->setAppearance(markdownAppearance(appearanceOf(this)));
    callouts_.emplace_back(callout);
    return callout;
}

void BackupSheetBase::keepColoured(QLabel *label, PaletteColour role)
{
    labels_.emplace_back(label, role);
}

// Labels and callouts come from the lists filled by makeText() and makeCallout(), while progress
// views and row symbols are found by searching the children. The sheet header is left out because
// it follows palette changes by itself.
void BackupSheetBase::recolour()
{
    const Palette &palette = windowPalette(this);
    for (const auto &[label, role] : labels_) {
        if (label)
            setTextColour(label, palette.*role);
    }
    const MarkdownAppearance appearance = markdownAppearance(appearanceOf(this));
    // BackupSheet::render() deletes old notices but leaves their entries in this list; those
    // pointers are null by now and are skipped.
    for (const QPointer<Callout> &callout : callouts_) {
        if (callout)
            callout->setAppearance(appearance);
    }
    for (BackupProgressView *view : findChildren<BackupProgressView *>())
        view->recolour();
    for (QLabel *symbol : findChildren<QLabel *>(QStringLiteral("rowSymbol")))
        symbol->setPixmap(
            symbolPixmap(symbol->property("symbol").toString(), 18, palette.ink, symbol->devicePixelRatioF()));
    update();
}

// ---- Backup sheet -----------------------------------------------------------

BackupSheet::BackupSheet(AppModel &app, BackupController &controller, BackupPicker &picker, QWidget *parent)
    : BackupSheetBase(app, controller, QSize(480, 620), parent)
    , picker_(picker)
{
    setWindowTitle(QStringLiteral("Yedek al"));
    const Palette &palette = windowPalette(parent ? parent : this);
    stack()->addWidget(new BackupSheetHeader(QStringLiteral("externaldrive.badge.checkmark"), QStringLiteral("Yedek al"), this));

    form_ = new QWidget(this);
    QVBoxLayout *form = pageColumn(form_);
    form->addWidget(makeCallout(QStringLiteral("exclamationmark.triangle"), kWarning, form_));
    password_ = new BackupSecureField(QStringLiteral("Yedek parolası"), QStringLiteral("En az 10 karakter"), form_);
    confirm_ = new BackupSecureField(QStringLiteral("Yedek parolası (tekrar)"), QStringLiteral("Tekrar yaz"), form_);
    master_ = new BackupSecureField(QStringLiteral("Ana parola"), QStringLiteral("Ana parolan"), form_);
    // Return in one of the fields submits, and each edit renders again so that the start button
    // follows canStart().
    for (BackupSecureField *field : { password_, confirm_, master_ }) {
        form->addWidget(field);
        connect(field, &BackupSecureField::submitted, this, &BackupSheet::submit);
        connect(field, &BackupSecureField::textChanged, this, &BackupSheet::render);
    }
    failure_ = makeText(13.5, QFont::Normal, &Palette::danger, form_);
    failure_->setAccessibleName(QStringLiteral("Hata"));
    form->addWidget(failure_);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    cancel_ = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(50), form_);
    start_ = new StyledButton(QStringLiteral("Yedek al"), ButtonStyle::primary(50), form_);
    spinner_ = buttonSpinner(palette.onAccent, start_);
    buttons->addWidget(cancel_, 1);
    buttons->addWidget(start_, 1);
    form->addLayout(buttons);
    connect(cancel_, &QAbstractButton::clicked, this, &BackupSheet::cancelAndClose);
    connect(start_, &QAbstractButton::clicked, this, &BackupSheet::submit);
    stack()->addWidget(form_);

    running_ = makeRunningPage(this, progress_, runningCancel_);
    connect(runningCancel_, &QAbstractButton::clicked, this, &BackupSheet::cancelAndClose);
    stack()->addWidget(running_);

    finished_ = new QWidget(this);
    QVBoxLayout *finished = pageColumn(finished_);
    summary_ = makeText(15, QFont::Normal, &Palette::ink, finished_);
    finished->addWidget(symbolRow(QStringLiteral("checkmark.circle"), summary_, palette.ink, finished_));
    // The notices get a layout of their own, so render() can empty and refill it while the summary
    // above and the warning below stay in place.
    notices_ = new QVBoxLayout();
    notices_->setSpacing(18);
    finished->addLayout(notices_);
    finished->addWidget(makeCallout(QStringLiteral("exclamationmark.triangle"), kWarning, finished_));
    close_ = new StyledButton(QStringLiteral("Kapat"), ButtonStyle::primary(50), finished_);
    finished->addWidget(close_);
    connect(close_, &QAbstractButton::clicked, this, [this] { done(QDialog::Accepted); });
    stack()->addWidget(finished_);
    stack()->addStretch(1);
    // Has to come last: render() uses widgets of all three pages through member pointers that are
    // set above.
    render();
}

// All three fields need text, and no job may be checking, waiting for a folder or running; after a
// failure a new start is possible. Length and equality are not looked at here: "abc", "abd" and
// "x" pass, and the controller gets them as typed.
bool BackupSheet::canStart() const
{
    const BackupController::Phase::Kind kind = controller_.phase().kind;
    return !password_->text().isEmpty() && !confirm_->text().isEmpty() && !master_->text().isEmpty()
        && kind != BackupController::Phase::Kind::running && kind != BackupController::Phase::Kind::checking
        && kind != BackupController::Phase::Kind::awaitingDestination;
}

// Return in a field comes here even while the start button is disabled, hence the check.
void BackupSheet::submit()
{
    if (!canStart())
        return;
    controller_.startBackup(password_->text(), confirm_->text(), master_->text());
}

// Reads the layout rather than a separate list, so the result matches what the last render() put
// there. It is empty until a backup has finished with notices.
QList<Callout *> BackupSheet::noticeCallouts() const
{
    QList<Callout *> out;
    for (int i = 0; i < notices_->count(); ++i) {
        if (auto *callout = qobject_cast<Callout *>(notices_->itemAt(i)->widget()))
            out.append(callout);
    }
    return out;
}

void BackupSheet::render()
{
    using Kind = BackupController::Phase::Kind;
    const BackupController::Phase &phase = controller_.phase();
    const bool busy = isBusy();
    // One page shows at a time. The form also stands for checking, awaitingDestination and failed,
    // so an error appears right below the fields.
    form_->setVisible(phase.kind != Kind::running && phase.kind != Kind::backedUp);
    running_->setVisible(phase.kind == Kind::running);
    finished_->setVisible(phase.kind == Kind::backedUp);
    for (BackupSecureField *field : { password_, confirm_, master_ })
        field->setDisabledField(busy);
    failure_->setVisible(phase.kind == Kind::failed);
    failure_->setText(phase.kind == Kind::failed ? phase.text : QString());
    start_->setEnabled(canStart());
    const bool checking = phase.kind == Kind::checking;
    start_->setText(checking ? QStringLiteral("Denetleniyor…") : QStringLiteral("Yedek al"));
    spinner_->setVisible(checking);
    if (checking) {
        // The button lays out a blank icon and the text; the spinner turns in the icon's place.
        QPixmap blank(spinner_->size());
        blank.fill(Qt::transparent);
        start_->setIconSize(spinner_->size());
        start_->setIcon(QIcon(blank));
        // Spinner and text are centred as one block, with the 6 counted as part of the text. For a
        // button 200 wide, a spinner of 16 and a text of 84, textWidth is 90 and the spinner
        // starts at (200 - 16 - 90) / 2 = 47. The new text has to be set before this, because it
        // is measured here.
        const ButtonLook look = start_->currentLook();
        const int textWidth = QFontMetrics(themeFont(look.fontSize, look.weight)).horizontalAdvance(start_->text()) + 6;
        spinner_->move((start_->width() - spinner_->width() - textWidth) / 2, (start_->height() - spinner_->height()) / 2);
    } else {
        start_->setIcon(QIcon());
    }
    if (phase.kind == Kind::running)
        progress_->setProgress(phase.progress);
    if (phase.kind == Kind::backedUp) {
        summary_->setText(phase.summary.text());
        // takeAt() merely detaches an item, so the widget and the item are both deleted by hand.
        // Emptying the layout first keeps a repeated render from piling up notices: two lines
        // rendered twice still give two callouts.
        while (QLayoutItem *item = notices_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QString &line : phase.summary.notices())
            notices_->addWidget(makeCallout(QStringLiteral("exclamationmark.triangle"), line, finished_));
    }
    if (phase.kind == Kind::awaitingDestination && !exporting_) {
        // The passwords typed on the form are gone before a folder is chosen.
        exporting_ = true;
        // The flag is set first because clearing a filled field calls render() again from within
        // this call. With the flag still false, the nested call would schedule a folder dialog of
        // its own.
        clearFields();
        // Waiting for the event loop lets the phase change that led here be handled fully before a
        // dialog opens. The timer is tied to the sheet and does not fire if the sheet is destroyed
        // first.
        QTimer::singleShot(0, this, &BackupSheet::openFolderDialog);
    }
}

void BackupSheet::openFolderDialog()
{
    // If the sheet is destroyed before the picker answers, this pointer is null and the result is
    // dropped.
    QPointer<BackupSheet> self(this);
    picker_.pickFolder(this, [self](BackupPicker::Result result) {
        if (self)
            self->folderChosen(std::move(result));
    });
}

void BackupSheet::folderChosen(BackupPicker::Result result)
{
    // Reset before the outcome is handled, so that a new start after a failure can open the dialog
    // again.
    exporting_ = false;
    switch (result.outcome) {
    case BackupPicker::Outcome::cancelled:
        // Cancelling the folder dialog gives up the whole backup and does not return to the form.
        cancelAndClose();
        return;
    case BackupPicker::Outcome::failed:
        // The password kept for the waiting job is dropped before the failure is shown. The fields
        // were emptied when the dialog was scheduled, so another attempt begins with typing all
        // three again.
        controller_.clearPendingPassword();
        controller_.setPhase(BackupController::Phase::failed(QStringLiteral("Dosya kaydedilemedi.")));
        return;
    case BackupPicker::Outcome::picked:
        controller_.backupToFolder(result.path);
        return;
    }
}

void BackupSheet::clearFields()
{
    for (BackupSecureField *field : { password_, confirm_, master_ })
        field->clear();
}

// ---- Restore sheet ----------------------------------------------------------

RestoreSheet::RestoreSheet(AppModel &app, BackupController &controller, BackupRestoreFile file, QWidget *parent)
    : BackupSheetBase(app, controller, QSize(480, 460), parent)
    , file_(std::move(file))
{
    setWindowTitle(QStringLiteral("Yedekten geri yükle"));
    const Palette &palette = windowPalette(parent ? parent : this);
    stack()->addWidget(
        new BackupSheetHeader(QStringLiteral("arrow.counterclockwise"), QStringLiteral("Yedekten geri yükle"), this));

    form_ = new QWidget(this);
    QVBoxLayout *form = pageColumn(form_);
    fileName_ = makeText(14, QFont::Medium, &Palette::textSecondary, form_);
    // Shows the last part of the path alone: /tmp/notes.nuvora appears as notes.nuvora.
    fileName_->setText(QFileInfo(file_.path).fileName());
    form->addWidget(fileName_);
    form->addWidget(makeCallout(QStringLiteral("info.circle"),
        QStringLiteral("Mevcut notların ve parolaların silinmez; yedektekiler eklenir."), form_));
    password_ = new BackupSecureField(QStringLiteral("Yedek parolası"), QStringLiteral("Yedek parolan"), form_);
    form->addWidget(password_);
    connect(password_, &BackupSecureField::submitted, this, &RestoreSheet::submit);
    connect(password_, &BackupSecureField::textChanged, this, &RestoreSheet::render);
    failure_ = makeText(13.5, QFont::Normal, &Palette::danger, form_);
    failure_->setAccessibleName(QStringLiteral("Hata"));
    form->addWidget(failure_);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    cancel_ = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(50), form_);
    restore_ = new StyledButton(QStringLiteral("Geri yükle"), ButtonStyle::primary(50), form_);
    buttons->addWidget(cancel_, 1);
    buttons->addWidget(restore_, 1);
    form->addLayout(buttons);
    // Closing cancels and resets the controller.
    connect(cancel_, &QAbstractButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(restore_, &QAbstractButton::clicked, this, &RestoreSheet::submit);
    stack()->addWidget(form_);

    running_ = makeRunningPage(this, progress_, runningCancel_);
    connect(runningCancel_, &QAbstractButton::clicked, this, &RestoreSheet::cancelAndClose);
    stack()->addWidget(running_);

    finished_ = new QWidget(this);
    QVBoxLayout *finished = pageColumn(finished_);
    result_ = makeText(15, QFont::Normal, &Palette::ink, finished_);
    finished->addWidget(symbolRow(QStringLiteral("checkmark.circle"), result_, palette.ink, finished_));
    close_ = new StyledButton(QStringLiteral("Kapat"), ButtonStyle::primary(50), finished_);
    finished->addWidget(close_);
    connect(close_, &QAbstractButton::clicked, this, [this] { done(QDialog::Accepted); });
    stack()->addWidget(finished_);
    stack()->addStretch(1);
    render();
}

// Return reaches this without the button, so an empty password is stopped here as well. The
// outcome is not returned but arrives as a phase change, which render() shows.
void RestoreSheet::submit()
{
    if (password_->text().isEmpty())
        return;
    controller_.restore(file_.path, password_->text());
}

void RestoreSheet::render()
{
    using Kind = BackupController::Phase::Kind;
    const BackupController::Phase &phase = controller_.phase();
    form_->setVisible(phase.kind != Kind::running && phase.kind != Kind::restored);
    running_->setVisible(phase.kind == Kind::running);
    finished_->setVisible(phase.kind == Kind::restored);
    // Clearing the field enters render() once more through textChanged. The nested pass finds it
    // empty, does not clear again and ends before this one goes on.
    if (phase.kind == Kind::running) {
        // The password is gone the moment the job starts.
        if (!password_->text().isEmpty())
            password_->clear();
        progress_->setProgress(phase.progress);
    }
    // A job that fails after it was running comes back to a form with an empty field, so the
    // message shows while the restore button stays disabled until a password is typed.
    failure_->setVisible(phase.kind == Kind::failed);
    failure_->setText(phase.kind == Kind::failed ? phase.text : QString());
    restore_->setEnabled(!password_->text().isEmpty());
    if (phase.kind == Kind::restored)
        result_->setText(restoreResultText(phase.result));
}

void RestoreSheet::clearFields()
{
    password_->clear();
}

// ---- Flow host --------------------------------------------------------------

BackupFlowHost::BackupFlowHost(QWidget *window, AppModel &app, BackupPicker &picker, Scheduler schedule)
    : QObject(window)
    , window_(window)
    , app_(app)
    , picker_(picker)
    , schedule_(std::move(schedule))
{
    // A caller may pass its own scheduler; otherwise a plain timer is used. This singleShot has no
    // receiver, so the action runs even when the host is gone, which is why the actions given to
    // it check a QPointer first.
    if (!schedule_) {
        schedule_ = [](std::chrono::milliseconds delay, std::function<void()> action) {
            QTimer::singleShot(delay, std::move(action));
        };
    }
}

// The sheets are children of the window and not of the host, so they would outlive it. If the
// window has already deleted them, the pointers are null and delete does nothing.
BackupFlowHost::~BackupFlowHost()
{
    delete backupSheet_.data();
    delete restoreSheet_.data();
}

// Null if the app has no backups object or one of another type; callers have to check the result.
BackupController *BackupFlowHost::controller() const
{
    return dynamic_cast<BackupController *>(app_.backups());
}

// Listeners read state() when this signal arrives, so state_ has to be up to date before the call.
void BackupFlowHost::changed()
{
    Q_EMIT stateChanged();
}

void BackupFlowHost::beginBackup()
{
    state_.pickProblem.reset();
    // A backup always asks afresh, even within the gate's grace window.
    app_.passwordGate().forgetAuthentication();
    // The lambda below runs after the gate and its delay, by which time the host may have been
    // destroyed.
    QPointer<BackupFlowHost> self(this);
    showGate(QStringLiteral("Yedek almak için doğrula."), [self] {
        if (!self)
            return;
        self->state_.showBackup = true;
        self->presentBackup();
    });
}

// If the gate requires nothing, the file picker opens at once; otherwise the same steps follow
// after the gate. Unlike a backup, a restore does not forget an earlier authentication.
void BackupFlowHost::beginRestore()
{
    state_.pickProblem.reset();
    if (app_.passwordGate().requirement() == PasswordGate::Requirement::none()) {
        state_.pickRestoreFile = true;
        changed();
        pickFile();
        return;
    }
    QPointer<BackupFlowHost> self(this);
    showGate(QStringLiteral("Yedeği geri yüklemek için doğrula."), [self] {
        if (!self)
            return;
        self->state_.pickRestoreFile = true;
        self->changed();
        self->pickFile();
    });
}

// Shows one gate at a time: a request made while gateSheet_ is set is dropped together with its
// action. After success the action waits for kActionDelay in the scheduler.
void BackupFlowHost::showGate(const QString &reason, std::function<void()> action)
{
    if (gateSheet_)
        return;
    // The id marks this gate. close runs on success and is also the sheet's closing callback, and
    // it resets the gate only while the id still matches. A second call therefore changes nothing,
    // and if gate A closes late, after gate B has opened, B stays.
    const QUuid id = QUuid::createUuid();
    state_.gate = id;
    changed();
    QPointer<BackupFlowHost> self(this);
    const auto close = [self, id] {
        if (self && self->state_.gate == id) {
            self->state_.gate.reset();
            self->changed();
        }
    };
    gateSheet_ = showGateSheet(
        app_, reason, window_,
        [self, close, action] {
            close();
            // The action runs after the wait whatever happens meanwhile.
            if (self)
                self->schedule_(kActionDelay, action);
        },
        close);
}

// The controller is looked up here and not when the button is pressed, because it may go away
// while the gate is open or the delay runs. If no sheet is opened, the showBackup set by
// beginBackup() is taken back.
void BackupFlowHost::presentBackup()
{
    BackupController *backups = controller();
    if (!backups || backupSheet_) {
        state_.showBackup = false;
        changed();
        return;
    }
    changed();
    auto *sheet = new BackupSheet(app_, *backups, picker_, window_);
    backupSheet_ = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        state_.showBackup = false;
        // Deferred, because the sheet is still inside its own finished signal at this point.
        sheet->deleteLater();
        changed();
    });
    sheet->open();
}

void BackupFlowHost::pickFile()
{
    QPointer<BackupFlowHost> self(this);
    picker_.pickBackupFile(window_, [self](BackupPicker::Result result) {
        if (!self)
            return;
        // The flag is lowered whatever the outcome. A cancel leaves no message, a failure leaves
        // one for the settings section, and a picked file is stored under a fresh id.
        self->state_.pickRestoreFile = false;
        if (result.outcome == BackupPicker::Outcome::failed)
            self->state_.pickProblem = QStringLiteral("Yedek dosyası açılamadı.");
        else if (result.outcome == BackupPicker::Outcome::picked)
            self->state_.restoreFile = BackupRestoreFile { QUuid::createUuid(), result.path };
        self->changed();
        if (result.outcome == BackupPicker::Outcome::picked)
            self->presentRestore();
    });
}

void BackupFlowHost::presentRestore()
{
    BackupController *backups = controller();
    if (!backups || !state_.restoreFile)
        return;
    // A restore sheet left from an earlier pick makes way first. Its finished handler is
    // disconnected so that it does not run, and the deletion it would have done is made up for
    // here. done() resets the shared controller, so it has to come before the new sheet is built
    // and begins to use it.
    if (restoreSheet_) {
        RestoreSheet *old = restoreSheet_;
        restoreSheet_ = nullptr;
        old->disconnect(this);
        old->done(QDialog::Rejected);
        old->deleteLater();
    }
    auto *sheet = new RestoreSheet(app_, *backups, *state_.restoreFile, window_);
    restoreSheet_ = sheet;
    // The handler forgets the file only if it is still the one this sheet was opened for, so a
    // file picked in the meantime is kept.
    const QUuid id = state_.restoreFile->id;
    connect(sheet, &QDialog::finished, this, [this, sheet, id] {
        if (state_.restoreFile && state_.restoreFile->id == id)
            state_.restoreFile.reset();
        sheet->deleteLater();
        changed();
    });
    sheet->open();
}

// ---- Settings section -------------------------------------------------------

BackupSection::BackupSection(BackupFlowHost &host, AppModel &app, QWidget *parent)
    : QWidget(parent)
    , host_(host)
    , app_(app)
{
    const Palette &palette = windowPalette(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    header_ = plainLabel(QStringLiteral("Yedek"), kSectionHeaderSize, QFont::DemiBold, palette.textSecondary, this);
    styleSectionHeader(header_);
    column->addWidget(header_);
    // The rows, on a card like every section of the settings.
    auto *card = new SectionCard(this);
    column->addWidget(card);
    QVBoxLayout *layout = card->rows();
    backup_ = new StyledButton(QStringLiteral("Yedek al"), ButtonStyle::secondary(36), this);
    restore_ = new StyledButton(QStringLiteral("Yedekten geri yükle"), ButtonStyle::secondary(36), this);
    layout->addWidget(backup_);
    layout->addWidget(restore_);
    problem_ = plainLabel(QString(), kFootnoteSize, QFont::Normal, palette.danger, this);
    layout->addWidget(problem_);
    description_ = plainLabel(QStringLiteral("Tüm notların, parolaların ve eklerin ayrı bir yedek parolasıyla şifreli "
                                             "tek dosyada. Başka cihaza ya da hesaba geri yüklenebilir, servis "
                                             "gerekmez."),
        kFootnoteSize, QFont::Normal, palette.textTertiary, this);
    layout->addWidget(description_);
    connect(backup_, &QAbstractButton::clicked, &host_, &BackupFlowHost::beginBackup);
    connect(restore_, &QAbstractButton::clicked, &host_, &BackupFlowHost::beginRestore);
    // The buttons depend on the vault and the controller, the problem text on the host's state.
    // Changes to these lead to refresh(), and the call at the end sets the first state.
    connect(&host_, &BackupFlowHost::stateChanged, this, &BackupSection::refresh);
    connect(&app_, &AppModel::vaultChanged, this, &BackupSection::refresh);
    connect(&app_, &AppModel::phaseChanged, this, &BackupSection::refresh);
    refresh();
}

// Both buttons need a vault and a controller; if one is null they are disabled. The problem label
// is hidden while there is no problem, so it takes no room on the card.
void BackupSection::refresh()
{
    const bool open = app_.vault() != nullptr && host_.controller() != nullptr;
    backup_->setEnabled(open);
    restore_->setEnabled(open);
    const std::optional<QString> &problem = host_.state().pickProblem;
    problem_->setVisible(problem.has_value());
    problem_->setText(problem.value_or(QString()));
}

void BackupSection::changeEvent(QEvent *event)
{
    // The three labels got their colours when they were made, so each is given its role again from
    // the new palette.
    if (event->type() == QEvent::PaletteChange) {
        const Palette &palette = windowPalette(this);
        setTextColour(header_, palette.textSecondary);
        setTextColour(problem_, palette.danger);
        setTextColour(description_, palette.textTertiary);
    }
    QWidget::changeEvent(event);
}

} // namespace pellum
