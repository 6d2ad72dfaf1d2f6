/*
 * Declares the dialog that leads a backup from the passwords to its result. The three fields feed
 * submit(), and render() picks the form, running or finished page by the controller's phase. The
 * folder chosen through picker_ comes back to folderChosen().
 */
#pragma once

#include "backup/BackupPhaseSheet.h"
#include "backup/BackupPicker.h"

#include <QList>

class QLabel;
class QVBoxLayout;

namespace pellum {

class BackupProgressView;
class BackupSecureField;
class ProgressSpinner;
class Callout;
class StyledButton;

class BackupSheet : public BackupPhaseSheet {
    Q_OBJECT
public:
    BackupSheet(AppModel &app, BackupController &controller, BackupPicker &picker, QWidget *parent = nullptr);

    bool canStart() const;
    bool isExporting() const { return exporting_; }

    void submit();

protected:
    void render() override;
    void clearFields() override;

private:
    friend struct BackupTestAccess;

    // The notice callouts of a finished backup, in order.
    QList<Callout *> noticeCallouts() const;

    void openFolderDialog();
    void folderChosen(BackupPicker::Result result);

    BackupPicker &picker_;
    // True from the scheduling of the folder dialog until its result arrives, so that repeated
    // renders do not open a second one.
    bool exporting_ = false;
    QWidget *form_;
    QWidget *running_;
    QWidget *finished_;
    BackupSecureField *password_;
    BackupSecureField *confirm_;
    BackupSecureField *master_;
    QLabel *failure_;
    StyledButton *cancel_;
    StyledButton *start_;
    ProgressSpinner *spinner_;
    BackupProgressView *progress_;
    StyledButton *runningCancel_;
    QLabel *summary_;
    QVBoxLayout *notices_ = nullptr;
    StyledButton *close_;
};

} // namespace pellum
