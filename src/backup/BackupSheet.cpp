/*
 * Leads the user through a backup on one sheet with three pages: the form, the running page and
 * the finished page. The controller's phase is the single source of what is shown, and render()
 * translates it into visible pages, texts and enabled controls. submit() hands the passwords to
 * the controller; once the phase awaits a destination, render() schedules the folder dialog, and
 * folderChosen() takes its answer back to the controller. The flag exporting_ spans the time from
 * scheduling the dialog to handling its answer and keeps a second one from opening.
 */
#include "backup/BackupSheet.h"

#include "app/ui/ProgressSpinner.h"
#include "app/ui/WindowPalette.h"

#include "app/ui/Callout.h"
#include "app/ui/StyledButton.h"
#include "backup/BackupSheetParts.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace pellum {

using namespace backupparts;

namespace {

const QString kWarning = QStringLiteral("Yedek parolasını unutursan bu dosya açılamaz, kurtaramayız.");

} // namespace

BackupSheet::BackupSheet(AppModel &app, BackupController &controller, BackupPicker &picker, QWidget *parent)
    : BackupPhaseSheet(app, controller, QSize(480, 620), parent)
    , picker_(picker)
{
    setWindowTitle(QStringLiteral("Yedek al"));
    const Palette &palette = windowPalette(parent ? parent : this);
    stack()->addWidget(new BackupSheetHeader(QStringLiteral("device-floppy"), QStringLiteral("Yedek al"), this));

    form_ = new QWidget(this);
    QVBoxLayout *form = pageColumn(form_);
    form->addWidget(makeCallout(QStringLiteral("alert-triangle"), kWarning, form_));
    password_ = new BackupSecureField(QStringLiteral("Yedek parolası"), QStringLiteral("En az 10 karakter"), form_);
    confirm_ = new BackupSecureField(QStringLiteral("Yedek parolası (tekrar)"), QStringLiteral("Tekrar yaz"), form_);
    master_ = new BackupSecureField(QStringLiteral("Ana parola"), QStringLiteral("Ana parolan"), form_);
    // Return in any of the fields submits, and every edit renders, which keeps the start button in
    // line with canStart().
    for (BackupSecureField *field : { password_, confirm_, master_ }) {
        form->addWidget(field);
        connect(field, &BackupSecureField::submitted, this, &BackupSheet::submit);
        connect(field, &BackupSecureField::textChanged, this, &BackupSheet::render);
    }
    const FormEnd end = addFormEnd(form, form_, QStringLiteral("Yedek al"));
    failure_ = end.failure;
    cancel_ = end.cancel;
    start_ = end.primary;
    spinner_ = buttonSpinner(palette.onAccent, start_);
    connect(cancel_, &QAbstractButton::clicked, this, &BackupSheet::cancelAndClose);
    connect(start_, &QAbstractButton::clicked, this, &BackupSheet::submit);
    stack()->addWidget(form_);

    const RunningPage running = addRunningPage();
    running_ = running.page;
    progress_ = running.progress;
    runningCancel_ = running.cancel;

    const FinishedPage finished = addFinishedPage(palette.ink, [this](QVBoxLayout *column, QWidget *page) {
        // Stays empty until render() fills it from the summary; it sits above the fixed warning.
        notices_ = new QVBoxLayout();
        notices_->setSpacing(18);
        column->addLayout(notices_);
        column->addWidget(makeCallout(QStringLiteral("alert-triangle"), kWarning, page));
    });
    finished_ = finished.page;
    summary_ = finished.summary;
    close_ = finished.close;
    stack()->addStretch(1);
    // Comes last because render() touches widgets of all three pages.
    render();
}

// Asks only that all three fields are filled and no backup is under way. Passwords that are too
// short or do not match still pass here and go to the controller. After a failure a new start is
// allowed.
bool BackupSheet::canStart() const
{
    const BackupController::Phase::Kind kind = controller_.phase().kind;
    return !password_->text().isEmpty() && !confirm_->text().isEmpty() && !master_->text().isEmpty()
        && kind != BackupController::Phase::Kind::running && kind != BackupController::Phase::Kind::checking
        && kind != BackupController::Phase::Kind::awaitingDestination;
}

// Repeats the check because Return in a field gets here without the start button, whose disabled
// state would not stop it.
void BackupSheet::submit()
{
    if (!canStart())
        return;
    controller_.startBackup(password_->text(), confirm_->text(), master_->text());
}

// Layout items that hold no callout are skipped: the cast gives null for them.
QList<Callout *> BackupSheet::noticeCallouts() const
{
    QList<Callout *> out;
    for (int i = 0; i < notices_->count(); ++i) {
        if (auto *callout = qobject_cast<Callout *>(notices_->itemAt(i)->widget()))
            out.append(callout);
    }
    return out;
}

