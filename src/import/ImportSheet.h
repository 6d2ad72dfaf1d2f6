#pragma once

// What every import sheet is: a sheet of a fixed size (within the screen), filled
// with the surface colour, its title at the top and under it the block of
// the screen the import is on. The block is built again for another screen
// and for another appearance; a running screen may instead update its bar
// and count in place. Escape closes a dismissible sheet, Return and Enter
// press the default button, and a close from the window system is obeyed
// only while the sheet may close.

#include "app/ui/Sheet.h"

#include <QColor>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QLabel;
class QLayout;
class QProgressBar;
class QVBoxLayout;

namespace pellum {

class ImportSheet : public Sheet {
    Q_OBJECT

public:
    ~ImportSheet() override;

    // What the sheet shows now, for tests and accessibility.
    QString statusText() const;
    QProgressBar *progressBar() const { return progress_; }
    QStringList noticeTexts() const;
    QAbstractButton *cancelButton() const { return cancel_; }
    // Whether Escape closes the sheet now.
    virtual bool dismissible() const = 0;

protected:
    ImportSheet(const QString &title, int width, int height, QWidget *parent);

    // Builds the block of the screen the import is on (between
    // replaceBlock and showBlock).
    virtual void rebuild() = 0;
    // Builds the screen now and again whenever the phase of the import's
    // controller changes.
    template <typename Controller> void follow(Controller *controller)
    {
        connect(controller, &Controller::phaseChanged, this, &ImportSheet::rebuild);
        rebuild();
    }
    // What Return and Enter press now; none when they press nothing.
    virtual QAbstractButton *defaultButton() const = 0;
    // Whether a close asked for from outside is obeyed now.
    virtual bool closable() const { return dismissible(); }
    // Closes the sheet with nothing (more) done: Escape, "Vazgeç" and a
    // close from outside.
    virtual void dismiss() = 0;

    QWidget *block() const { return block_; }
    // Whether the block up is built for the appearance of now, so that a
    // running screen may update it in place.
    bool blockIsCurrent() const;
    // Takes the block down and starts the next one, whose column it returns
    // (no margins, 16 points between its rows).
    QVBoxLayout *replaceBlock();
    // Puts the new block up and gives the focus to `first`, or else to the
    // cancel button.
    void showBlock(QAbstractButton *first);

    // The bar (indeterminate without a total), the count under it, then the
    // room above the buttons.
    void addProgress(QVBoxLayout *layout, int done, int total, const QString &status, const QString &statusName);
    // The count of a running screen; the bar goes with it.
    QLabel *addStatus(QVBoxLayout *layout, const QString &status, const QString &name);
    // Moves the bar and the count of the running screen that is up.
    void showProgress(int done, int total, const QString &status);
    // A notice with the warning sign.
    void addWarning(QLayout *layout, const QString &text, const QColor &tint);
    // A button of the block, 44 points high.
    QAbstractButton *addButton(const QString &text, bool primary, const QString &name, QLayout *layout);
    // "Vazgeç" or "Kapat": dismisses the sheet.
    QAbstractButton *addCancel(const QString &text, const QString &name, QLayout *layout);

    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *column_ = nullptr;
    QLabel *heading_ = nullptr;
    QWidget *block_ = nullptr;
    QLabel *status_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QAbstractButton *cancel_ = nullptr;
    int builtAppearance_ = -1;
};

} // namespace pellum
