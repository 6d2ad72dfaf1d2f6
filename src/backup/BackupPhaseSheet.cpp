/*
 * Ties the life of a sheet to the phase of the backup controller and builds the page parts its
 * subclasses share. The constructor resets the controller and then listens: each phase change
 * calls the subclass's render() and afterwards settles the keyboard focus. Closing runs through
 * done(), which cancels the job, resets the controller and empties the fields the first time it is
 * called. Labels and callouts made by the helpers here are remembered, so recolour() can repaint
 * them when the palette changes.
 */
#include "backup/BackupPhaseSheet.h"

#include "app/ui/PaletteLabel.h"
#include "app/ui/WindowPalette.h"

#include "app/model/AppModel.h"
#include "app/ui/Callout.h"
#include "app/ui/MarkdownTheme.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "backup/BackupSheetParts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pellum {

using namespace backupparts;

BackupPhaseSheet::BackupPhaseSheet(AppModel &app, BackupController &controller, QSize size, QWidget *parent)
    : Sheet(parent)
    , app_(app)
    , controller_(controller)
{
    // Titled by the sheet made from this frame; as tall as the page shown.
    setSheetSizeFittingContent(size);
    stack_ = scrollingColumn(QMargins(24, 24, 24, 24), 18);

    // Every opening starts from the empty form.
    controller_.cancel(BackupFeature::StopReason::cancelled);
    controller_.setIdle();

    // Connected only after the reset above: render() is pure virtual and the subclass does not
    // exist yet while this constructor runs, so no phase change may arrive here before it ends.
    connect(&controller_, &BackupController::phaseChanged, this, [this] {
        render();
        focusShownPage();
    });
    connect(&app_, &AppModel::backgroundEpochChanged, this, [this] {
        // A running job and a result still on show survive the move to the background. The
        // checking phase does not, although isBusy() counts it as busy.
        const BackupController::Phase::Kind kind = controller_.phase().kind;
        if (kind != BackupController::Phase::Kind::running && kind != BackupController::Phase::Kind::backedUp
            && kind != BackupController::Phase::Kind::restored)
            done(QDialog::Rejected);
    });
    connect(&app_, &AppModel::phaseChanged, this, [this] {
        // Leaving the unlocked phase closes the sheet even in the middle of a job, which done()
        // then cancels.
        if (app_.phase() != AppModel::Phase::unlocked)
            done(QDialog::Rejected);
    });
}

BackupPhaseSheet::~BackupPhaseSheet() = default;

bool BackupPhaseSheet::isBusy() const
{
    const BackupController::Phase::Kind kind = controller_.phase().kind;
    return kind == BackupController::Phase::Kind::running || kind == BackupController::Phase::Kind::checking;
}

void BackupPhaseSheet::reject()
{
    // Guards only the user's own way out. Code that calls done() directly, such as the lock
    // handler, closes the sheet while busy too.
    if (isBusy())
        return;
    Sheet::reject();
}

void BackupPhaseSheet::done(int result)
{
    // The flag is set before the calls, so a done() that arrives during or after them skips the
    // reset and does not cancel a job the controller may have started since.
    if (!closed_) {
        closed_ = true;
        controller_.cancel(BackupFeature::StopReason::cancelled);
        controller_.setIdle();
        clearFields();
    }
    Sheet::done(result);
}

// Goes to done() and not to reject(), so the busy check has no say when the button of a running
// job is pressed.
void BackupPhaseSheet::cancelAndClose()
{
    controller_.cancel(BackupFeature::StopReason::cancelled);
    controller_.setIdle();
    done(QDialog::Rejected);
}

void BackupPhaseSheet::paintEvent(QPaintEvent *)
{
    // The page colour of the sheets: the card white (dark: the surface).
    QPainter p(this);
    p.fillRect(rect(), windowPalette(this).surface);
}

void BackupPhaseSheet::changeEvent(QEvent *event)
{
    // The labels and callouts were given concrete colours when they were made, so a new palette
    // does not reach them by itself.
    if (event->type() == QEvent::PaletteChange)
        recolour();
    Sheet::changeEvent(event);
}

QLabel *BackupPhaseSheet::makeText(double size, QFont::Weight weight, PaletteColour role, QWidget *parent)
{
    // The role is a pointer to a member of Palette, so the same role can later be looked up in
    // another palette by recolour().
    QLabel *label = plainTextLabel(QString(), size, weight, windowPalette(this).*role, parent);
    keepColoured(label, role);
    return label;
}

Callout *BackupPhaseSheet::makeCallout(const QString &icon, const QString &text, QWidget *parent)
{
    auto *callout = new Callout(icon, text, windowPalette(this).accent, parent);
    callout->setAppearance(markdownAppearance(appearanceOf(this)));
    callouts_.emplace_back(callout);
    return callout;
}