// Sets every control from the current phase instead of from what changed, so it can run
// repeatedly, as it does on each keystroke.
void BackupSheet::render()
{
    using Kind = BackupController::Phase::Kind;
    const BackupController::Phase &phase = controller_.phase();
    const bool busy = isBusy();
    // The form also stays up while checking, while awaiting a folder and after a failure, so the
    // input and the message are seen together.
    form_->setVisible(phase.kind != Kind::running && phase.kind != Kind::backedUp);
    running_->setVisible(phase.kind == Kind::running);
    finished_->setVisible(phase.kind == Kind::backedUp);
    for (BackupSecureField *field : { password_, confirm_, master_ })
        field->setDisabledField(busy);
    failure_->setVisible(phase.kind == Kind::failed);
    failure_->setText(phase.kind == Kind::failed ? phase.text : QString());
    start_->setEnabled(canStart());
    const bool checking = phase.kind == Kind::checking;
    // Set before the spinner is placed, since its position below is measured from this text.
    start_->setText(checking ? QStringLiteral("Denetleniyor…") : QStringLiteral("Yedek al"));
    spinner_->setVisible(checking);
    if (checking) {
        // The button lays out a blank icon and the text; the spinner turns in the icon's place.
        QPixmap blank(spinner_->size());
        blank.fill(Qt::transparent);
        start_->setIconSize(spinner_->size());
        start_->setIcon(QIcon(blank));
        const ButtonLook look = start_->currentLook();
        const int textWidth = QFontMetrics(themeFont(look.fontSize, look.weight)).horizontalAdvance(start_->text()) + 6;
        // Centres spinner and text as one group: with a button 200 wide, a spinner of 16 and a
        // text width of 90, the spinner starts at (200 - 16 - 90) / 2 = 47.
        spinner_->move((start_->width() - spinner_->width() - textWidth) / 2, (start_->height() - spinner_->height()) / 2);
    } else {
        // Takes the blank icon away again; otherwise its space would push the normal text off
        // centre.
        start_->setIcon(QIcon());
    }
    if (phase.kind == Kind::running)
        progress_->setProgress(phase.progress);
    if (phase.kind == Kind::backedUp) {
        summary_->setText(phase.summary.text());
        // The notices are rebuilt on each pass, so a repeated render does not double them.
        // takeAt() only detaches the layout item; the callout belongs to the page and has to be
        // deleted separately.
        while (QLayoutItem *item = notices_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QString &line : phase.summary.notices())
            notices_->addWidget(makeCallout(QStringLiteral("alert-triangle"), line, finished_));
    }
    if (phase.kind == Kind::awaitingDestination && !exporting_) {
        // The form stays filled behind the folder dialog: a cancelled
        // dialog returns to it as it was. A chosen folder empties it.
        exporting_ = true;
        // Runs once control is back in the event loop, so the dialog does not open in the middle
        // of a render. With the sheet as context, the call is dropped if the sheet is destroyed
        // first.
        QTimer::singleShot(0, this, &BackupSheet::openFolderDialog);
    }
}

void BackupSheet::openFolderDialog()
{
    // The answer may come after the sheet is gone; the guarded pointer is null then and the result
    // is ignored.
    QPointer<BackupSheet> self(this);
    picker_.pickFolder(this, [self](BackupPicker::Result result) {
        if (self)
            self->folderChosen(std::move(result));
    });
}

// Each outcome closes the dialog's span by resetting exporting_, or the next backup from this
// sheet would never get its folder dialog.
void BackupSheet::folderChosen(BackupPicker::Result result)
{
    switch (result.outcome) {
    case BackupPicker::Outcome::cancelled:
        exporting_ = false;
        // Back to the form with what was typed; the accepted backup
        // password is let go, and the next start checks them again.
        controller_.cancel(BackupFeature::StopReason::cancelled);
        controller_.setIdle();
        // Where Return started it: Return there starts it again.
        if (auto *field = master_->findChild<QLineEdit *>())
            field->setFocus(Qt::OtherFocusReason);
        return;
    case BackupPicker::Outcome::failed:
        // Emptied while the dialog still counts as open: each emptied
        // field renders the form, and the phase still awaits a folder.
        clearFields();
        exporting_ = false;
        // The controller still holds the accepted password for the backup that now will not run,
        // so it is dropped before the failure is shown.
        controller_.clearPendingPassword();
        controller_.setPhase(BackupController::Phase::failed(QStringLiteral("Dosya kaydedilemedi.")));
        return;
    case BackupPicker::Outcome::picked:
        // The passwords typed on the form are gone once the backup runs
        // (emptied before the dialog counts as closed, as above).
        clearFields();
        exporting_ = false;
        // Needs only the path: the controller got the passwords in submit(), so the emptied fields
        // do not matter.
        controller_.backupToFolder(result.path);
        return;
    }
}

// Each field that changes triggers render(). If exporting_ were already false while the phase
// awaits a folder, the first cleared field would schedule another dialog.
void BackupSheet::clearFields()
{
    for (BackupSecureField *field : { password_, confirm_, master_ })
        field->clear();
}

} // namespace pellum
