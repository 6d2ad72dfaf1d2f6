#pragma once

// The keyboard side of every sheet and window.
//
// `SheetKeys` gives a sheet (a dialog, or a form shown in a window's place)
// its two keys and its first focus: Return presses the focused button, as
// Space does, else the default button wherever the focus is (a check box
// ticked, a field typed in), Escape presses the cancel button; a disabled
// or hidden button swallows its key, so a busy sheet stays open.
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
// focus, since what is typed goes there. Return on a focused button outside
// every sheet presses it, as Space does. The ring goes around the field's
// box (see setFieldBox), else around a one-line field itself; a multi-line
// editor without a box (a note's body) shows none.

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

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
        // Only the focused button, the default and the cancel button (or
        // the actions in their place): without them the key does nothing.
        givenOnly,
        // Return presses the default wherever the focus is, on a button
        // too (a list whose rows are buttons, ended by its "Tamam").
        defaultFirst,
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
    // Without a first field, the first control on screen takes the focus
    // (not the first text field: a window of many sections).
    void setFocusStartsAtTop(bool top) { startsAtTop_ = top; }

    // Puts the focus on the first field now (the sheet is shown).
    void focusFirst();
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
    bool startsAtTop_ = false;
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
    // own), every list and pop-up list, and any widget with the property set true.
    static bool takesFocusRing(const QWidget *widget);
    // Sets the property for `widget` (true: ring, false: none): a control
    // of its own that takes the keyboard itself.
    static void setTakesFocusRing(QWidget *widget, bool takes);

    // Marks `box` as the painted box of the text field inside it: while the
    // field has the keyboard focus, the ring goes around the box, following
    // its corners of the given radius.
    static void setFieldBox(QWidget *box, double cornerRadius);
    // What the ring is drawn around while `widget` has the keyboard focus,
    // or null when it gets none.
    static QWidget *ringTarget(QWidget *widget);

    // The controls Tab stops at inside `root`, in screen order: the
    // children of each widget from the top down, those of one row from the
    // left, each followed by what lies inside it. Only visible, enabled
    // controls; not those of other windows, nor the parts of a control
    // (but see setHoldsTabStops).
    static std::vector<QWidget *> tabStops(QWidget *root);
    // Marks `control` as a control that holds controls of its own (a choice
    // card with a button on it): Tab stops at it, then at those inside it.
    static void setHoldsTabStops(QWidget *control);
    // Puts the focus chain of `window` in screen order (see tabStops);
    // done for the focus's window before every Tab and Shift+Tab.
    static void orderTabStops(QWidget *window);
    // Where the focus goes when the window `area` lies in is active and
    // nothing in it has the focus (the control that had it went, the
    // window was opened or unlocked): what `home` names, when it is
    // visible; else the window's first control.
    static void setHome(QWidget *area, std::function<QWidget *()> home);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct AppUITestAccess;

    static KeyboardFocus *instance();
    // The control the focus ring is drawn around now, or null.
    QWidget *ringedWidget() const;
    // The ring itself (a widget over the control's neighbours), if made.
    QWidget *ring() const;

    KeyboardFocus();
    void showRing(QWidget *widget);
    // Gives the active window's focus a home when nothing there has it.
    void focusHomeSoon();
    void focusHome();

    QPointer<FocusRing> ring_;
    // The widget with the focus whose ring is shown.
    QPointer<QWidget> ringedFor_;
    bool homeQueued_ = false;
};

} // namespace pellum
