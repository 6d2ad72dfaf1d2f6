#pragma once

// The pieces both password sheets of this folder are drawn with: plain
// labels in the theme font, a box filled and outlined like a card, and the
// title row with its close button.

#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace pellum {

class Callout;
class StyledButton;


// A box with the palette colour as fill in a rounded rectangle, outlined
// with the border colour.
class CardBox : public QWidget {
    Q_OBJECT
public:
    CardBox(PaletteColour fill, double radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PaletteColour fill_;
    double radius_;
};

// The notice box with a plain text, in the appearance of the parent's window.
Callout *sheetCallout(const QString &icon, const QString &text, const QColor &tint, QWidget *parent);

// The title at 22 points, semibold, then room, then an "x" button
// labelled "Kapat" (returned through closeButton).
QHBoxLayout *sheetTitleRow(const QString &title, QWidget *parent, StyledButton **closeButton);

} // namespace pellum
