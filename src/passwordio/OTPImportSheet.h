#pragma once

// The one-time-code import sheet over the main window: choose a file or an
// image, the gate when its grace window is over, the preview of every
// code's fate, and the summary with the offer to move the file to the
// trash. The state lives in OTPImportController; this view draws it and
// rebuilds its step whenever it changes.

#include "app/ui/Sheet.h"
#include "passwordio/OTPImportController.h"

#include <QFileDialog>
#include <QPointer>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace pellum {

class PasswordGateView;
class PasswordViewHost;
class ProgressSpinner;
class StyledButton;

class OTPImportSheet : public Sheet {
    Q_OBJECT

public:
    OTPImportSheet(PasswordViewHost &host, OTPImportController::Parser parser = {}, QWidget *parent = nullptr);
    ~OTPImportSheet() override;

    // Opens the file picker (non-native, so it can be closed from here).
    void chooseFile();

    void done(int result) override;
    void reject() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend struct PasswordIOTestAccess;

    OTPImportController &controller() const { return *controller_; }
    // Every shown label's text of the step, top to bottom.
    QStringList texts() const;
    // The preview's rows: the name line(s) and the outcome label of each.
    QList<QStringList> previewRows() const;

    void render();
    QWidget *chooseStep();
    QWidget *gateStep();
    QWidget *previewStep();
    QWidget *resultStep();

    OTPImportController *controller_ = nullptr;
    OTPImportController::Step shown_ = OTPImportController::Step::choose;
    bool rendered_ = false;
    bool rendering_ = false;
    QVBoxLayout *outer_ = nullptr;
    QWidget *page_ = nullptr;
    QPointer<QFileDialog> picker_;
    StyledButton *choose_ = nullptr;
    ProgressSpinner *spinner_ = nullptr;
    PasswordGateView *gate_ = nullptr;
    StyledButton *cancel_ = nullptr;
    StyledButton *confirm_ = nullptr;
    StyledButton *trash_ = nullptr;
    StyledButton *next_ = nullptr;
    StyledButton *close_ = nullptr;
    StyledButton *x_ = nullptr;
};

// "Yeni", "Yeni, gözden geçirilecek", "Kayda eklenecek", "Zaten var".
QString otpOutcomeLabel(const OTPMergeOutcome &outcome);

} // namespace pellum
