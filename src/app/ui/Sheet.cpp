/*
 * Keeps a dialog within its screen and, if asked, as tall as its content. The constructor takes
 * over a forced appearance and has makeSheet set up the window; the size setters then record a
 * wanted size that fit() turns into a real one, again on show. For a sheet that fits its content,
 * layout requests from the sheet or its scrolled content lead through fitSoon() back to fit(). An
 * event filter watches that content and the error line, which is scrolled into view when shown.
 */
#include "app/ui/Sheet.h"

#include "app/ui/KeyboardFocus.h"
#include "app/ui/SheetWindow.h"
#include "app/ui/StyledButton.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace pellum {

namespace {

// The property setForcedAppearance leaves on a window.
constexpr char kForcedAppearanceProperty[] = "pellumAppearance";

// The frame's thickness on each side: a frame top at 100 and an inner top at 132 give a top margin
// of 32. A window that is not visible gets the allowance.
QMargins frameOf(const QWidget *window)
{
    if (!window->isVisible())
        return kSheetFrameAllowance;
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
        frame.bottom() - inner.bottom());
    // Before the window manager has framed the window both are the same.
    return margins.isNull() ? kSheetFrameAllowance : margins;
}

} // namespace

// Bounds each dimension on its own. With 1280 by 720 available and 32 taken by the title bar, a
// wanted 600 by 900 becomes 600 by 688. Without any screen the size comes back unchanged.
QSize fittedToScreen(QSize size, const QWidget *window)
{
    // A sheet opens over its parent's window, on that window's screen.
    const QWidget *host = window->parentWidget() ? window->parentWidget()->window() : window;
    const QScreen *screen = host->screen() ? host->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return size;
    const QMargins frame = frameOf(window);
    const QSize room = screen->availableGeometry().size().shrunkBy(frame);
    // Room of at least 1 by 1 keeps the result from turning empty or negative when the frame takes
    // more than the screen has.
    return size.boundedTo(room.expandedTo(QSize(1, 1)));
}

Sheet::Sheet(QWidget *parent, const QString &title)
    : QDialog(parent)
{
    if (parent) {
        // Only a window that carries the property passes its appearance on; otherwise the sheet is
        // left without a forced one.
        const QVariant forced = parent->window()->property(kForcedAppearanceProperty);
        if (forced.isValid())
            setForcedAppearance(this, appearanceOf(parent));
    }
    makeSheet(this, title);
}

Sheet::~Sheet()
{
    if (SheetKeys *keys = SheetKeys::of(this))
        keys->sheetDestroyed();
}

void Sheet::setTitle(const QString &title)
{
    setWindowTitle(title);
    if (accessibleName().isEmpty())
        setAccessibleName(title);
}

void Sheet::setSheetSize(QSize size)
{
    wanted_ = size;
    widthOnly_ = false;
    fit();
}

void Sheet::setSheetWidth(int width)
{
    // The height is a placeholder with no limit of its own, so fittedToScreen cuts it to the
    // screen's room, which fit() then uses as the maximum height.
    wanted_ = QSize(width, QWIDGETSIZE_MAX);
    widthOnly_ = true;
    fit();
}

void Sheet::setSheetSizeFittingContent(QSize most)
{
    wanted_ = most;
    widthOnly_ = false;
    fitsContent_ = true;
    fit();
}

void Sheet::fitSoon()
{
    // Several layout requests in one turn of the event loop end in a single fit().
    if (fitPending_)
        return;
    fitPending_ = true;
    // Once the layouts have taken the change.
    QTimer::singleShot(0, this, [this] {
        fitPending_ = false;
        fit();
    });
}

void Sheet::fit()
{
    // A default QSize counts as empty, so a sheet that was never given a size keeps its own.
    if (wanted_.isEmpty())
        return;
    const QSize fitted = fittedToScreen(wanted_, this);
    if (fitsContent_) {
        // The areas must know the width before the layout is measured below, because their size
        // hints depend on it. They are looked up each time, so areas on pages added later are
        // found too; installing the same filter again does not double it.
        const QList<SheetScrollArea *> areas = findChildren<SheetScrollArea *>();
        for (SheetScrollArea *area : areas) {
            area->setFittedWidth(fitted.width());
            // Its content's changes of size come as layout requests.
            if (QWidget *content = area->widget())
                content->installEventFilter(this);
        }
        int height = fitted.height();
        if (QLayout *own = layout()) {
            // Takes in pending changes, so that the hint read next is the current one.
            own->activate();
            const int wanted
                = own->hasHeightForWidth() ? own->totalHeightForWidth(fitted.width()) : own->totalSizeHint().height();
            if (wanted > 0)
                height = std::min(height, wanted);
        }
        // With 520 by 700 wanted, room for 688 and content 430 high, the sheet becomes 520 by 430;
        // with content 900 high it stays at 688 and the area scrolls.
        setFixedSize(fitted.width(), height);
        return;
    }
    if (widthOnly_) {
        setFixedWidth(fitted.width());
        setMaximumHeight(fitted.height());
    } else {
        setFixedSize(fitted);
    }
}

