/*
 * Draws the command palette as an overlay that covers its parent widget, with a panel of search
 * field, results and footer on a dimmed backdrop. The controller holds the state: keys, typed text
 * and backdrop clicks go to it, and its signals come back to show or hide the overlay, refresh the
 * field and scroll to the highlighted row. Showing and hiding therefore run through follow(),
 * which also takes the keyboard focus and gives it back. The panel is placed by hand, because its
 * height depends on both the results and the window.
 */
#include "mainwindow/CommandPalette.h"

#include "app/model/UIState.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "app/ui/WindowPalette.h"
#include "mainwindow/CommandPaletteController.h"
#include "mainwindow/CommandPaletteHost.h"
#include "mainwindow/CommandPaletteShortcut.h"
#include "mainwindow/PaletteRow.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pellum {

namespace {

constexpr int kPanelWidth = 640;
constexpr int kPanelTop = 112;
constexpr int kPanelRadius = 16;
constexpr int kResultsMaxHeight = 420;
// Room kept free below the panel, and the least of the results a short
// window still shows before the panel moves up.
constexpr int kPanelBottomMargin = 16;
constexpr int kResultsLeast = 120;

// The palette's one-line field: Up, Down and Escape belong to the palette,
// Return runs the highlighted row, Tab stays in the field.
class PaletteSearchField : public QLineEdit {
public:
    PaletteSearchField(CommandPaletteController &palette, QWidget *parent)
        : QLineEdit(parent)
        , palette_(palette)
    {
        setFrame(false);
        setPlaceholderText(QStringLiteral("Notlarda ara veya komut yaz…"));
        setAccessibleName(QStringLiteral("Ara veya komut yaz"));
        setFont(themeFont(17, QFont::Normal));
        setAttribute(Qt::WA_MacShowFocusRect, false);
        applyColours();
    }

    // The base is transparent so that the panel's surface shows through the field. Starting from
    // the current palette keeps the roles that are not set here.
    void applyColours()
    {
        const Palette &p = windowPalette(this);
        QPalette qp = palette();
        qp.setColor(QPalette::Base, Qt::transparent);
        qp.setColor(QPalette::Window, Qt::transparent);
        qp.setColor(QPalette::Text, p.ink);
        qp.setColor(QPalette::PlaceholderText, p.textTertiary);
        setPalette(qp);
    }

protected:
    // Shift is left out of the mask on purpose of matching: Shift+Tab arrives as Backtab and still
    // counts as one of the field's keys.
    static bool ownKey(const QKeyEvent *e)
    {
        if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        switch (e->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return true;
        default:
            return false;
        }
    }

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride) {
            auto *key = static_cast<QKeyEvent *>(event);
            // No window shortcut takes these keys from the field.
            if (ownKey(key)) {
                // After an accepted ShortcutOverride Qt delivers the key as an ordinary KeyPress,
                // which is how it reaches the handlers below.
                event->accept();
                return true;
            }
            // The palette key belongs to the menu action, never to
            // "delete to the end of the line".
            if (QKeySequence(key->keyCombination()) == paletteKeySequence()) {
                // Returning without calling QLineEdit::event keeps the line edit from accepting
                // the override for its own editing key. Left ignored, the key goes on to shortcut
                // matching.
                event->ignore();
                return true;
            }
        }
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // Tab has to be caught here: QWidget::event would move the focus before keyPressEvent
            // got to see the key. Modifiers are not looked at, so Backtab and Tab with a modifier
            // stop here too.
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                // Focus stays inside the overlay.
                event->accept();
                return true;
            }
        }
        return QLineEdit::event(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // The same mask as in ownKey. With Ctrl, Alt or Meta held, a key goes to the line edit, so
        // its editing combinations keep working.
        if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            switch (event->key()) {
            case Qt::Key_Down:
                palette_.moveDown();
                event->accept();
                return;
            case Qt::Key_Up:
                palette_.moveUp();
                event->accept();
                return;
            case Qt::Key_Escape:
                palette_.close();
                event->accept();
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                palette_.runHighlighted();
                event->accept();
                return;
            default:
                break;
            }
        }
        QLineEdit::keyPressEvent(event);
    }

    void changeEvent(QEvent *event) override
    {
        QLineEdit::changeEvent(event);
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
            // setPalette in applyColours sends another PaletteChange to this same widget. The flag
            // stops that inner event from applying the colours again without end.
            if (!applying_) {
                applying_ = true;
                applyColours();
                applying_ = false;
            }
        }
    }

private:
    CommandPaletteController &palette_;
    bool applying_ = false;
};

