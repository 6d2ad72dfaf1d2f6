#pragma once

// The widget side of the theme: which appearance a window draws in, the
// card background and a push button drawn in one of the five styles.

#include "app/ui/ButtonStyle.h"
#include "app/ui/Theme.h"

#include <QAbstractButton>
#include <QRectF>

#include <optional>

class QPainter;

namespace pellum {

// Forces an appearance on a window and everything in it (none: follow the
// system). Repaints the window.
void setForcedAppearance(QWidget *window, std::optional<Appearance> appearance);
// The appearance the widget's window is forced to, else the system's (read
// from the application palette).
Appearance appearanceOf(const QWidget *widget);

// A font of the system family at a size in layout points.
QFont themeFont(double size, QFont::Weight weight);

// Fill in a rounded rectangle with a one-point hairline of the palette's
// border over it.
void paintCard(QPainter &painter, const QRectF &rect, const QColor &fill, double radius, const Palette &palette);

class StyledButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit StyledButton(const QString &text, ButtonStyle style = ButtonStyle::primary(44), QWidget *parent = nullptr);

    const ButtonStyle &buttonStyle() const { return style_; }
    void setButtonStyle(const ButtonStyle &style);
    // The look for the current state and appearance.
    ButtonLook currentLook() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize flatSizeHint(const ButtonLook &look) const;
    void paintFlat(QPainter &painter, const ButtonLook &look);

    ButtonStyle style_;
};

} // namespace pellum
