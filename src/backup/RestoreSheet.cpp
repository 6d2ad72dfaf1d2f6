/*
 * Asks for the password of one backup file, starts the restore and shows its progress and result.
 * The form, running and finished pages are built once in the constructor, and render() switches
 * between them by the controller's phase. The sheet keeps no phase of its own: submit() hands path
 * and password to the controller, and the outcome is read back from there.
 */
#include "backup/RestoreSheet.h"

#include "app/ui/WindowPalette.h"

#include "app/ui/Callout.h"
#include "app/ui/StyledButton.h"
#include "backup/BackupSheetParts.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pellum {

using namespace backupparts;

RestoreSheet::RestoreSheet(AppModel &app, BackupController &controller, BackupRestoreFile file, QWidget *parent)
    : BackupPhaseSheet(app, controller, QSize(480, 460), parent)
    , file_(std::move(file))
{
    setWindowTitle(QStringLiteral("Yedekten geri yükle"));
    const Palette &palette = windowPalette(parent ? parent : this);
    stack()->addWidget(
        new BackupSheetHeader(QStringLiteral("rotate"), QStringLiteral("Yedekten geri yükle"), this));

    form_ = new QWidget(this);
    QVBoxLayout *form = pageColumn(form_);
    fileName_ = makeText(14, QFont::Medium, &Palette::textSecondary, form_);
    fileName_->setText(QFileInfo(file_.path).fileName());
    form->addWidget(fileName_);
    form->addWidget(makeCallout(QStringLiteral("info-circle"),
        QStringLiteral("Mevcut notların ve parolaların silinmez; yedektekiler eklenir."), form_));
    password_ = new BackupSecureField(QStringLiteral("Yedek parolası"), QStringLiteral("Yedek parolan"), form_);
    form->addWidget(password_);
    connect(password_, &BackupSecureField::submitted, this, &RestoreSheet::submit);
    // Re-rendering on each edit keeps the restore button's enabled state in step with the text.
    connect(password_, &BackupSecureField::textChanged, this, &RestoreSheet::render);
    const FormEnd end = addFormEnd(form, form_, QStringLiteral("Geri yükle"));
    failure_ = end.failure;
    cancel_ = end.cancel;
    restore_ = end.primary;
    // Closing cancels and resets the controller.
    connect(cancel_, &QAbstractButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(restore_, &QAbstractButton::clicked, this, &RestoreSheet::submit);
    stack()->addWidget(form_);

    const RunningPage running = addRunningPage();
    running_ = running.page;
    progress_ = running.progress;
    runningCancel_ = running.cancel;

    const FinishedPage finished = addFinishedPage(palette.ink);
    finished_ = finished.page;
    result_ = finished.summary;
    close_ = finished.close;
    stack()->addStretch(1);
    // Comes last because render() uses widgets of all three pages.
    render();
}

void RestoreSheet::submit()
{
    // The field's submitted signal also leads here, without passing through the button that
    // render() disables for an empty password.
    if (password_->text().isEmpty())
        return;
    controller_.restore(file_.path, password_->text());
}

void RestoreSheet::render()
{
    using Kind = BackupController::Phase::Kind;
    const BackupController::Phase &phase = controller_.phase();
    // Every phase other than running and restored shows the form, including a failed one, so
    // another password can be tried in place.
    form_->setVisible(phase.kind != Kind::running && phase.kind != Kind::restored);
    running_->setVisible(phase.kind == Kind::running);
    finished_->setVisible(phase.kind == Kind::restored);
    if (phase.kind == Kind::running) {
        // The password is gone the moment the job starts.
        if (!password_->text().isEmpty())
            password_->clear();
        // Progress is read only in the running phase, while its page is visible.
        progress_->setProgress(phase.progress);
    }
    failure_->setVisible(phase.kind == Kind::failed);
    // Emptied outside the failed phase, so an old error does not linger in the hidden label.
    failure_->setText(phase.kind == Kind::failed ? phase.text : QString());
    restore_->setEnabled(!password_->text().isEmpty());
    if (phase.kind == Kind::restored)
        result_->setText(restoreResultText(phase.result));
}

void RestoreSheet::clearFields()
{
    password_->clear();
}

} // namespace pellum
