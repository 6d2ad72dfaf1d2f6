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

QSize fittedToScreen(QSize size, const QWidget *window)
{
    // A sheet opens over its parent's window, on that window's screen.
    const QWidget *host = window->parentWidget() ? window->parentWidget()->window() : window;
    const QScreen *screen = host->screen() ? host->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return size;
    const QMargins frame = frameOf(window);
    const QSize room = screen->availableGeometry().size().shrunkBy(frame);
    return size.boundedTo(room.expandedTo(QSize(1, 1)));
}

Sheet::Sheet(QWidget *parent, const QString &title)
    : QDialog(parent)
{
    if (parent) {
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
    wanted_ = QSize(width, QWIDGETSIZE_MAX);
    widthOnly_ = true;
    fit();
}

void Sheet::fit()
{
    if (wanted_.isEmpty())
        return;
    const QSize fitted = fittedToScreen(wanted_, this);
    if (widthOnly_) {
        setFixedWidth(fitted.width());
        setMaximumHeight(fitted.height());
    } else {
        setFixedSize(fitted);
    }
}

QVBoxLayout *Sheet::scrollingColumn(const QMargins &margins, int spacing)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll_);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    scroll_->setWidget(content);
    // The scroll area fills its widget with the window colour: the sheet's
    // own background shows instead.
    content->setAutoFillBackground(false);
    outer->addWidget(scroll_);
    return column;
}

SheetKeys *Sheet::setKeys(QAbstractButton *defaultButton, QAbstractButton *cancelButton, QWidget *firstField)
{
    return SheetKeys::attach(this, defaultButton, cancelButton, firstField);
}

void Sheet::setErrorLine(QWidget *line)
{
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
    if (!error_ || error_->isHidden())
        return;
    for (QWidget *w = error_->parentWidget(); w && w != this; w = w->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(w);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(error_))
            continue;
        if (QLayout *layout = area->widget()->layout())
            layout->activate();
        area->ensureWidgetVisible(error_, 0, 0);
    }
}

bool Sheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == error_ && event->type() == QEvent::Show)
        revealErrorLine();
    return QDialog::eventFilter(watched, event);
}

void Sheet::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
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
