/*
 * Declares a BackupPhaseSheet that restores one chosen backup file, keeping separate widgets for
 * its form, running and finished states and overriding the base's render() and clearFields().
 */
#pragma once

#include "backup/BackupPhaseSheet.h"

#include <QString>
#include <QUuid>

class QLabel;

namespace pellum {

class BackupProgressView;
class BackupSecureField;
class StyledButton;

struct BackupRestoreFile {
    // Drawn anew for each default-constructed value, so two values with the same path still
    // differ, while a copy keeps the id of its source.
    QUuid id = QUuid::createUuid();
    QString path;
};

class RestoreSheet : public BackupPhaseSheet {
    Q_OBJECT
public:
    RestoreSheet(AppModel &app, BackupController &controller, BackupRestoreFile file, QWidget *parent = nullptr);

    StyledButton *runningCancelButton() const { return runningCancel_; }
    BackupProgressView *progressView() const { return progress_; }

    void submit();

protected:
    void render() override;
    void clearFields() override;

private:
    friend struct BackupTestAccess;

    BackupRestoreFile file_;
    QWidget *form_;
    QWidget *running_;
    QWidget *finished_;
    QLabel *fileName_;
    BackupSecureField *password_;
    QLabel *failure_;
    StyledButton *cancel_;
    StyledButton *restore_;
    BackupProgressView *progress_;
    StyledButton *runningCancel_;
    QLabel *result_;
    StyledButton *close_;
};

} // namespace pellum
