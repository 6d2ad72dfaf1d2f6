/*
 * Draws the application's controls over Qt's Fusion style, which still handles whatever is not
 * taken over here. Qt asks the style for sizes, hints and rectangles and then has it paint; the
 * overrides pick the cases they handle, choose the colours through themeOf and pass the work to
 * the paint helpers. Scroll bar painting and hit testing share one slider calculation, so the
 * thumb is where a click finds it. Busy progress bars are the one animated part: painting such a
 * bar registers it with a ticker owned by the style, which then asks for the next repaint.
 */
#include "app/ui/AppStyle.h"

#include "app/ui/StyledButton.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QRegion>
#include <QScrollBar>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pellum {

namespace {

// The theme of what an option draws: the widget's window, else the lightness
// of the option's palette.
const Palette &themeOf(const QStyleOption *option, const QWidget *widget)
{
    // The window's theme wins over the option's palette, so a widget with changed colours of its
    // own still gets its window's theme. With neither widget nor option, the appearance for no
    // widget decides.
    if (widget)
        return windowPalette(widget);
    if (option)
        return Palette::of(
            option->palette.color(QPalette::Window).lightnessF() < 0.5 ? Appearance::dark : Appearance::light);
    return Palette::of(appearanceOf(nullptr));
}

// A busy bar (no fraction, its range 0 to 0) is a segment that sweeps
// across the track, one step per tick: a full bar would read as done.
constexpr int kBusyTickMs = 33;
// One sweep takes 45 ticks of 33 ms, so about 1.5 seconds.
constexpr int kBusySteps = 45;
constexpr char kBusyTickerName[] = "busyBarTicker";

// A null widget or one that is not a progress bar gives false, because the cast then yields null.
// A bar ranging from 0 to 100 is not busy even while its value is 0.
bool isBusyBar(const QWidget *widget)
{
    const auto *bar = qobject_cast<const QProgressBar *>(widget);
    return bar && bar->minimum() == 0 && bar->maximum() == 0;
}

// Repaints every busy bar that was drawn while it stays busy and shown;
// idle once none is left. A child of the style.
class BusyBarTicker final : public QObject {
public:
    explicit BusyBarTicker(QObject *parent)
        : QObject(parent)
    {
        // drawControl finds the ticker again by this name: the class has no Q_OBJECT, so findChild
        // cannot look for its type.
        setObjectName(QLatin1String(kBusyTickerName));
        timer_.setInterval(kBusyTickMs);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    }

    int step() const { return step_; }

    // Called while a bar is painted, which is why the widget arrives const although its update()
    // is needed later. A bar already in the list is not added twice. A running timer is left
    // alone, since starting it again would restart its interval and frequent paints could hold
    // back the tick.
    void keep(const QWidget *bar)
    {
        auto *kept = const_cast<QWidget *>(bar);
        if (std::find(bars_.begin(), bars_.end(), kept) == bars_.end())
            bars_.emplace_back(kept);
        if (!timer_.isActive())
            timer_.start();
    }

private:
    void tick()
    {
        // The step runs from 0 to 44 and then wraps to 0.
        step_ = (step_ + 1) % kBusySteps;
        // Destroyed bars have become null in their QPointer and go first, then hidden ones and
        // those that have been given a real range. A bar that is shown again is painted again, and
        // so returns through keep().
        std::erase_if(bars_, [](const QPointer<QWidget> &bar) { return !bar || !bar->isVisible() || !isBusyBar(bar); });
        // update() only schedules a paint, so keep() is not entered from here and the list does
        // not change under the loop.
        for (const QPointer<QWidget> &bar : bars_)
            bar->update();
        if (bars_.empty())
            timer_.stop();
    }

