#pragma once

// The application's own look for the few stock widgets it uses, drawn from
// the theme's palette of the window a widget belongs to: thin scroll bars
// without arrow buttons that widen while the pointer is over them, rounded
// menus, fields with a hairline (the focus ring shows their focus), check boxes in the
// theme's colours, flat icon buttons lit with the highlight fill, rounded
// drop-downs, sliders with a round thumb and no stock focus frame. One instance is installed for
// the whole application at start-up (AppTheme::install); no widget sets a
// style of its own.

#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"

#include <QProxyStyle>

namespace pellum {

class AppStyle final : public QProxyStyle {
    Q_OBJECT

public:
    // The scroll bar's breadth: the track, and the thumb at rest and while
    // the pointer is over the bar.
    static constexpr int kScrollBarExtent = 10;
    static constexpr int kThumbThickness = 4;
    static constexpr int kThumbHoverThickness = 8;
    static constexpr int kMinimumThumbLength = 28;
    static constexpr double kMenuRadius = 8;
    static constexpr double kFieldRadius = 8;
    static constexpr double kIconButtonRadius = 8;

    // Draws over Fusion.
    AppStyle();

    void polish(QWidget *widget) override;
    void unpolish(QWidget *widget) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void polish(QPalette &palette) override { QProxyStyle::polish(palette); }
    void polish(QApplication *application) override { QProxyStyle::polish(application); }

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
        const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
        QStyleHintReturn *returnData = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
        const QWidget *widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option, const QPoint &pos,
        const QWidget *widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;

private:
    friend struct AppUITestAccess;

    // The style of `widget` is the application's own look (directly or
    // under a style sheet of its own).
    static bool isApplied(const QWidget *widget);
};

// The dynamic property that gives a control's corner radius to the focus
// ring (see KeyboardFocus); StyledButton's comes from its look, a framed
// line edit's is the field's, otherwise up to 6 points.
inline constexpr const char *kFocusRingRadiusProperty = "pellumFocusRingRadius";
double focusRingRadius(const QWidget *control);

} // namespace pellum
