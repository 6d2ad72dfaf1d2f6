/*
 * Leads a backup or restore request through its steps: the password gate, a short delay, then the
 * backup sheet, or the file picker followed by the restore sheet. The steps run as callbacks on
 * the event loop, and `state_` records which one is showing, with `changed()` announcing updates.
 * Callbacks that can outlive the host hold a `QPointer` to it and check that before touching its
 * state.
 */
#include "backup/BackupFlowHost.h"

#include "access/GateSheet.h"
#include "app/model/AppModel.h"
#include "app/model/PasswordGate.h"

#include <QTimer>

namespace pellum {

BackupFlowHost::BackupFlowHost(QWidget *window, AppModel &app, BackupPicker &picker, Scheduler schedule)
    : QObject(window)
    , window_(window)
    , app_(app)
    , picker_(picker)
    , schedule_(std::move(schedule))
{
    if (!schedule_) {
        schedule_ = [](std::chrono::milliseconds delay, std::function<void()> action) {
            QTimer::singleShot(delay, std::move(action));
        };
    }
}

BackupFlowHost::~BackupFlowHost()
{
    delete backupSheet_.data();
    delete restoreSheet_.data();
}

BackupController *BackupFlowHost::controller() const
{
    // Gives null when the model's backups object is not a `BackupController`; the present methods
    // check for that before building a sheet.
    return dynamic_cast<BackupController *>(app_.backups());
}

void BackupFlowHost::changed()
{
    Q_EMIT stateChanged();
}

void BackupFlowHost::beginBackup()
{
    state_.pickProblem.reset();
    // A backup always asks afresh, even within the gate's grace window.
    app_.passwordGate().forgetAuthentication();
    QPointer<BackupFlowHost> self(this);
    showGate(QStringLiteral("Yedek almak için doğrula."), [self] {
        if (!self)
            return;
        self->state_.showBackup = true;
        self->presentBackup();
    });
}

void BackupFlowHost::beginRestore()
{
    state_.pickProblem.reset();
    // With no gate required the picker opens at once, without the delay that follows a gate sheet.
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

void BackupFlowHost::showGate(const QString &reason, std::function<void()> action)
{
    // One gate at a time: a request made while a gate sheet still exists is dropped together with
    // its action.
    if (gateSheet_)
        return;
    const QUuid id = QUuid::createUuid();
    state_.gate = id;
    changed();
    QPointer<BackupFlowHost> self(this);
    // The id ties the closing to its own request, so a late call from an earlier sheet cannot
    // clear the gate of a newer one.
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
    // The sheet itself emits `finished`, so it is deleted later; a direct delete would destroy the
    // sender in the middle of its own signal.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        state_.showBackup = false;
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
        // The flag is cleared whatever the outcome. A result that is neither failed nor picked
        // changes nothing else.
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
    // Disconnecting comes before `done()`, which emits `finished`: the old sheet's handler must
    // not run during the replacement. That handler would have scheduled the deletion, so it is
    // done here.
    if (restoreSheet_) {
        RestoreSheet *old = restoreSheet_;
        restoreSheet_ = nullptr;
        old->disconnect(this);
        old->done(QDialog::Rejected);
        old->deleteLater();
    }
    auto *sheet = new RestoreSheet(app_, *backups, *state_.restoreFile, window_);
    restoreSheet_ = sheet;
    const QUuid id = state_.restoreFile->id;
    connect(sheet, &QDialog::finished, this, [this, sheet, id] {
        // Only the file this sheet was opened for is cleared, not one picked since.
        if (state_.restoreFile && state_.restoreFile->id == id)
            state_.restoreFile.reset();
        sheet->deleteLater();
        changed();
    });
    sheet->open();
}

} // namespace pellum
