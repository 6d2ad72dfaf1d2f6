#pragma once

#include "backup/BackupController.h"

#include "app/ui/Sheet.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"

#include <QFont>
#include <QPointer>

#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace pellum {

class StyledButton;
class BackupProgressView;

class AppModel;
class Callout;

// What both sheets share: a sheet on the page colour whose scrolling
// column, 24 points inside, shows the phase the controller is in.
class BackupPhaseSheet : public Sheet {
    Q_OBJECT
public:
    BackupPhaseSheet(AppModel &app, BackupController &controller, QSize size, QWidget *parent);
    ~BackupPhaseSheet() override;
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
    // The end of a form page: the failure line (the sheet's error line), then
    // "Vazgeç" and the primary button side by side.
    struct FormEnd {
        QLabel *failure;
        StyledButton *cancel;
        StyledButton *primary;
    };
    FormEnd addFormEnd(QVBoxLayout *form, QWidget *page, const QString &primaryText);
    // The page of a running job, added to the stack: its progress and
    // "Vazgeç", which cancels and closes.
    struct RunningPage {
        QWidget *page;
        BackupProgressView *progress;
        StyledButton *cancel;
    };
    RunningPage addRunningPage();
    // The last page, added to the stack: the summary beside a check mark in
    // the given colour, what `between` adds below it, then "Kapat", which
    // ends the sheet as accepted.
    struct FinishedPage {
        QWidget *page;
        QLabel *summary;
        StyledButton *close;
    };
    FinishedPage addFinishedPage(
        const QColor &mark, const std::function<void(QVBoxLayout *column, QWidget *page)> &between = {});
    // Follows the appearance from now on.
    void keepColoured(QLabel *label, PaletteColour role);
    void recolour();

    AppModel &app_;
    BackupController &controller_;

private:
    void focusShownPage();

    QVBoxLayout *stack_ = nullptr;
    // The buttons of the running and the last page.
    std::vector<QPointer<StyledButton>> pageButtons_;
    bool closed_ = false;
    std::vector<std::pair<QPointer<QLabel>, PaletteColour>> labels_;
    std::vector<QPointer<Callout>> callouts_;
};

} // namespace pellum
