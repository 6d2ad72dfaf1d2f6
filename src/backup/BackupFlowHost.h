#pragma once

// The backup and restore flow: the host that puts the password gate, the
// sheets and the file dialogs in order. It renders whatever phase the one
// BackupController is in and never waits for a job.

#include "backup/BackupPicker.h"
#include "backup/BackupSheet.h"
#include "backup/RestoreSheet.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QDialog;
class QWidget;

namespace pellum {

class AppModel;
class BackupController;

struct BackupFlowState {
    std::optional<QUuid> gate; // the shown gate request
    bool showBackup = false;
    bool pickRestoreFile = false;
    std::optional<BackupRestoreFile> restoreFile;
    std::optional<QString> pickProblem;
};

// Presents, in turn, the password gate, the backup sheet, the restore file
// dialog and the restore sheet over its window.
class BackupFlowHost : public QObject {
    Q_OBJECT
public:
    // Runs the action after the delay; the application uses a timer.
    using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
    static constexpr std::chrono::milliseconds kActionDelay { 350 };

    BackupFlowHost(QWidget *window, AppModel &app, BackupPicker &picker = BackupPicker::standard(),
        Scheduler schedule = {});
    ~BackupFlowHost() override;

    const BackupFlowState &state() const { return state_; }
    BackupController *controller() const;
    // "Yedek al" and "Yedekten geri yükle".
    void beginBackup();
    void beginRestore();
    // Another flow of the window (the upgrade to an account) asks the gate
    // in the same slot; the action runs after the delay once it succeeds.
    void requestGate(const QString &reason, std::function<void()> action) { showGate(reason, std::move(action)); }

Q_SIGNALS:
    void stateChanged();

private:
    friend struct BackupTestAccess;

    void showGate(const QString &reason, std::function<void()> action);
    void presentBackup();
    void pickFile();
    void presentRestore();
    void changed();

    QPointer<QWidget> window_;
    AppModel &app_;
    BackupPicker &picker_;
    Scheduler schedule_;
    BackupFlowState state_;
    QPointer<QDialog> gateSheet_;
    QPointer<BackupSheet> backupSheet_;
    QPointer<RestoreSheet> restoreSheet_;
};

} // namespace pellum