BackupPhaseSheet::FormEnd BackupPhaseSheet::addFormEnd(QVBoxLayout *form, QWidget *page, const QString &primaryText)
{
    // Neither button is connected here, nor added to pageButtons_: the caller wires both and looks
    // after the form's focus.
    FormEnd end;
    end.failure = makeText(13.5, QFont::Normal, &Palette::danger, page);
    // A screen reader reads the failure itself: the label's name is its text.
    form->addWidget(end.failure);
    setErrorLine(end.failure);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    end.cancel = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(50), page);
    end.primary = new StyledButton(primaryText, ButtonStyle::primary(50), page);
    // Equal stretch factors let both buttons share the row's width whatever their texts.
    buttons->addWidget(end.cancel, 1);
    buttons->addWidget(end.primary, 1);
    form->addLayout(buttons);
    return end;
}

BackupPhaseSheet::RunningPage BackupPhaseSheet::addRunningPage()
{
    RunningPage running;
    running.page = new QWidget(this);
    QVBoxLayout *column = pageColumn(running.page);
    running.progress = new BackupProgressView(running.page);
    running.cancel = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(50), running.page);
    column->addWidget(running.progress);
    column->addWidget(running.cancel);
    connect(running.cancel, &QAbstractButton::clicked, this, &BackupPhaseSheet::cancelAndClose);
    stack_->addWidget(running.page);
    // Registered so that focusShownPage() can find the page through its button.
    pageButtons_.emplace_back(running.cancel);
    return running;
}

BackupPhaseSheet::FinishedPage BackupPhaseSheet::addFinishedPage(
    const QColor &mark, const std::function<void(QVBoxLayout *column, QWidget *page)> &between)
{
    FinishedPage finished;
    finished.page = new QWidget(this);
    QVBoxLayout *column = pageColumn(finished.page);
    // Made empty; the subclass fills in the text through the returned struct.
    finished.summary = makeText(15, QFont::Normal, &Palette::ink, finished.page);
    column->addWidget(symbolRow(QStringLiteral("circle-check"), finished.summary, mark, finished.page));
    // The default argument is an empty std::function, and calling that would throw
    // std::bad_function_call.
    if (between)
        between(column, finished.page);
    finished.close = new StyledButton(QStringLiteral("Kapat"), ButtonStyle::primary(50), finished.page);
    column->addWidget(finished.close);
    connect(finished.close, &QAbstractButton::clicked, this, [this] { done(QDialog::Accepted); });
    stack_->addWidget(finished.page);
    pageButtons_.emplace_back(finished.close);
    return finished;
}

void BackupPhaseSheet::focusShownPage()
{
    // A page that took the place of the one the focus was on hands it to
    // its button, as a sheet that opens does.
    QWidget *focus = focusWidget();
    for (const QPointer<StyledButton> &button : pageButtons_) {
        // Visibility is asked relative to the sheet, so the test also holds before the sheet
        // itself is on screen. While a form page is shown no button passes, and the focus stays
        // where it is.
        if (!button || !button->isVisibleTo(this))
            continue;
        QWidget *page = button->parentWidget();
        // Focus that already sits inside the shown page is left alone, so a phase change that
        // keeps the page does not pull it away.
        if (!focus || !focus->isVisibleTo(this) || !page->isAncestorOf(focus))
            button->setFocus(Qt::OtherFocusReason);
        return;
    }
}

void BackupPhaseSheet::keepColoured(QLabel *label, PaletteColour role)
{
    labels_.emplace_back(label, role);
}

void BackupPhaseSheet::recolour()
{
    const Palette &palette = windowPalette(this);
    for (const auto &[label, role] : labels_) {
        // The lists hold QPointers because a page may delete its widgets; a dead entry reads as
        // null and is passed over.
        if (label)
            setTextColour(label, palette.*role);
    }
    const MarkdownAppearance appearance = markdownAppearance(appearanceOf(this));
    for (const QPointer<Callout> &callout : callouts_) {
        if (callout)
            callout->setAppearance(appearance);
    }
    // Progress views are looked up among the children, so they need no registration.
    for (BackupProgressView *view : findChildren<BackupProgressView *>())
        view->recolour();
    // A pixmap has its colour baked in, so each symbol is drawn anew from the name kept in its
    // "symbol" property, at the label's pixel ratio to stay sharp.
    for (QLabel *symbol : findChildren<QLabel *>(QStringLiteral("rowSymbol")))
        symbol->setPixmap(
            symbolPixmap(symbol->property("symbol").toString(), 18, palette.ink, symbol->devicePixelRatioF()));
    update();
}

} // namespace pellum