    QTimer timer_;
    std::vector<QPointer<QWidget>> bars_;
    int step_ = 0;
};

void paintBusyBar(const QStyleOptionProgressBar &bar, QPainter &painter, int step)
{
    const QRectF track(bar.rect);
    if (track.isEmpty())
        return;
    // The segment is 30% of the track but at least twice its height, so it stays longer than its
    // round ends. On a track of 200 by 6 it is 60 long.
    const double length = std::max(track.height() * 2, track.width() * 0.3);
    // The path is the track plus one segment length, so the segment enters and leaves gradually.
    // With the 200-pixel track at left 0, x is -60 at step 0, just out of sight, and about 194 at
    // step 44, almost gone again.
    const double x = track.left() - length + (track.width() + length) * step / kBusySteps;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Without the clip the segment would be painted outside the bar at both ends of its sweep.
    painter.setClipRect(track);
    painter.setPen(Qt::NoPen);
    painter.setBrush(bar.palette.color(QPalette::Highlight));
    const double radius = track.height() / 2;
    painter.drawRoundedRect(QRectF(x, track.top(), length, track.height()), radius, radius);
    painter.restore();
}

// Makes a new Fusion instance; the QProxyStyle constructor that receives it takes ownership.
QStyle *fusion()
{
    return QStyleFactory::create(QStringLiteral("Fusion"));
}

// The slider of a scroll bar option along its whole length (no arrow
// buttons).
QRect scrollBarSlider(const QStyleOptionSlider &bar, int minimumLength)
{
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const int length = horizontal ? bar.rect.width() : bar.rect.height();
    // Widened before subtracting, because the distance between two int limits can exceed an int.
    const qint64 range = static_cast<qint64>(bar.maximum) - bar.minimum;
    int sliderLength = length;
    if (range > 0) {
        // The thumb's share of the bar is the visible part of the whole content. With a range of 0
        // to 900 and a page of 100 it is 100 / 1000, so 30 pixels of a 300-pixel bar, raised to 40
        // if that is the minimum length. Without a range the slider keeps the full length.
        const double share = static_cast<double>(bar.pageStep) / static_cast<double>(range + bar.pageStep);
        // The lower bound is cut to the bar's length, since std::clamp needs its bounds in order
        // and a bar can be shorter than the minimum thumb.
        sliderLength = std::clamp(static_cast<int>(std::lround(length * share)), std::min(minimumLength, length), length);
    }
    // The slider moves over what it leaves free: a 40-pixel slider in a 300-pixel bar has 260
    // pixels of travel, so position 450 of 900 starts at 130.
    const int start = QStyle::sliderPositionFromValue(
        bar.minimum, bar.maximum, bar.sliderPosition, length - sliderLength, bar.upsideDown);
    return horizontal ? QRect(bar.rect.left() + start, bar.rect.top(), sliderLength, bar.rect.height())
                      : QRect(bar.rect.left(), bar.rect.top() + start, bar.rect.width(), sliderLength);
}

void paintScrollBar(const QStyleOptionSlider &bar, QPainter &painter, const Palette &palette)
{
    if (bar.maximum <= bar.minimum)
        return; // nothing to scroll: no thumb at all
    // A pressed bar counts as hovered, so the thumb stays thick during a drag that takes the
    // pointer off the bar.
    const bool hovered = bar.state & (QStyle::State_MouseOver | QStyle::State_Sunken);
    // Pressing the bar darkens the thumb only when the slider itself is the active part.
    const bool pressed = (bar.state & QStyle::State_Sunken) && bar.activeSubControls == QStyle::SC_ScrollBarSlider;
    const int thickness = hovered ? AppStyle::kThumbHoverThickness : AppStyle::kThumbThickness;
    const QRect slider = scrollBarSlider(bar, AppStyle::kMinimumThumbLength);
    QRectF thumb;
    // The thumb keeps one pixel from the outer edge and grows inwards when hovered. QRect's
    // right() and bottom() name the last pixel, hence the + 1 to reach the edge: in a vertical bar
    // 12 wide at left 0, a thumb 6 thick spans 5 to 11. Lengthwise it stops 2 pixels short of each
    // end of the slider.
    if (bar.orientation == Qt::Horizontal)
        thumb = QRectF(slider.left() + 2, slider.bottom() + 1 - 1 - thickness, slider.width() - 4, thickness);
    else
        thumb = QRectF(slider.right() + 1 - 1 - thickness, slider.top() + 2, thickness, slider.height() - 4);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The groove appears with the hover only. It takes its place across the bar from the thumb, so
    // both share one lane, and it must be painted first to lie beneath it.
    if (hovered) {
        QColor track = palette.textFaint;
        track.setAlphaF(0.18);
        QRectF groove = bar.orientation == Qt::Horizontal
            ? QRectF(bar.rect.left() + 2, thumb.top(), bar.rect.width() - 4, thickness)
            : QRectF(thumb.left(), bar.rect.top() + 2, thickness, bar.rect.height() - 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(track);
        painter.drawRoundedRect(groove, thickness / 2.0, thickness / 2.0);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(pressed ? palette.textSecondary : hovered ? palette.textTertiary : palette.textFaint);
    painter.drawRoundedRect(thumb, thickness / 2.0, thickness / 2.0);
    painter.restore();
}

void paintCheckBox(const QStyleOption &option, QPainter &painter, const Palette &palette)
{
    // A one-pixel line is centred on its path, so the half-pixel inset puts it on whole pixels and
    // inside the rectangle. A 16-pixel indicator gives a box from 0.5 to 15.5.
    const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool on = option.state & QStyle::State_On;
    const bool partial = option.state & QStyle::State_NoChange;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity applies to all that follows, so box and mark fade together; restore() ends it.
    if (!(option.state & QStyle::State_Enabled))
        painter.setOpacity(0.45);
    if (on || partial) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.accent);
        painter.drawRoundedRect(box, 4, 4);
        QPen mark(palette.onAccent, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(mark);
        painter.setBrush(Qt::NoBrush);
        const double w = box.width();
        const double h = box.height();
        // The partial state comes before the checked one: with both flags set the dash is drawn,
        // not the tick. In a 16-pixel indicator the dash runs from 4.7 to 11.3.
        if (partial) {
            painter.drawLine(QPointF(box.left() + 0.28 * w, box.center().y()),
                QPointF(box.right() - 0.28 * w, box.center().y()));
        } else {
            QPainterPath check;
            // The points are fractions of the box, so the tick scales with the indicator. At 16
            // pixels it goes from (4.25, 8.3) down to (6.95, 11) and up to (11.9, 5.3).
            check.moveTo(box.left() + 0.25 * w, box.top() + 0.52 * h);
            check.lineTo(box.left() + 0.43 * w, box.top() + 0.70 * h);
            check.lineTo(box.left() + 0.76 * w, box.top() + 0.32 * h);
            painter.drawPath(check);
        }
    } else {
        painter.setBrush(palette.field);
        const bool hovered = option.state & QStyle::State_MouseOver;
        painter.setPen(QPen(hovered ? palette.textTertiary : palette.textFaint, 1));
        painter.drawRoundedRect(box, 4, 4);
    }
    painter.restore();
}

// A field's panel: the field colour in a rounded rectangle with a hairline.
// The focus ring around it shows the focus (see KeyboardFocus).
void paintFieldPanel(const QStyleOption &option, QPainter &painter, const Palette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    // A disabled field takes the fill colour, which is its only difference here; text colours are
    // not set by this panel.
    painter.setBrush(option.state & QStyle::State_Enabled ? palette.field : palette.fill);
    painter.setPen(QPen(palette.border, 1));
    painter.drawRoundedRect(outer, AppStyle::kFieldRadius, AppStyle::kFieldRadius);
    painter.restore();
}

// A slider: a thin track, the part before the thumb in the accent, and a
// round thumb with a hairline.
void paintSlider(const QStyleOptionSlider &slider, QPainter &painter, const Palette &palette, const QRect &groove,
    const QRect &handle)
{
    const bool horizontal = slider.orientation == Qt::Horizontal;
    const double thickness = 4;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!(slider.state & QStyle::State_Enabled))
        painter.setOpacity(0.45);
    // The thumb's centre places the track crosswise, so the line runs through the middle of the
    // thumb whatever the thickness of the groove rectangle.
    const QPointF centre = QRectF(handle).center();
    QRectF track = QRectF(groove);
    if (horizontal)
        track = QRectF(track.left(), centre.y() - thickness / 2, track.width(), thickness);
    else
        track = QRectF(centre.x() - thickness / 2, track.top(), thickness, track.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.fill);
    painter.drawRoundedRect(track, thickness / 2, thickness / 2);
    QRectF done = track;
    // The minimum at the right (or, as vertical sliders have it, at the bottom).
    const bool fromEnd = slider.upsideDown;
    // Moving one edge of the copied track leaves the other in place. On a horizontal track from 0
    // to 200 with the thumb at 50, the accent covers 0 to 50, or 50 to 200 when the slider is
    // upside down.
    if (horizontal)
        fromEnd ? done.setLeft(centre.x()) : done.setRight(centre.x());
    else
        fromEnd ? done.setTop(centre.y()) : done.setBottom(centre.y());
    // This colour comes from the slider's own palette, not the theme, so a widget can change it by
    // setting its Highlight.
    painter.setBrush(slider.palette.color(QPalette::Highlight));
    painter.drawRoundedRect(done, thickness / 2, thickness / 2);
    // The radius is at most 7 and shrinks to fit the handle: one of 20 by 12 gives 6. The circle
    // is drawn half a pixel smaller so its rim stays within that.
    const double radius = std::min({ 7.0, handle.width() / 2.0, handle.height() / 2.0 });
    // White in the light appearance; a light grey in the dark one, where the
    // surface colour would vanish into the card.
    painter.setBrush(palette.surface.lightnessF() < 0.5 ? palette.textSecondary : palette.surface);
    QColor rim = palette.border;
    if (slider.state & (QStyle::State_MouseOver | QStyle::State_Sunken))
        rim = palette.textFaint;
    painter.setPen(QPen(rim, 1));
    painter.drawEllipse(centre, radius - 0.5, radius - 0.5);
    painter.restore();
}

// A drop-down: the surface colour in a rounded rectangle with a hairline (the
// accent while it has the focus) and a chevron; the label is drawn over it.
void paintComboBox(const QStyleOptionComboBox &box, QPainter &painter, const Palette &palette, const QRect &arrow)
{
    const bool enabled = box.state & QStyle::State_Enabled;
    // Focus and hover count only while enabled, and the border below puts focus before hover.
    const bool focused = enabled && (box.state & QStyle::State_HasFocus);
    const bool hovered = enabled && (box.state & QStyle::State_MouseOver);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(enabled ? palette.surface : palette.fill);
    painter.setPen(QPen(focused ? palette.accent : (hovered ? palette.textFaint : palette.border), 1));
    painter.drawRoundedRect(QRectF(box.rect).adjusted(0.5, 0.5, -0.5, -0.5), AppStyle::kFieldRadius,
        AppStyle::kFieldRadius);
    const QPointF c = QRectF(arrow).center();
    QPen mark(enabled ? palette.textSecondary : palette.textFaint, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(mark);
    painter.setBrush(Qt::NoBrush);
    // The chevron has a fixed size, 7 wide and 3.5 high, around the centre of the arrow area. At
    // centre (100, 15) it runs from (96.5, 13.25) through (100, 16.75) to (103.5, 13.25).
    painter.drawPolyline(QPolygonF({ c + QPointF(-3.5, -1.75), c + QPointF(0, 1.75), c + QPointF(3.5, -1.75) }));
    painter.restore();
}

} // namespace

AppStyle::AppStyle()
    : QProxyStyle(fusion())
{
    setObjectName(QStringLiteral("pellum"));
}

// Tells whether this style does the widget's drawing, directly or behind a style sheet. A null
// widget gives false.
bool AppStyle::isApplied(const QWidget *widget)
{
    if (!widget)
        return false;
    QStyle *style = widget->style();
    if (qobject_cast<AppStyle *>(style))
        return true;
    // A widget with a style sheet of its own draws through Qt's style-sheet
    // style, which hands everything its rules leave alone to the
    // application's style.
    return style && style->inherits("QStyleSheetStyle") && qobject_cast<AppStyle *>(QApplication::style());
}

void AppStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    // These controls change their look under the pointer. The hover attribute makes Qt repaint
    // them when it enters or leaves; without it the old look could remain until some other
    // repaint.
    if (qobject_cast<QScrollBar *>(widget) || qobject_cast<QCheckBox *>(widget) || qobject_cast<QSlider *>(widget)
        || qobject_cast<QComboBox *>(widget))
        widget->setAttribute(Qt::WA_Hover, true);
    if (qobject_cast<QMenu *>(widget)) {
        // Rounded corners: on X11 a window without a compositor shows black
        // where it is transparent, so the menu is cut to its shape there;
        // elsewhere the corners are left unpainted.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            widget->installEventFilter(this);
        else
            widget->setAttribute(Qt::WA_TranslucentBackground, true);
    }
}

