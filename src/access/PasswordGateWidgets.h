#pragma once

// Small widgets shared by the gate views: a plain-text label in a palette
// colour, a symbol, an indeterminate progress indicator and the Callout
// kept in the window's appearance. Colours are looked up when they paint,
// so a change of appearance recolours them.

#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"

#include <QLabel>
#include <QProgressBar>
#include <QWidget>

class QVBoxLayout;

namespace pellum {

class Callout;

// A symbol of the icon set in a palette colour, optionally on a rounded
// tile.
class GateSymbol : public QWidget {
    Q_OBJECT
public:
    GateSymbol(QString name, PaletteColour colour, double symbolSize, QSize box, QWidget *parent = nullptr);
    void setTile(PaletteColour fill, double radius);
    const QString &name() const { return name_; }
    QSize sizeHint() const override { return box_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString name_;
    PaletteColour colour_;
    double symbolSize_;
    QSize box_;
    std::optional<PaletteColour> tile_;
    double radius_ = 0;
};

// An indeterminate bar across the width it is given.
class GateBusyIndicator : public QProgressBar {
    Q_OBJECT
public:
    explicit GateBusyIndicator(QWidget *parent = nullptr);
};

// The notice box in the appearance of the parent's window, tinted with its
// accent.
Callout *makeGateCallout(const QString &icon, const QString &text, QWidget *parent);
// Brings the callout's text colours to its window's appearance (call before
// it paints).
void followAppearance(Callout *callout);

// Deletes every item and widget of the layout (widgets later, they may be
// on the call stack).
void clearLayout(QVBoxLayout *layout);

} // namespace pellum
