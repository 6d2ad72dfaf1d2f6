#pragma once

// The password export sheet: the column layout, the warning that the file
// is plain text, the master password typed again, then a save panel and
// the summary. While the password is checked or the file written the form
// is disabled and the sheet cannot be closed with Escape or the window's
// close button; the host can still close it. The state lives in
// PasswordExportController.

#include "app/ui/Sheet.h"
#include "passwordio/PasswordExportController.h"

#include <QFileDialog>
#include <QPointer>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QTimer;
class QVBoxLayout;

namespace pellum {

class PasswordViewHost;
class StyledButton;

class PasswordExportSheet : public Sheet {
    Q_OBJECT

public:
    PasswordExportSheet(
        PasswordViewHost &host, PasswordExportController::Environment environment, QWidget *parent = nullptr);
    ~PasswordExportSheet() override;

    void done(int result) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    friend struct PasswordIOTestAccess;

    PasswordExportController &controller() const { return *controller_; }
    // The export button and Return in the password field.
    void startExport();
    QAbstractButton *formatButton(PasswordCSVFormat format) const;
    // Every shown text of the sheet (labels and notices), top to bottom.
    QStringList texts() const;

    void build();
    void refresh();
    void showPanel(const QString &suggestedName);
    void turnSpinner();

    PasswordExportController *controller_ = nullptr;
    bool building_ = false;
    QVBoxLayout *column_ = nullptr;
    QWidget *content_ = nullptr;
    QWidget *form_ = nullptr;
    QWidget *finishedView_ = nullptr;
    QAbstractButton *apple_ = nullptr;
    QAbstractButton *google_ = nullptr;
    QLabel *dropped_ = nullptr;
    QLineEdit *master_ = nullptr;
    QLabel *error_ = nullptr;
    StyledButton *cancel_ = nullptr;
    StyledButton *export_ = nullptr;
    QLabel *summary_ = nullptr;
    StyledButton *close_ = nullptr;
    QTimer *spin_ = nullptr;
    int angle_ = 0;
    QPointer<QFileDialog> panel_;
};

} // namespace pellum