void AppStyle::unpolish(QWidget *widget)
{
    // Undoes both ways of rounding a menu without asking for the platform: removing a filter that
    // was not installed does nothing. The mask has to go too, or the next style's menu would keep
    // the cut corners.
    if (qobject_cast<QMenu *>(widget)) {
        widget->removeEventFilter(this);
        widget->setAttribute(Qt::WA_TranslucentBackground, false);
        widget->clearMask();
    }
    QProxyStyle::unpolish(widget);
}

bool AppStyle::eventFilter(QObject *watched, QEvent *event)
{
    // A mask is fixed to the size it was made for, so it is made again at each resize. It consists
    // of whole pixels, with no smoothed edge. The event is still passed on, so the menu handles
    // its resize as usual.
    if (event->type() == QEvent::Resize) {
        if (auto *menu = qobject_cast<QMenu *>(watched)) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(menu->rect()), kMenuRadius, kMenuRadius);
            menu->setMask(QRegion(shape.toFillPolygon().toPolygon()));
        }
    }
    return QProxyStyle::eventFilter(watched, event);
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return kScrollBarExtent;
    case PM_ScrollBarSliderMin:
        return kMinimumThumbLength;
    case PM_ScrollView_ScrollBarSpacing:
        // No gap and no overlap: the scroll bars lie directly beside the viewport and do not cover
        // its content.
        return 0;
    case PM_ScrollView_ScrollBarOverlap:
        return 0;
    case PM_MenuPanelWidth:
        // Leaves room for the one-pixel hairline that drawPrimitive puts around the menu.
        return 1;
    case PM_MenuHMargin:
        return 4;
    case PM_MenuVMargin:
        return 5;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        // Width and height are the same, so paintCheckBox gets a square.
        return 16;
    case PM_CheckBoxLabelSpacing:
        return 8;
    case PM_FocusFrameHMargin:
    case PM_FocusFrameVMargin:
        // Sets the focus frame 2 pixels outside its control on each side, so that the ring does
        // not cover the control's own border.
        return 2;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
    QStyleHintReturn *returnData) const
{
    switch (hint) {
    case SH_ScrollBar_MiddleClickAbsolutePosition:
    case SH_ScrollBar_LeftClickAbsolutePosition:
        // A click beside the thumb brings the thumb to the pointer instead of scrolling by one
        // page.
        return 1;
    case SH_ScrollBar_ContextMenu:
        return 0;
    case SH_Menu_Scrollable:
        // A menu too tall for the screen scrolls instead of breaking into several columns.
        return 1;
    case SH_Menu_FlashTriggeredItem:
        return 0;
    case SH_MenuBar_AltKeyNavigation:
        return 1; // Alt pressed and released alone opens the menu bar

    default:
        break;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect AppStyle::subControlRect(
    ComplexControl control, const QStyleOptionComplex *option, SubControl sub, const QWidget *widget) const
{
    if (control == CC_ScrollBar) {
        if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            switch (sub) {
            case SC_ScrollBarAddLine:
            case SC_ScrollBarSubLine:
                // The slider uses the whole length, so an arrow area would overlap it; an empty
                // rectangle leaves nothing there to click.
                return {}; // no arrow buttons
            case SC_ScrollBarGroove:
                return bar->rect;
            case SC_ScrollBarSlider:
                return scrollBarSlider(*bar, kMinimumThumbLength);
            case SC_ScrollBarSubPage:
            case SC_ScrollBarAddPage: {
                // The page areas are what the slider leaves free on either side. In a vertical bar
                // 300 high with the slider on rows 130 to 169, they are rows 0 to 129 and 170 to
                // 299. With the slider at the very start the first area has no height and contains
                // no point.
                const QRect slider = scrollBarSlider(*bar, kMinimumThumbLength);
                const bool horizontal = bar->orientation == Qt::Horizontal;
                if (sub == SC_ScrollBarSubPage)
                    return horizontal ? QRect(bar->rect.topLeft(), QPoint(slider.left() - 1, bar->rect.bottom()))
                                      : QRect(bar->rect.topLeft(), QPoint(bar->rect.right(), slider.top() - 1));
                return horizontal ? QRect(QPoint(slider.right() + 1, bar->rect.top()), bar->rect.bottomRight())
                                  : QRect(QPoint(bar->rect.left(), slider.bottom() + 1), bar->rect.bottomRight());
            }
            default:
                return {};
            }
        }
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

QStyle::SubControl AppStyle::hitTestComplexControl(
    ComplexControl control, const QStyleOptionComplex *option, const QPoint &pos, const QWidget *widget) const
{
    if (control == CC_ScrollBar && qstyleoption_cast<const QStyleOptionSlider *>(option)) {
        // Asks subControlRect for the same rectangles that place the slider. Together the three
        // cover the bar, so SC_None is left for points outside it. The arrow parts are empty and
        // need no test.
        for (const SubControl sub : { SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage }) {
            if (subControlRect(control, option, sub, widget).contains(pos))
                return sub;
        }
        return SC_None;
    }
    return QProxyStyle::hitTestComplexControl(control, option, pos, widget);
}

QRect AppStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    if (element == SE_LineEditContents) {
        // Room inside the rounded frame.
        const QRect inner = QProxyStyle::subElementRect(element, option, widget);
        // A line width above 0 marks an edit with a frame, the same condition under which
        // drawPrimitive paints the panel. Its contents lose 4 pixels at each side, so 200 become
        // 192; a frameless edit keeps the full width.
        if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option); frame && frame->lineWidth > 0)
            return inner.adjusted(4, 0, -4, 0);
        return inner;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

// Each case handled here paints and returns at once. An option of another type falls through to
// Fusion, so a failed cast still gets the control drawn.
void AppStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    if (control == CC_ToolButton) {
        // An icon button that opens a menu shows no arrow of its own: the
        // symbol says what it does.
        if (const auto *button = qstyleoption_cast<const QStyleOptionToolButton *>(option);
            button && button->toolButtonStyle == Qt::ToolButtonIconOnly && (button->state & State_AutoRaise)
            && !(button->features & QStyleOptionToolButton::MenuButtonPopup)) {
            // The option is const and belongs to the caller, so the menu flag is cleared on a
            // copy. Buttons with a separate menu part are excluded above and keep their arrow.
            QStyleOptionToolButton plain = *button;
            plain.features &= ~QStyleOptionToolButton::HasMenu;
            QProxyStyle::drawComplexControl(control, &plain, painter, widget);
            return;
        }
    }
    if (control == CC_ScrollBar) {
        if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            paintScrollBar(*bar, *painter, themeOf(option, widget));
            return;
        }
    }
    if (control == CC_Slider) {
        if (const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            // Groove and handle come from the rectangles Qt also uses for hit testing, so the
            // painted thumb is the one that can be dragged.
            paintSlider(*slider, *painter, themeOf(option, widget),
                subControlRect(CC_Slider, slider, SC_SliderGroove, widget),
                subControlRect(CC_Slider, slider, SC_SliderHandle, widget));
            return;
        }
    }
    if (control == CC_ComboBox) {
        // An editable drop-down holds a line edit and is left to Fusion.
        if (const auto *box = qstyleoption_cast<const QStyleOptionComboBox *>(option); box && !box->editable) {
            paintComboBox(
                *box, *painter, themeOf(option, widget), subControlRect(CC_ComboBox, box, SC_ComboBoxArrow, widget));
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void AppStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    switch (element) {
    case PE_PanelMenu:
    case PE_FrameMenu: {
        const Palette &palette = themeOf(option, widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(palette.border, 1));
        // The panel fills the menu and outlines it; the frame draws the outline alone, because a
        // fill there could cover what has already been painted.
        painter->setBrush(element == PE_PanelMenu ? QBrush(palette.surface) : QBrush(Qt::NoBrush));
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), kMenuRadius, kMenuRadius);
        painter->restore();
        return;
    }
    case PE_PanelLineEdit:
        // A frameless edit is left to the base style and gets no rounded panel, so it can sit
        // inside another control's surface.
        if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option); frame && frame->lineWidth > 0) {
            paintFieldPanel(*option, *painter, themeOf(option, widget));
            return;
        }
        break;
    case PE_FrameLineEdit:
        // Drawn with the panel.
        return;
    case PE_IndicatorCheckBox:
    case PE_IndicatorItemViewItemCheck:
        paintCheckBox(*option, *painter, themeOf(option, widget));
        return;
    case PE_FrameFocusRect: {
        // A thin accent ring instead of the stock frame; item views draw
        // their own selection, so they get none.
        if (qobject_cast<const QAbstractScrollArea *>(widget))
            return;
        const Palette &palette = themeOf(option, widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QColor ring = palette.accent;
        ring.setAlphaF(0.6);
        painter->setPen(QPen(ring, 1.5));
        painter->setBrush(Qt::NoBrush);
        // The inset is half the pen's width of 1.5, which keeps the whole ring inside the option's
        // rectangle.
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
        painter->restore();
        return;
    }
    case PE_PanelButtonTool:
        // A flat button that is not lit paints nothing and still returns, so its background shows
        // through and Fusion adds no panel. Buttons without auto-raise go to Fusion.
        if (option->state & State_AutoRaise) {
            // A flat icon button: the highlight fill in a rounded square
            // while the pointer is over it, it is pressed or its menu is open.
            const bool lit = (option->state & State_Enabled)
                && (option->state & (State_MouseOver | State_Sunken | State_On));
            if (lit) {
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(Qt::NoPen);
                painter->setBrush(themeOf(option, widget).highlight);
                painter->drawRoundedRect(QRectF(option->rect), kIconButtonRadius, kIconButtonRadius);
                painter->restore();
            }
            return;
        }
        break;
    case PE_PanelScrollAreaCorner:
        return; // the area's own background shows
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// Finds the corner radius for a control's focus ring, from the most specific source to the least:
// a radius set as a property, the current look of a styled button, the field radius of a framed
// line edit. Otherwise it is 6, or half the height for low controls: 5 for one 10 pixels high. A
// null control gives 6.
double focusRingRadius(const QWidget *control)
{
    if (!control)
        return 6;
    const QVariant set = control->property(kFocusRingRadiusProperty);
    if (set.isValid())
        return set.toDouble();
    if (const auto *button = qobject_cast<const StyledButton *>(control))
        return button->currentLook().cornerRadius;
    if (const auto *edit = qobject_cast<const QLineEdit *>(control); edit && edit->hasFrame())
        return AppStyle::kFieldRadius;
    return std::min(6.0, control->height() / 2.0);
}

void AppStyle::drawControl(
    ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    switch (element) {
    case CE_MenuItem:
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            const Palette &palette = themeOf(option, widget);
            // The menu's colours are set on a copy, so Fusion still lays out and draws the text,
            // icon and shortcut but in the theme's colours rather than the option's.
            QStyleOptionMenuItem plain = *item;
            plain.palette.setColor(QPalette::Text, palette.ink);
            plain.palette.setColor(QPalette::WindowText, palette.ink);
            plain.palette.setColor(QPalette::ButtonText, palette.ink);
            plain.palette.setColor(QPalette::Window, palette.surface);
            plain.palette.setColor(QPalette::Button, palette.surface);
            // Must follow the calls above: setting a role without a group sets it for all groups,
            // so in the other order the disabled texts would get the normal ink.
            plain.palette.setColor(QPalette::Disabled, QPalette::Text, palette.textFaint);
            plain.palette.setColor(QPalette::Disabled, QPalette::WindowText, palette.textFaint);
            // A separator is just the line, 8 pixels short of each side; returning here leaves out
            // any text it carries.
            if (item->menuItemType == QStyleOptionMenuItem::Separator) {
                painter->save();
                painter->setPen(QPen(palette.border, 1));
                const int y = item->rect.center().y();
                painter->drawLine(item->rect.left() + 8, y, item->rect.right() - 8, y);
                painter->restore();
                return;
            }
            // The highlighted item is filled with the accent and its texts
            // turn to the colour drawn on it: plainly apart from the menu in
            // both appearances, its text as readable as anywhere else.
            const bool selected = (item->state & State_Selected) && (item->state & State_Enabled);
            if (selected) {
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(Qt::NoPen);
                painter->setBrush(palette.accent);
                painter->drawRoundedRect(QRectF(item->rect).adjusted(1, 0.5, -1, -0.5), 6, 6);
                painter->restore();
                // Without the flag Fusion does not paint its own highlight over the accent fill.
                // It then takes the text colour from the normal roles, which is why those are
                // changed too.
                plain.state &= ~State_Selected;
                for (const QPalette::ColorRole role :
                    { QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText })
                    plain.palette.setColor(role, palette.onAccent);
            }
            // Fusion fills the item's background with the panel colour.
            plain.palette.setBrush(QPalette::Window, Qt::transparent);
            // An opaque brush here would hide the rounded fill painted just before.
            plain.palette.setBrush(QPalette::Button, Qt::transparent);
            QProxyStyle::drawControl(element, &plain, painter, widget);
            return;
        }
        break;
    case CE_MenuEmptyArea:
        // The area below the last item stays as the menu panel left it.
        return;
    case CE_MenuBarItem:
        // The item the keyboard is on is drawn as such also while no menu
        // is open (Alt alone, F10): Fusion lights it only under an open menu.
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
            item && (item->state & State_Selected) && (item->state & State_Enabled)) {
            const Palette &palette = themeOf(option, widget);
            painter->save();
            // Clears the whole rectangle first, since the rounded fill leaves its margins and
            // corners uncovered and an earlier look could show there.
            painter->fillRect(item->rect, item->palette.window());
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette.accent);
            painter->drawRoundedRect(QRectF(item->rect).adjusted(1, 2, -1, -2), 6, 6);
            painter->restore();
            QStyleOptionMenuItem plain = *item;
            // With both flags gone Fusion treats the item as a plain one and adds just its text,
            // in the accent's text colour, over the fill already painted.
            plain.state &= ~(State_Selected | State_Sunken);
            plain.palette.setBrush(QPalette::Window, Qt::transparent);
            for (const QPalette::ColorRole role : { QPalette::Text, QPalette::WindowText, QPalette::ButtonText })
                plain.palette.setColor(role, palette.onAccent);
            QProxyStyle::drawControl(element, &plain, painter, widget);
            return;
        }
        break;
    case CE_ProgressBarContents:
        if (const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option);
            bar && bar->minimum == 0 && bar->maximum == 0) {
            // The ticker is made when the first busy bar is painted and found again after that. As
            // a child of the style it is deleted with it; the const_cast is needed because
            // painting is const while a parent must not be.
            auto *ticker = dynamic_cast<BusyBarTicker *>(
                findChild<QObject *>(QLatin1String(kBusyTickerName), Qt::FindDirectChildrenOnly));
            if (!ticker)
                ticker = new BusyBarTicker(const_cast<AppStyle *>(this));
            // The option may describe a busy bar while the widget is something else or null, as
            // when a view's delegate paints it. It is then drawn at the current step but not
            // registered for repainting.
            if (isBusyBar(widget))
                ticker->keep(widget);
            // The step is shared, so all busy bars drawn by this style sweep in time with each
            // other.
            paintBusyBar(*bar, *painter, ticker->step());
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

} // namespace pellum
