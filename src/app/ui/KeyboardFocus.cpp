#include "app/ui/KeyboardFocus.h"

#include "app/ui/AppStyle.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QAbstractScrollArea>
#include <QPainter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <vector>
#include <utility>

namespace pellum {

namespace {

const char *const kFocusRingProperty = "pellumFocusRing";
const char *const kFieldBoxProperty = "pellumFieldBox";
const char *const kHoldsTabStopsProperty = "pellumHoldsTabStops";

bool isPopup(const QWidget *widget)
{
    return widget && widget->window()->windowType() == Qt::Popup;
}

bool canTakeFocus(const QWidget *widget, const QWidget *within)
{
    return widget && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)
        && (widget->isVisible() || widget->isVisibleTo(within));
}

bool isTextField(const QWidget *widget)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return !edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QTextEdit *>(widget))
        return !edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return !edit->isReadOnly();
    return qobject_cast<const QAbstractSpinBox *>(widget) != nullptr;
}

bool isIn(const QWidget *widget, const QWidget *sheet)
{
    return widget && (widget == sheet || sheet->isAncestorOf(widget));
}

KeyboardFocus *gInstance = nullptr;

// The areas that name where the focus goes when their window has none.
std::vector<std::pair<QPointer<QWidget>, std::function<QWidget *()>>> gHomes;

// The Return key press being delivered (with its time) and the widget it was delivered to
// first, seen by the application's filter before any widget handles it (the
// later deliveries of the same event go to that widget's parents); none
// between key presses, or without the application's filter.
const QEvent *gReturnEvent = nullptr;
QPointer<QWidget> gReturnPressedOn;
quint64 gReturnTimestamp = 0;
// The key press a sheet's filter is handling now.
const QEvent *gSheetKeyEvent = nullptr;

bool isReturnKey(const QEvent *event)
{
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Whether the Return press `event` reaching `to` is a new key press, not the
// one being delivered passed on to a parent of the widget it went to first.
// The release that ends a press can miss every widget (the press closed its
// window), and the next press can be built at the same address: the address
// alone does not tell.
bool isNewReturnDelivery(const QEvent *event, const QWidget *to)
{
    if (event != gReturnEvent || static_cast<const QKeyEvent *>(event)->timestamp() != gReturnTimestamp)
        return true;
    // The widget it went to first may have gone while it handled the key.
    return gReturnPressedOn && (to == gReturnPressedOn.data() || !to->isAncestorOf(gReturnPressedOn));
}

// A scroll area that holds controls (no list, no text editor) is a
// container: Tab goes to what it holds, never to its frame.
bool isContainer(const QWidget *widget)
{
    return qobject_cast<const QAbstractScrollArea *>(widget) && !qobject_cast<const QAbstractItemView *>(widget)
        && !qobject_cast<const QTextEdit *>(widget) && !qobject_cast<const QPlainTextEdit *>(widget);
}

bool isTabStop(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() && widget->isEnabled();
}

// Qt's own dialogs keep their own order.
bool keepsItsOwnOrder(const QWidget *window)
{
    return window->inherits("QFileDialog") || window->inherits("QColorDialog") || window->inherits("QFontDialog");
}

// The shown children of `parent` in screen order, then what each holds,
// added to `out`.
void collectTabStops(QWidget *parent, const QWidget *window, std::vector<QWidget *> &out)
{
    struct Placed {
        QWidget *widget;
        QRect rect;
    };
    std::vector<Placed> children;
    for (QObject *object : parent->children()) {
        auto *widget = qobject_cast<QWidget *>(object);
        if (!widget || widget->isWindow() || widget->isHidden())
            continue;
        children.push_back({ widget, QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()) });
    }
    std::stable_sort(children.begin(), children.end(),
        [](const Placed &a, const Placed &b) { return a.rect.top() < b.rect.top(); });
    // A row: the widgets that begin above the bottom of those before them
    // in it, taken from the left.
    for (std::size_t first = 0; first < children.size();) {
        int bottom = children[first].rect.bottom();
        std::size_t end = first + 1;
        while (end < children.size() && children[end].rect.top() < bottom) {
            bottom = std::max(bottom, children[end].rect.bottom());
            ++end;
        }
        std::stable_sort(children.begin() + qsizetype(first), children.begin() + qsizetype(end),
            [](const Placed &a, const Placed &b) { return a.rect.left() < b.rect.left(); });
        first = end;
    }
    for (const Placed &child : children) {
        const bool stop = isTabStop(child.widget);
        if (stop)
            out.push_back(child.widget);
        if (!stop || child.widget->property(kHoldsTabStopsProperty).toBool())
            collectTabStops(child.widget, window, out);
    }
}

