#pragma once

// The backup and restore views: the two sheets with their shared header,
// password field and progress view; the flow host that puts the password
// gate, the sheets and the file dialogs in order; and the settings section
// with its two buttons. They render whatever phase the one BackupController
// is in and never wait for a job.

#include "backup/BackupController.h"

#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"

#include <QDialog>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace pellum {

class AppModel;
class Callout;
class LabeledField;
class ProgressSpinner;
class StyledButton;
class UIState;

// The folder and file dialogs, behind an interface so tests answer them.
class BackupPicker {
public:
    enum class Outcome { picked, cancelled, failed };
    struct Result {
        Outcome outcome = Outcome::cancelled;
        QString path;
    };
    using Done = std::function<void(Result)>;

    virtual ~BackupPicker() = default;
    // "Yedeğin kaydedileceği klasörü seç. …", confirmed with "Buraya kaydet".
    virtual void pickFolder(QWidget *parent, Done done) = 0;
    // One "*.nuvora" file.
    virtual void pickBackupFile(QWidget *parent, Done done) = 0;

    // Qt's own dialogs (not the desktop portal's, which drop the message and
    // the button text).
    static BackupPicker &standard();
    // The standard folder dialog, not yet shown, its instruction inside it.
    static QFileDialog *folderDialog(QWidget *parent);
};

class BackupSheetHeader : public QWidget {
    Q_OBJECT
public:
    BackupSheetHeader(const QString &icon, const QString &title, QWidget *parent = nullptr);
    QString title() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void recolour();
    QString icon_;
    QLabel *symbol_;
    QLabel *title_;
};

class BackupSecureField : public QWidget {
    Q_OBJECT
public:
    BackupSecureField(const QString &label, const QString &placeholder, QWidget *parent = nullptr);
    QString text() const;
    void clear();
    void setDisabledField(bool disabled);

Q_SIGNALS:
    void submitted();
    void textChanged();

private:
    friend struct TestAccess;

    QLineEdit *edit_;
};

class BackupProgressView : public QWidget {
    Q_OBJECT
public:
    explicit BackupProgressView(QWidget *parent = nullptr);
    void setProgress(const BackupProgress &progress);
    void recolour();

private:
    friend struct TestAccess;

    QString stageText() const;

    QProgressBar *bar_;
    QLabel *stage_;
};

// The frame both sheets share: page background, a scroll area with a
// 24-point margin, and the phase-driven body.
class BackupSheetBase : public QDialog {
    Q_OBJECT
public:
    BackupSheetBase(AppModel &app, BackupController &controller, QSize size, QWidget *parent);
    ~BackupSheetBase() override;
    BackupController &controller() const { return controller_; }
    // Escape and the window's close button: refused while busy.
    void reject() override;
    // Closing for any reason cancels and resets the controller and empties the fields.
    void done(int result) override;
    bool isBusy() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    QVBoxLayout *stack() const { return stack_; }
    virtual void render() = 0;
    virtual void clearFields() = 0;
    void cancelAndClose();
    QLabel *makeText(double size, QFont::Weight weight, PaletteColour role, QWidget *parent);
    Callout *makeCallout(const QString &icon, const QString &text, QWidget *parent);
    // Follows the appearance from now on.
    void keepColoured(QLabel *label, PaletteColour role);
    void recolour();

    AppModel &app_;
    BackupController &controller_;

private:
    QVBoxLayout *stack_;
    bool closed_ = false;
    std::vector<std::pair<QPointer<QLabel>, PaletteColour>> labels_;
    std::vector<QPointer<Callout>> callouts_;
};

class BackupSheet : public BackupSheetBase {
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
    friend struct TestAccess;

    // The notice callouts of a finished backup, in order.
    QList<Callout *> noticeCallouts() const;

    void openFolderDialog();
    void folderChosen(BackupPicker::Result result);

    BackupPicker &picker_;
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
    QVBoxLayout *notices_;
    StyledButton *close_;
};

struct BackupRestoreFile {
    QUuid id = QUuid::createUuid();
    QString path;
};

class RestoreSheet : public BackupSheetBase {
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
    friend struct TestAccess;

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
    friend struct TestAccess;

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

// The settings section "Yedek": the two buttons, a problem of the last
// pick, and what a backup holds.
class BackupSection : public QWidget {
    Q_OBJECT
public:
    BackupSection(BackupFlowHost &host, AppModel &app, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    friend struct TestAccess;

    void refresh();

    BackupFlowHost &host_;
    AppModel &app_;
    QLabel *header_;
    StyledButton *backup_;
    StyledButton *restore_;
    QLabel *problem_;
    QLabel *description_;
};

} // namespace pellum