class KeyChipView : public QWidget {
public:
    KeyChipView(QString text, QWidget *parent)
        : QWidget(parent)
        , text_(std::move(text))
    {
        // The size is rounded up to whole pixels, so the chip's outline is not cut off at the
        // right or bottom edge.
        const QSizeF s = keyChipSize(text_);
        setFixedSize(static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height())));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintKeyChip(painter, QRectF(rect()), text_, windowPalette(this));
    }

private:
    QString text_;
};

// The magnifying glass, field and "esc" chip, with a hairline below.
class SearchBar : public QWidget {
public:
    explicit SearchBar(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(58);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const Palette &p = windowPalette(this);
        paintSymbol(painter, QStringLiteral("search"), QRectF(18, (height() - 17) / 2.0, 17, 17),
            p.textSecondary);
        // This lowest pixel row stays free of children because the bar's layout has a bottom
        // margin of 1.
        painter.fillRect(QRectF(0, height() - 1, width(), 1), p.border);
    }
};

class Footer : public QWidget {
public:
    explicit Footer(QWidget *parent)
        : QWidget(parent)
    {
        const QFont f = themeFont(12, QFont::Normal);
        // One text line plus 10 above, 10 below and 1 for the hairline. With a line height of 15
        // the footer is 36 high, and paintEvent gets the 15 back as height() - 21.
        setFixedHeight(static_cast<int>(std::ceil(QFontMetricsF(f).height())) + 20 + 1);
    }

    // The order counts: paintEvent sets the first two from the left and the third against the
    // right edge.
    static QStringList texts()
    {
        return { QStringLiteral("↑↓ gezin"), QStringLiteral("↵ aç"),
            shortcutText(QStringLiteral("⌘K")) + QStringLiteral(" ile aç / kapat") };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const Palette &p = windowPalette(this);
        painter.fillRect(QRectF(0, 0, width(), 1), p.border);
        const QFont f = themeFont(12, QFont::Normal);
        const QFontMetricsF m(f);
        painter.setFont(f);
        painter.setPen(p.textTertiary);
        const QStringList t = texts();
        const QRectF line(18, 1 + 10, width() - 36, height() - 21);
        double x = line.left();
        for (int i = 0; i < 2; ++i) {
            // The extra unit of width leaves slack for rounding, so the last letter is not
            // clipped.
            painter.drawText(QRectF(x, line.top(), m.horizontalAdvance(t.at(i)) + 1, line.height()),
                Qt::AlignLeft | Qt::AlignVCenter, t.at(i));
            x += m.horizontalAdvance(t.at(i)) + 16;
        }
        painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, t.at(2));
    }
};

class PalettePanel : public QWidget {
public:
    explicit PalettePanel(QWidget *parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette &p = windowPalette(this);
        QPainterPath path;
        // Insetting by half a pixel centres the 1-wide pen inside the outermost pixels. On the
        // plain rectangle half of the border would fall outside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPanelRadius, kPanelRadius);
        painter.fillPath(path, p.surface);
        painter.setPen(QPen(p.border, 1));
        painter.drawPath(path);
    }
    // A click inside the panel never reaches the backdrop.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
};

} // namespace

// The controller is made before build() runs, because the field and the row list are handed
// references to it.
CommandPalette::CommandPalette(UIState &ui, CommandPaletteHost &host, QWidget *parent)
    : QWidget(parent)
    , controller_(std::make_unique<CommandPaletteController>(ui, host))
{
    build();
}

// Members are destroyed after this body, and QWidget deletes its children later still. Left to
// that order, the field and the list would outlive the controller they refer to.
CommandPalette::~CommandPalette()
{
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    // The list refers to the controller: widgets go first.
    delete panel_;
    panel_ = nullptr;
}

double CommandPalette::backdropOpacity(Appearance appearance)
{
    return appearance == Appearance::dark ? 0.62 : 0.35;
}