// Return on a focused button outside every sheet (a sheet's keys decide
// there) presses it, as Space does; a check box keeps Space for itself.
bool pressFocusedButton(QWidget *to, const QKeyEvent *key)
{
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || to != QApplication::focusWidget())
        return false;
    auto *button = qobject_cast<QAbstractButton *>(to);
    if (!button || button->isCheckable())
        return false;
    for (const QWidget *w = button; w; w = w->parentWidget()) {
        if (SheetKeys::of(w))
            return false;
    }
    if (button->isEnabled())
        button->click();
    return true;
}

} // namespace

// The ring: a child of the control's window (or of the scroll area's
// viewport it lies in), over its neighbours, following the control's moves.
// It takes no mouse events and paints only the outline: 1 point away from
// the control's edge, 2 points wide.
class FocusRing final : public QWidget {
public:
    static constexpr int kGap = 1;
    static constexpr int kWidth = 2;
    static constexpr int kMargin = kGap + kWidth;

    explicit FocusRing(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("pellumFocusRing"));
    }

    QWidget *target() const { return target_; }

    void setTarget(QWidget *target)
    {
        for (const QPointer<QWidget> &w : watched_) {
            if (w)
                w->removeEventFilter(this);
        }
        watched_.clear();
        target_ = target;
        if (!target) {
            hide();
            return;
        }
        // Above the control, inside the nearest window or scroll viewport.
        QWidget *host = target->window();
        for (QWidget *p = target->parentWidget(); p; p = p->parentWidget()) {
            if (p->isWindow()) {
                host = p;
                break;
            }
            if (qobject_cast<QAbstractScrollArea *>(p->parentWidget())
                && static_cast<QAbstractScrollArea *>(p->parentWidget())->viewport() == p) {
                host = p;
                break;
            }
        }
        if (parentWidget() != host)
            setParent(host);
        for (QWidget *w = target; w && w != host; w = w->parentWidget()) {
            w->installEventFilter(this);
            watched_.emplace_back(w);
        }
        follow();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
            follow();
            break;
        case QEvent::ParentChange:
            setTarget(target_);
            break;
        default:
            break;
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        if (!target_)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(windowPalette(target_).accent, kWidth));
        painter.setBrush(Qt::NoBrush);
        const double inset = kWidth / 2.0;
        const double radius = focusRingRadius(target_) + kGap + inset;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
    }

private:
    void follow()
    {
        if (!target_ || !parentWidget() || !target_->isVisible()) {
            hide();
            return;
        }
        const QRect area(target_->mapTo(parentWidget(), QPoint(0, 0)), target_->size());
        setGeometry(area.adjusted(-kMargin, -kMargin, kMargin, kMargin));
        show();
        raise();
        update();
    }

    QPointer<QWidget> target_;
    std::vector<QPointer<QWidget>> watched_;
};

// ---- SheetKeys ----------------------------------------------------------------

SheetKeys::SheetKeys(QWidget *sheet)
    : QObject(sheet)
    , sheet_(sheet)
{
    setObjectName(QStringLiteral("pellumSheetKeys"));
    sheet->installEventFilter(this);
}

SheetKeys *SheetKeys::attach(
    QWidget *sheet, QAbstractButton *defaultButton, QAbstractButton *cancelButton, QWidget *firstField)
{
    if (!sheet)
        return nullptr;
    SheetKeys *keys = of(sheet);
    if (!keys)
        keys = new SheetKeys(sheet);
    keys->setDefaultButton(defaultButton);
    keys->cancel_ = cancelButton;
    keys->first_ = firstField;
    return keys;
}

QAbstractButton *SheetKeys::defaultButton() const
{
    return defaultOf_ ? defaultOf_() : default_.data();
}

QAbstractButton *SheetKeys::cancelButton() const
{
    return cancel_;
}

