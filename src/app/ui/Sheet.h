#pragma once

// `Sheet` is what every sheet and dialog of the application is: a
// window-modal dialog over its parent's window (see makeSheet: a title bar
// with a close button, no minimise or maximise, centred on that window), in
// the appearance forced on that window, of a size that fits the screen it
// opens on. A sheet whose content may be taller than that puts it in the
// scrolling column; the error line, once set, is scrolled into view. Return
// and Escape go through SheetKeys; without it Escape rejects and Return does
// nothing.

#include <QDialog>
#include <QMargins>
#include <QPointer>
#include <QScrollArea>
#include <QSize>

class QAbstractButton;
class QVBoxLayout;

namespace pellum {

class SheetKeys;

// Room for the window manager's title bar while the real frame of a window
// is not known yet.
inline constexpr QMargins kSheetFrameAllowance { 0, 32, 0, 0 };

// `size` made no larger than the available area of the screen of `window`
// leaves for it and its frame (`frame`, or kSheetFrameAllowance while the
// window is not shown).
QSize fittedToScreen(QSize size, const QWidget *window);

// The scroll area a sheet's content scrolls in (the scrolling column's, or
// one a sheet makes of its own): a sheet that fits its content asks it for
// the content's whole height at the sheet's width, where Qt's scroll area
// answers at most a few hundred points.
class SheetScrollArea final : public QScrollArea {
    Q_OBJECT

public:
    // Scrolls `content` vertically only, frameless, with the sheet's own
    // background behind it; Tab goes through the content, not to the area.
    SheetScrollArea(QWidget *content, QWidget *parent);

    // The width the area is laid out at; 0 leaves the size hint Qt's.
    void setFittedWidth(int width);
    QSize sizeHint() const override;

private:
    int fittedWidth_ = 0;
};

class Sheet : public QDialog {
    Q_OBJECT

public:
    ~Sheet() override;

    // The scroll area of the scrolling column, if the sheet has one.
    QScrollArea *scrollArea() const { return scroll_; }
    // The line that shows the sheet's errors, if it has one.
    QWidget *errorLine() const { return error_; }
    // Scrolls the error line into view, now and once the layouts have taken
    // its new size; nothing when it is hidden.
    void revealErrorLine();

protected:
    // Titled `title`; the parent's window lends the sheet its forced
    // appearance, if it has one.
    explicit Sheet(QWidget *parent, const QString &title = QString());

    // Titles the sheet's window; the sheet is named so too unless it has a
    // name of its own.
    void setTitle(const QString &title);

    // Fixes the sheet's size at `size`, or smaller where the screen the sheet
    // opens on has less room (again when it is shown). A sheet whose content
    // may not fit scrolls it.
    void setSheetSize(QSize size);
    // Fixes the width only; the height follows the content.
    void setSheetWidth(int width);
    // Fixes the width at `most`'s; the height is what the sheet's content
    // takes at that width, its SheetScrollArea's whole content included, at
    // most `most`'s height and the screen's room (then the content
    // scrolls). It follows the content as it changes or another page takes
    // its place.
    void setSheetSizeFittingContent(QSize most);

    // Fills the sheet with a frameless scroll area that scrolls vertically
    // only and shows the sheet's own background, and returns the column
    // inside it (Tab goes through the column, not to the frame).
    QVBoxLayout *scrollingColumn(const QMargins &margins, int spacing);

    // Return presses `defaultButton`, Escape `cancelButton`, and `firstField`
    // takes the focus when the sheet is shown (see SheetKeys).
    SheetKeys *setKeys(QAbstractButton *defaultButton, QAbstractButton *cancelButton, QWidget *firstField = nullptr);

    // The sheet's error line: whenever it is shown (and after the sheet
    // calls revealErrorLine for a new text) it is scrolled into view within
    // the scroll area around it.
    void setErrorLine(QWidget *line);

    void showEvent(QShowEvent *event) override;
    // Escape rejects the sheet; Return and Enter press nothing here (a
    // sheet's default button is SheetKeys', never the one QDialog searches
    // for, such as a file dialog's).
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void fit();
    void fitSoon();
    void scrollErrorIntoView();

    QSize wanted_;
    bool widthOnly_ = false;
    bool fitsContent_ = false;
    bool fitPending_ = false;
    QScrollArea *scroll_ = nullptr;
    QPointer<QWidget> error_;
};

} // namespace pellum