void CommandPalette::build()
{
    // The backdrop is translucent, so what lies behind the overlay must not be erased before
    // paintEvent dims it.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);

    panel_ = new PalettePanel(this);
    // The field is the palette's one control: its focus ring goes around the
    // whole panel.
    KeyboardFocus::setFieldBox(panel_, kPanelRadius);
    auto *column = new QVBoxLayout(panel_);
    // The margin of 1 keeps the children off the border that the panel paints.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto *bar = new SearchBar(panel_);
    auto *barRow = new QHBoxLayout(bar);
    // The left margin steps over the magnifying glass that SearchBar paints: 18 before it, 17 for
    // the glass and 12 after it, so the field starts at 47.
    barRow->setContentsMargins(18 + 17 + 12, 0, 18, 1);
    barRow->setSpacing(12);
    field_ = new PaletteSearchField(*controller_, bar);
    barRow->addWidget(field_, 1);
    barRow->addWidget(new KeyChipView(QStringLiteral("esc"), bar), 0, Qt::AlignVCenter);
    column->addWidget(bar);

    scroll_ = new QScrollArea(panel_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    scroll_->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    // Made without a parent, since setWidget hands it to the scroll area.
    list_ = new PaletteRowList(*controller_);
    scroll_->setWidget(list_);
    // The list lies on the panel's surface (the scroll area fills its widget
    // by default).
    list_->setAutoFillBackground(false);
    column->addWidget(scroll_);
    column->addWidget(new Footer(panel_));

    connect(field_, &QLineEdit::textChanged, controller_.get(), &CommandPaletteController::setQuery);
    // The comparison ends the round trip. Typing sends the text to setQuery, and a queryChanged
    // that comes back finds the same text and leaves the field alone; setText would move the
    // cursor to the end.
    connect(controller_.get(), &CommandPaletteController::queryChanged, this, [this] {
        if (field_->text() != controller_->query())
            field_->setText(controller_->query());
    });
    connect(controller_.get(), &CommandPaletteController::shownChanged, this, &CommandPalette::follow);
    connect(list_, &PaletteRowList::contentHeightChanged, this, &CommandPalette::sizeResults);
    // The highlighted row stays in sight, whether the keys or a change of
    // the rows moved it: Return never runs a row the person cannot see.
    connect(controller_.get(), &CommandPaletteController::highlightedChanged, this,
        &CommandPalette::revealHighlight);
    connect(list_, &PaletteRowList::contentHeightChanged, this, &CommandPalette::revealHighlight);

    if (parentWidget()) {
        // The overlay is in no layout of its parent, so it follows the parent's size through this
        // filter.
        parentWidget()->installEventFilter(this);
        setGeometry(parentWidget()->rect());
    }
    readAppearance();
    sizeResults();
    setVisible(false);
    // Brings the widget in line with a controller that might already be shown. Otherwise the
    // overlay is hidden already and follow() returns at once.
    follow();
}

void CommandPalette::readAppearance()
{
    controller_->setAppearance(appearanceOf(this));
}

// Makes the widget match the controller's shown state. Both branches return early when it already
// does, so a repeated signal neither clears the field nor overwrites the remembered focus.
void CommandPalette::follow()
{
    if (controller_->isShown()) {
        if (isVisible())
            return;
        readAppearance();
        if (parentWidget())
            setGeometry(parentWidget()->rect());
        QWidget *focused = QApplication::focusWidget();
        // A widget inside the palette is not remembered, because on closing the focus would go
        // back to something hidden.
        focusBefore_ = focused && !isAncestorOf(focused) ? focused : nullptr;
        // If text was left from the last time, clearing it emits textChanged, and through setQuery
        // the controller's query is emptied as well.
        field_->clear();
        scroll_->verticalScrollBar()->setValue(0);
        show();
        raise();
        // The overlay may just have taken a new size from its parent, and the panel's place
        // depends on that size.
        placePanel();
        field_->setFocus(Qt::OtherFocusReason);
    } else {
        if (!isVisible())
            return;
        // The field has the focus, or has it in the window behind a sheet
        // the chosen command opened (the gate): the focus goes back there.
        const bool hadFocus = field_->hasFocus() || window()->focusWidget() == field_;
        // Hiding waits until hadFocus has been read, since Qt moves the focus away from a widget
        // that gets hidden.
        hide();
        if (hadFocus && focusBefore_ && focusBefore_->isVisible())
            focusBefore_->setFocus(Qt::OtherFocusReason);
        else if (hadFocus && parentWidget())
            // What had the focus is gone (the row run replaced it): the
            // window takes it, never the hidden field.
            parentWidget()->setFocus(Qt::OtherFocusReason);
        focusBefore_ = nullptr;
    }
}

void CommandPalette::sizeResults()
{
    placePanel();
}

// Works out the panel's top and the height of the results from the overlay's height. Take 95 for
// search bar, footer and borders, and rows 600 high, of which 420 are wanted. At height 800 the
// top is 112 and the results get all 420; at 400 the top is still 112 and the results shrink to
// 177; at 300 they stop at 120 and the top moves up to 69.
void CommandPalette::placePanel()
{
    // At least 16 stays free on each side: an overlay 500 wide gives a panel 468 wide that starts
    // at 16.
    const int width = std::min(kPanelWidth, std::max(0, this->width() - 32));
    // The panel fits the window, footer included: on a short window the
    // results give way first, then the panel moves up.
    const int content = static_cast<int>(std::ceil(list_->contentHeight()));
    // Once the results have a fixed height, their share of the size hint equals their minimum
    // height. Taking it off leaves the search bar, the footer and the margins.
    const int chrome = panel_->sizeHint().height() - scroll_->minimumHeight();
    const int wanted = std::min(content, kResultsMaxHeight);
    // A short list asks for less than the least height: with 40 of rows only 40 is reserved, so
    // the panel moves up later. The clamp keeps the top between 16 and 112.
    const int top = std::clamp(this->height() - kPanelBottomMargin - chrome - std::min(wanted, kResultsLeast),
        kPanelBottomMargin, kPanelTop);
    // In a very low window the difference turns negative, and the clamp then gives the results no
    // height at all.
    const int results = std::clamp(this->height() - kPanelBottomMargin - top - chrome, 0, wanted);
    if (scroll_->minimumHeight() != results || scroll_->maximumHeight() != results)
        scroll_->setFixedHeight(results);
    panel_->adjustSize();
    const int height = panel_->sizeHint().height();
    panel_->setGeometry((this->width() - width) / 2, top, width, height);
    // The shadow is painted by the overlay, not by the panel, so it has to be redrawn around the
    // panel's new place.
    update();
    // A lower results area can leave the highlighted row outside the part on show.
    revealHighlight();
}

// Looks up the highlighted row among the laid-out items, which mix headers and rows, and scrolls
// just far enough to show it. With no such row, as in an empty list, the rectangle stays empty and
// the scroll position is kept.
void CommandPalette::revealHighlight()
{
    const int index = controller_->highlighted();
    QRectF row;
    // The first row of a section brings its title along.
    const std::vector<PaletteRowList::Item> &items = list_->items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind != PaletteRowList::Item::Kind::row || items[i].index != index)
            continue;
        row = items[i].rect;
        if (i > 0 && items[i - 1].kind == PaletteRowList::Item::Kind::header)
            row = row.united(items[i - 1].rect);
        // The row right behind the list's first item is stretched to the top of the list, so the
        // space above that item comes into view as well.
        if (i == 1)
            row.setTop(0);
        break;
    }
    if (row.isEmpty())
        return;
    // Laid out first, so the scroll range knows the rows.
    if (QLayout *layout = panel_->layout())
        layout->activate();
    // ensureVisible takes a point and a margin, so the centre with half the height covers the
    // whole row, and 4 more keeps it off the edge. A row 40 high gives 24; together with a title,
    // at 64 high, it gives 36.
    const int margin = static_cast<int>(std::ceil(row.height() / 2)) + 4;
    scroll_->ensureVisible(static_cast<int>(row.center().x()), static_cast<int>(row.center().y()), 0, margin);
}