QWidget *SheetKeys::firstField() const
{
    return first_;
}

void SheetKeys::setDefaultButton(QAbstractButton *button)
{
    default_ = button;
    defaultOf_ = nullptr;
}

void SheetKeys::setCancelButton(QAbstractButton *button)
{
    cancel_ = button;
}

SheetKeys *SheetKeys::of(const QWidget *sheet)
{
    return sheet ? sheet->findChild<SheetKeys *>(QStringLiteral("pellumSheetKeys"), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

void SheetKeys::focusFirst()
{
    QWidget *target = canTakeFocus(first_, sheet_) ? first_.data() : nullptr;
    if (!target) {
        // What the sheet put the focus on itself stays.
        QWidget *own = sheet_->focusWidget();
        if (own && own != sheet_ && isIn(own, sheet_) && canTakeFocus(own, sheet_))
            return;
        // The first field on screen (the first control, for a sheet that
        // starts at the top), else the default button, else the first
        // control.
        QWidget *firstControl = nullptr;
        for (QWidget *w : KeyboardFocus::tabStops(sheet_)) {
            if (!canTakeFocus(w, sheet_))
                continue;
            if (isTextField(w) || startsAtTop_) {
                target = w;
                break;
            }
            if (!firstControl)
                firstControl = w;
        }
        if (!target)
            target = canTakeFocus(defaultButton(), sheet_) ? defaultButton() : firstControl;
    }
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

void SheetKeys::shown()
{
    if (!sheet_->isWindow()) {
        // A form in a window's place: its window keeps the focus's way back.
        focusFirst();
        return;
    }
    QWidget *focus = QApplication::focusWidget();
    if (!focus || isIn(focus, sheet_) || isPopup(focus)) {
        focus = nullptr;
        if (QWidget *owner = sheet_->parentWidget()) {
            QWidget *ownerFocus = owner->window()->focusWidget();
            if (!isIn(ownerFocus, sheet_))
                focus = ownerFocus;
        }
    }
    previous_ = focus;
    focusFirst();
    activateForKeyboard(sheet_);
}

void SheetKeys::sheetDestroyed()
{
    sheetDestroyed_ = true;
    previous_ = nullptr;
}

void SheetKeys::hidden()
{
    if (sheetDestroyed_)
        return;
    const QPointer<QWidget> back = previous_;
    previous_ = nullptr;
    if (!back || !back->isVisible() || !back->isEnabled()) {
        // Nothing had the focus there: the window it came from is active
        // again all the same.
        QWidget *owner = sheet_->parentWidget() ? sheet_->parentWidget()->window() : nullptr;
        if (owner && owner->isVisible())
            activateForKeyboard(owner);
        return;
    }
    activateForKeyboard(back->window());
    back->setFocus(Qt::OtherFocusReason);
}

QAbstractButton *SheetKeys::buttonPressedOn() const
{
    auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
    if (!button || !isIn(button, sheet_))
        return nullptr;
    // Only the button the key was pressed on. A field that acts on Return
    // itself and turns busy moves the focus to the next control (often
    // "Vazgeç") while this key is handled: that one is not pressed. (A key
    // given to the sheet itself, or to a part of the button, is the
    // button's.)
    QWidget *origin = gSheetKeyEvent && gSheetKeyEvent == gReturnEvent ? gReturnPressedOn.data() : nullptr;
    if (origin && origin != button && origin != sheet_ && !origin->isAncestorOf(button)
        && !button->isAncestorOf(origin))
        return nullptr;
    return button;
}

bool SheetKeys::pressReturn()
{
    // The button the keyboard is on answers Return as it answers Space (a
    // check box keeps its own key, Space, and Return goes to the sheet).
    if (QAbstractButton *button = presses_ == Presses::defaultFirst ? nullptr : buttonPressedOn();
        button && !button->isCheckable()) {
        if (button->isEnabled())
            button->click();
        return true;
    }
    if (defaultAction_) {
        const std::function<void()> action = defaultAction_;
        action();
        return true;
    }
    QAbstractButton *byDefault = defaultButton();
    if (!byDefault)
        return presses_ == Presses::givenOnly;
    if (byDefault->isEnabled() && byDefault->isVisible())
        byDefault->click();
    return true;
}

bool SheetKeys::pressEscape()
{
    if (cancelAction_) {
        const std::function<void()> action = cancelAction_;
        action();
        return true;
    }
    if (!cancel_)
        return presses_ == Presses::givenOnly;
    if (cancel_->isEnabled() && cancel_->isVisible())
        cancel_->click();
    return true;
}

bool SheetKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != sheet_)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers != Qt::NoModifier)
            break;
        bool handled = false;
        const bool sheetKey
            = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape;
        if (sheetKey && busy_ && busy_())
            handled = true;
        else if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            gSheetKeyEvent = event;
            handled = pressReturn();
            gSheetKeyEvent = nullptr;
        }
        else if (key->key() == Qt::Key_Escape)
            handled = pressEscape();
        if (handled) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::Show:
        shown();
        break;
    case QEvent::Hide:
        hidden();
        break;
    default:
        break;
    }
    return false;
}

