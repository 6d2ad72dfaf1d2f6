#pragma once

// The keyboard side of every sheet and window.
//
// `SheetKeys` gives a sheet (a dialog, or a form shown in a window's place)
// its two keys and its first focus: Return presses the default button
// (Space presses the focused one; a sheet without a default lets Return
// press the focused button too), Escape presses the cancel button; a
// disabled or hidden button swallows its key, so a busy sheet stays open.
// A sheet states where its rule differs (see Presses, setBusy and the
// actions); a multi-line field keeps Return for its lines, as it never
// passes the key on to its sheet.
// When the sheet is shown, its first field (the given one, else the first
// text field in tab order, else the default button, else the first control)
// takes the focus; a sheet that is a window of its own is activated, and
// when it is hidden the focus goes back to where it was.
//
// `KeyboardFocus::install` does the rest once for the whole application:
// every dialog window that opens takes the keyboard focus (also when a popup
// menu opened it) and gives it back on closing, and the control with the
// keyboard focus gets the focus ring (a 2-point accent outline outside its
// shape). A button that took the focus by a click shows no ring until the
// keyboard moves the focus again; a text field shows it however it took the
// focus, since what is typed goes there. The ring goes around the field's
// box (see setFieldBox), else around a one-line field itself; a multi-line
// editor without a box (a note's body) shows none.

#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QWidget;

namespace pellum {

class FocusRing;

class SheetKeys final : public QObject {
    Q_OBJECT

public:
    // Which buttons the two keys press.
    enum class Presses {
        // As above.
        standard,
        // Return presses the focused button, else the default (a sheet whose
        // focused button is its choice, however it got the focus).
        focusedFirst,
        // Only the default and the cancel button (or the actions in their
        // place): without them the key does nothing, and a focused button
        // answers Space only.
        givenOnly,
    };

    // Attaches to `sheet` (replacing what was attached before) and returns
    // the attachment, owned by the sheet. Any argument may be null.
    static SheetKeys *attach(QWidget *sheet, QAbstractButton *defaultButton, QAbstractButton *cancelButton,
        QWidget *firstField = nullptr);
    // The attachment of `sheet`, if any.
    static SheetKeys *of(const QWidget *sheet);

    // Out of line: the guarded pointers convert only where the classes are
    // complete, and this header only declares them.
    QAbstractButton *defaultButton() const;
    QAbstractButton *cancelButton() const;
    QWidget *firstField() const;
    void setDefaultButton(QAbstractButton *button);
    void setCancelButton(QAbstractButton *button);
    void setFirstField(QWidget *field);
    // The default button asked for at each Return, for a sheet whose
    // screens change (replaces the button given).
    void followDefaultButton(std::function<QAbstractButton *()> which) { defaultOf_ = std::move(which); }
    // Return runs this instead of pressing the default button.
    void setDefaultAction(std::function<void()> action) { defaultAction_ = std::move(action); }
    // Escape runs this instead of pressing the cancel button.
    void setCancelAction(std::function<void()> action) { cancelAction_ = std::move(action); }
    // While `busy` answers true, Return and Escape do nothing: the sheet
    // starts nothing and stays open.
    void setBusy(std::function<bool()> busy) { busy_ = std::move(busy); }
    void setPresses(Presses presses) { presses_ = presses; }

    // Puts the focus on the first field now (the sheet is shown).
    void focusFirst();
    // Where the focus goes back to when the sheet is hidden.
    QWidget *returnFocusTo() const;
    // The sheet is destroyed while it is open: its hiding gives nothing
    // back. The widget the focus came from may be going in the same
    // teardown (a sheet owned by a view the window is deleting), and a
    // focus set on it would outlive it in its window.
    void sheetDestroyed();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit SheetKeys(QWidget *sheet);
    void shown();
    void hidden();
    bool pressReturn();
    bool pressEscape();
    // The button Return was pressed on, if the keyboard is on one.
    QAbstractButton *buttonPressedOn() const;

    QWidget *sheet_;
    QPointer<QAbstractButton> default_;
    QPointer<QAbstractButton> cancel_;
    QPointer<QWidget> first_;
    QPointer<QWidget> previous_;
    std::function<QAbstractButton *()> defaultOf_;
    std::function<void()> defaultAction_;
    std::function<void()> cancelAction_;
    std::function<bool()> busy_;
    Presses presses_ = Presses::standard;
    bool sheetDestroyed_ = false;
};

// Brings `window` to the front and gives it the keyboard focus, now and once
// more when the events in the queue are done (a popup menu that opened it
// may still be closing and take the activation back).
void activateForKeyboard(QWidget *window);

class KeyboardFocus final : public QObject {
    Q_OBJECT

public:
    // Installs the application's keyboard focus handling once.
    static KeyboardFocus *install();

    // Whether `widget` gets the focus ring while it has the keyboard focus:
    // every button except check boxes and radio buttons (they draw their
    // own), and any widget with the property set true.
    static bool takesFocusRing(const QWidget *widget);

    // Marks `box` as the painted box of the text field inside it: while the
    // field has the keyboard focus, the ring goes around the box, following
    // its corners of the given radius.
    static void setFieldBox(QWidget *box, double cornerRadius);
    // What the ring is drawn around while `widget` has the keyboard focus,
    // or null when it gets none.
    static QWidget *ringTarget(QWidget *widget);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct TestAccess;

    static KeyboardFocus *instance();
    // Sets or clears the property (true: ring, false: none).
    static void setTakesFocusRing(QWidget *widget, bool takes);
    // The control the focus ring is drawn around now, or null.
    QWidget *ringedWidget() const;
    // The ring itself (a widget over the control's neighbours), if made.
    QWidget *ring() const;

    KeyboardFocus();
    void showRing(QWidget *widget);

    QPointer<FocusRing> ring_;
    // The widget with the focus whose ring is shown.
    QPointer<QWidget> ringedFor_;
};

} // namespace pellum