void CommandPalette::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    QColor dim(Qt::black);
    dim.setAlphaF(static_cast<float>(backdropOpacity(appearance)));
    painter.fillRect(rect(), dim);

    // The panel's shadow: black at 0.35, blurred over 32, 24 down.
    const QRectF panel = QRectF(panel_->geometry()).translated(0, 24);
    constexpr int steps = 12;
    // Stacks faint rounded rectangles from the widest to the narrowest. The widest reaches 16
    // beyond the moved panel on each side, the narrowest about 1.3, so more layers overlap near
    // the panel and the shadow fades outwards.
    for (int i = steps; i >= 1; --i) {
        const double spread = 32.0 * i / steps;
        QPainterPath path;
        // The radius grows with the spread, from 16 up to 32 for the widest layer, which keeps the
        // corners evenly spaced.
        path.addRoundedRect(panel.adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2), kPanelRadius + spread / 2,
            kPanelRadius + spread / 2);
        QColor c(Qt::black);
        c.setAlphaF(static_cast<float>(0.35 / steps));
        painter.fillPath(path, c);
    }
}

void CommandPalette::mousePressEvent(QMouseEvent *event)
{
    // Every button is accepted, so no press gets through to the widgets behind the overlay, though
    // only the left one closes it. The hiding itself follows from the controller's signal.
    event->accept();
    if (event->button() == Qt::LeftButton && !panel_->geometry().contains(event->position().toPoint()))
        controller_->close();
}

bool CommandPalette::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // The parent's rectangle is already the new one when its Resize event arrives. The event
        // is only watched here, and the parent still gets it.
        setGeometry(parentWidget()->rect());
        placePanel();
    }
    return QWidget::eventFilter(watched, event);
}

void CommandPalette::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A switch between light and dark while the palette is open reaches the controller here; at
    // other times follow() reads the appearance on opening.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        readAppearance();
}

// Returning true tells Qt that the focus has found its place, so it does not go looking among the
// widgets of the window behind.
bool CommandPalette::focusNextPrevChild(bool)
{
    field_->setFocus(Qt::TabFocusReason);
    return true;
}

} // namespace pellum