void activateForKeyboard(QWidget *window)
{
    if (!window || !window->isVisible())
        return;
    window->raise();
    window->activateWindow();
    QTimer::singleShot(0, window, [w = QPointer<QWidget>(window)] {
        if (w && w->isVisible() && !w->isActiveWindow()) {
            w->raise();
            w->activateWindow();
        }
    });
}

// ---- KeyboardFocus --------------------------------------------------------------

KeyboardFocus::KeyboardFocus()
    : QObject(QCoreApplication::instance())
{
    gInstance = this;
    QCoreApplication::instance()->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!now)
            focusHomeSoon();
    });
}

std::vector<QWidget *> KeyboardFocus::tabStops(QWidget *root)
{
    std::vector<QWidget *> stops;
    if (root)
        collectTabStops(root, root->window(), stops);
    return stops;
}

void KeyboardFocus::setHoldsTabStops(QWidget *control)
{
    if (control)
        control->setProperty(kHoldsTabStopsProperty, true);
}

void KeyboardFocus::orderTabStops(QWidget *window)
{
    if (!window || keepsItsOwnOrder(window))
        return;
    const std::vector<QWidget *> stops = tabStops(window);
    for (std::size_t i = 1; i < stops.size(); ++i) {
        if (stops[i - 1]->nextInFocusChain() != stops[i])
            QWidget::setTabOrder(stops[i - 1], stops[i]);
    }
}

void KeyboardFocus::setHome(QWidget *area, std::function<QWidget *()> home)
{
    if (!area)
        return;
    std::erase_if(gHomes, [area](const auto &entry) { return !entry.first || entry.first == area; });
    gHomes.emplace_back(area, std::move(home));
}

void KeyboardFocus::focusHomeSoon()
{
    if (homeQueued_ || QCoreApplication::closingDown())
        return;
    homeQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        homeQueued_ = false;
        focusHome();
    });
}

