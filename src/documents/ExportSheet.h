#pragma once

// The note export sheet: pick a format, read that the file will be
// unencrypted, start the export, follow it or stop it, see which
// attachments were left out, and save the file where the user chooses.
// The sheet does no export work: it hands a job to the application's one
// export controller and draws the controller's phase. However it closes,
// the controller is reset (a running export stops, its files go).
//
// The warning sheet before a note's text goes to the share picker is here
// too.

#include "app/model/FeatureSheets.h"
#include "app/ui/Sheet.h"
#include "documents/ExportController.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>

#include <functional>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace pellum {

class AppModel;
class Callout;
class StyledButton;
class UIState;

// One format of the format box.
class ExportFormatRow final : public QAbstractButton {
    Q_OBJECT
public:
    ExportFormatRow(ExportFormat format, QWidget *parent = nullptr);
    ExportFormat format() const { return format_; }
    // Draws the line under the row (every row but the last).
    void setSeparated(bool separated);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ExportFormat format_;
    bool separated_ = true;
};

class ExportSheet final : public Sheet {
    Q_OBJECT

public:
    // Delivers a finished file to the place picked: a test may replace the
    // panel by answering with a path (or none for a cancelled panel).
    using PickPlace = std::function<void(ExportSheet *sheet, const QString &proposedName, std::function<void(std::optional<QString>)> done)>;

    ExportSheet(AppModel &app, UIState &ui, const FeatureSheets::NoteExportScope &request, QWidget *parent = nullptr);
    ~ExportSheet() override;

    static QString formatTitle(ExportFormat format);

    QString subtitle() const;
    ExportController *controller() const { return controller_; }

    // The parts, for tests and shots.
    QWidget *screen() const { return screen_; }

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct DocumentsTestAccess;

    void setFormat(ExportFormat format);
    void startExport();
    void save(const ExportOutput &output);
    void setPickPlace(PickPlace pick) { pickPlace_ = std::move(pick); }
    // Every text the screen shows, top to bottom.
    QStringList screenTexts() const;

    void showPhase();
    void buildIdle();
    void buildRunning(int done, int total);
    void updateRunning(int done, int total);
    void buildFinished(const ExportOutput &output);
    void buildFailed(const QString &message);
    QHBoxLayout *buttonRow();
    void delivered(bool ok);
    void followPhase();
    bool running() const;

    AppModel &app_;
    UIState &ui_;
    FeatureSheets::NoteExportScope request_;
    QPointer<ExportController> controller_;
    ExportFormat format_ = ExportFormat::pdf;
    QString message_;
    // The finished output with nothing missing that the save last started by
    // itself for; none otherwise.
    std::optional<ExportOutput> autoSaved_;
    // A place is being chosen (the panel is open) or the file delivered.
    bool choosing_ = false;
    bool saving_ = false;
    bool closing_ = false;
    PickPlace pickPlace_;

    QLabel *title_ = nullptr;
    QLabel *subtitle_ = nullptr;
    QVBoxLayout *column_ = nullptr;
    QWidget *screen_ = nullptr;
    // The phase the screen was built for; none: build it anew.
    std::optional<ExportPhase::Kind> shown_;
    std::vector<ExportFormatRow *> rows_;
    StyledButton *primary_ = nullptr;
    StyledButton *secondary_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QLabel *status_ = nullptr;
    QPointer<QFileDialog> panel_;
};

// Before a note's text leaves through the share picker: says the content is
// unencrypted; only its own "Paylaş" opens the picker ("Panoya kopyala",
// "E-postayla gönder").
class ShareWarningSheet final : public Sheet {
    Q_OBJECT

public:
    ShareWarningSheet(const QString &text, QWidget *parent = nullptr);

    const QString &text() const { return text_; }
    StyledButton *closeButton() const { return close_; }
    void openPicker();

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct DocumentsTestAccess;

    QString text_;
    QLabel *title_ = nullptr;
    Callout *warning_ = nullptr;
    StyledButton *close_ = nullptr;
    StyledButton *share_ = nullptr;
    QPointer<QMenu> picker_;
};

// Puts both sheets into `sheets`.
void installNoteExportSheets(FeatureSheets &sheets);

} // namespace pellum