SheetScrollArea::SheetScrollArea(QWidget *content, QWidget *parent)
    : QScrollArea(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setWidget(content);
    // setWidget fills the content with the window colour: the sheet's own
    // background shows instead.
    content->setAutoFillBackground(false);
}

void SheetScrollArea::setFittedWidth(int width)
{
    // fit() calls this on every pass. Without the early return updateGeometry would post a layout
    // request each time, which would call for another fit().
    if (width == fittedWidth_)
        return;
    fittedWidth_ = width;
    updateGeometry();
}

QSize SheetScrollArea::sizeHint() const
{
    // Qt's width is kept; only the height is replaced, by the content's height at the fitted width
    // less the frame on both sides. A content without height-for-width gives its plain hint.
    const QSize qt = QScrollArea::sizeHint();
    QWidget *content = widget();
    if (!content || fittedWidth_ <= 0)
        return qt;
    const int frame = 2 * frameWidth();
    const int width = fittedWidth_ - frame;
    const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    return { qt.width(), height + frame };
}

QVBoxLayout *Sheet::scrollingColumn(const QMargins &margins, int spacing)
{
    // This becomes the sheet's only top-level layout, so the sheet must not have one already.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    scroll_ = new SheetScrollArea(content, this);
    outer->addWidget(scroll_);
    return column;
}

SheetKeys *Sheet::setKeys(QAbstractButton *defaultButton, QAbstractButton *cancelButton, QWidget *firstField)
{
    return SheetKeys::attach(this, defaultButton, cancelButton, firstField);
}

void Sheet::setErrorLine(QWidget *line)
{
    // The former line must stop triggering a scroll when it is shown.
    if (error_)
        error_->removeEventFilter(this);
    error_ = line;
    if (line)
        line->installEventFilter(this);
}

void Sheet::revealErrorLine()
{
    scrollErrorIntoView();
    // The layouts place a line that just appeared or grew only when their
    // requests are handled: once more after them.
    QPointer<Sheet> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->scrollErrorIntoView();
    });
}

void Sheet::scrollErrorIntoView()
{
    // isHidden() is true only for a line hidden itself, so one in a sheet that is not on screen
    // yet still counts as shown.
    if (!error_ || error_->isHidden())
        return;
    // Goes through all the ancestors up to the sheet, so that with nested scroll areas each brings
    // the line into its own view.
    for (QWidget *w = error_->parentWidget(); w && w != this; w = w->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(w);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(error_))
            continue;
        // Without this the line could still have its old place and the area would scroll to the
        // wrong spot.
        if (QLayout *layout = area->widget()->layout())
            layout->activate();
        area->ensureWidgetVisible(error_, 0, 0);
    }
}

bool Sheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == error_ && event->type() == QEvent::Show)
        revealErrorLine();
    if (fitsContent_ && event->type() == QEvent::LayoutRequest && watched->isWidgetType()) {
        // The content of one of the areas, inside the area's viewport: its
        // area's hint changes with it.
        const QWidget *viewport = static_cast<QWidget *>(watched)->parentWidget();
        // A scrolled widget's parent is the viewport, and the viewport's parent is the area; any
        // other watched widget fails the cast and is left alone.
        if (auto *area = qobject_cast<SheetScrollArea *>(viewport ? viewport->parentWidget() : nullptr)) {
            area->updateGeometry();
            fitSoon();
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool Sheet::event(QEvent *event)
{
    // Another page in the sheet's own layout.
    if (fitsContent_ && event->type() == QEvent::LayoutRequest)
        fitSoon();
    return QDialog::event(event);
}

void Sheet::keyPressEvent(QKeyEvent *event)
{
    // Enter on the numeric keypad carries the keypad modifier, which must not make it count as a
    // modified key.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Accepted without any action, so that QDialog does not get the key and click a default
        // button of its own choice.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Sheet::showEvent(QShowEvent *event)
{
    // The screen the sheet opens on decides its room.
    const QSize before = size();
    fit();
    if (size() != before && parentWidget())
        centreOnWindow(this, parentWidget());
    QDialog::showEvent(event);
}

} // namespace pellum