void KeyboardFocus::focusHome()
{
    QWidget *window = QApplication::activeWindow();
    if (!window || QApplication::focusWidget() || QApplication::activePopupWidget() || isPopup(window)
        || keepsItsOwnOrder(window))
        return;
    for (const auto &[area, home] : gHomes) {
        if (!area || !area->isVisible() || (area != window && !window->isAncestorOf(area)))
            continue;
        if (QWidget *target = home ? home() : nullptr; target && target->isVisible() && target->isEnabled()) {
            target->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (SheetKeys *keys = SheetKeys::of(window)) {
        keys->focusFirst();
        return;
    }
    for (QWidget *stop : tabStops(window)) {
        if (stop->isVisible()) {
            stop->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

KeyboardFocus *KeyboardFocus::install()
{
    if (!gInstance && qobject_cast<QApplication *>(QCoreApplication::instance()))
        new KeyboardFocus;
    return gInstance;
}

KeyboardFocus *KeyboardFocus::instance()
{
    return gInstance;
}

bool KeyboardFocus::takesFocusRing(const QWidget *widget)
{
    if (!widget)
        return false;
    const QVariant set = widget->property(kFocusRingProperty);
    if (set.isValid())
        return set.toBool();
    if (qobject_cast<const QCheckBox *>(widget) || qobject_cast<const QRadioButton *>(widget))
        return false;
    // A list shows its selection whether it has the keyboard or not: the
    // ring says that it has.
    return qobject_cast<const QAbstractButton *>(widget) != nullptr
        || qobject_cast<const QComboBox *>(widget) != nullptr
        || qobject_cast<const QAbstractItemView *>(widget) != nullptr;
}

void KeyboardFocus::setFieldBox(QWidget *box, double cornerRadius)
{
    if (!box)
        return;
    box->setProperty(kFieldBoxProperty, true);
    box->setProperty(kFocusRingRadiusProperty, cornerRadius);
}

QWidget *KeyboardFocus::ringTarget(QWidget *widget)
{
    if (!widget)
        return nullptr;
    if (!isTextField(widget))
        return takesFocusRing(widget) ? widget : nullptr;
    for (QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        if (w->property(kFieldBoxProperty).toBool())
            return w;
    }
    return qobject_cast<QLineEdit *>(widget) || qobject_cast<QAbstractSpinBox *>(widget) ? widget : nullptr;
}

void KeyboardFocus::setTakesFocusRing(QWidget *widget, bool takes)
{
    if (widget)
        widget->setProperty(kFocusRingProperty, takes);
}

QWidget *KeyboardFocus::ring() const
{
    return ring_;
}

QWidget *KeyboardFocus::ringedWidget() const
{
    return ring_ && ring_->isVisible() ? ring_->target() : nullptr;
}

void KeyboardFocus::showRing(QWidget *widget)
{
    if (!widget) {
        if (ring_)
            ring_->setTarget(nullptr);
        return;
    }
    if (!ring_)
        ring_ = new FocusRing(widget->window());
    ring_->setTarget(widget);
}

bool KeyboardFocus::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (isReturnKey(event) && watched->isWidgetType()
            && isNewReturnDelivery(event, static_cast<QWidget *>(watched))) {
            gReturnEvent = event;
            gReturnTimestamp = static_cast<QKeyEvent *>(event)->timestamp();
            gReturnPressedOn = static_cast<QWidget *>(watched);
            if (pressFocusedButton(static_cast<QWidget *>(watched), static_cast<QKeyEvent *>(event)))
                return true;
        }
        if (watched->isWidgetType() && watched == QApplication::focusWidget()) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
            if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && modifiers == Qt::NoModifier
                && !QApplication::activePopupWidget())
                orderTabStops(static_cast<QWidget *>(watched)->window());
        }
        break;
    case QEvent::Polish:
        if (auto *widget = qobject_cast<QWidget *>(watched)) {
            if (isContainer(widget))
                widget->setFocusPolicy(Qt::NoFocus);
            // A field without a caption of its own is named by its
            // placeholder.
            if (widget->accessibleName().isEmpty()) {
                QString placeholder;
                if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
                    placeholder = edit->placeholderText();
                else if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
                    placeholder = plain->placeholderText();
                else if (const auto *rich = qobject_cast<const QTextEdit *>(widget))
                    placeholder = rich->placeholderText();
                if (!placeholder.isEmpty())
                    widget->setAccessibleName(placeholder);
            }
            // A button that shows only a symbol is named by its tooltip.
            if (auto *button = qobject_cast<QAbstractButton *>(widget);
                button && button->accessibleName().isEmpty() && button->text().isEmpty()
                && !button->toolTip().isEmpty())
                button->setAccessibleName(button->toolTip());
        }
        break;
    case QEvent::WindowActivate:
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            focusHomeSoon();
        break;
    case QEvent::KeyRelease:
        if (isReturnKey(event)) {
            gReturnEvent = nullptr;
            gReturnPressedOn = nullptr;
        }
        break;
    case QEvent::Show: {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->isWindow() && !SheetKeys::of(widget)
            && (widget->windowType() == Qt::Dialog || widget->windowType() == Qt::Sheet)) {
            // Its own filter sees this event too: it takes the focus now
            // and gives it back when the window closes.
            SheetKeys::attach(widget, nullptr, nullptr);
        }
        break;
    }
    case QEvent::FocusIn: {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget)
            break;
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        const bool byMouse = reason == Qt::MouseFocusReason;
        ringedFor_ = widget;
        showRing(byMouse && !isTextField(widget) ? nullptr : ringTarget(widget));
        break;
    }
    case QEvent::FocusOut:
        if (ringedFor_ == watched) {
            ringedFor_ = nullptr;
            showRing(nullptr);
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace pellum
