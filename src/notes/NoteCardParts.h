#pragma once

// Small painted pieces shared by the note views (trash, quick capture,
// sticky notes, format toolbar): a rounded box in palette colours and a
// button that draws one symbol (their texts are PaletteLabels). Each takes
// its colours from the palette of its window's appearance when it paints,
// so a switch of appearance recolours it at once.

#include "app/ui/PaletteLabel.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"

#include <QAbstractButton>
#include <QLabel>

#include <functional>
#include <optional>

namespace pellum {

// A box filled and outlined in palette colours; its layout holds the
// content.
class ThemedBox : public QWidget {
    Q_OBJECT
public:
    ThemedBox(PaletteColour fill, std::optional<PaletteColour> outline, double radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PaletteColour fill_;
    std::optional<PaletteColour> outline_;
    double radius_;
};

// A plain button showing one symbol, with its accessibility label and help
// text. Its look is fixed by a style value; its width may grow between the
// minimum and maximum.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        double symbolSize = 15; // points
        PaletteColour colour = &Palette::onBar;
        std::optional<QColor> fixedColour; // wins over colour
        double minWidth = 34;
        double maxWidth = 34;
        double height = 34;
        // Background: none, a rounded rectangle or a circle.
        enum class Shape { none, rounded, circle } shape = Shape::none;
        double radius = 8;
        std::optional<PaletteColour> fill;
        // Drawn while pressed over whatever fill there is.
        std::optional<PaletteColour> pressedFill;
        double disabledOpacity = 1.0;
    };

    SymbolButton(const QString &symbol, const QString &label, const Look &look, QWidget *parent = nullptr);

    const QString &symbol() const { return symbol_; }
    void setSymbol(const QString &symbol);
    const Look &look() const { return look_; }
    void setLook(const Look &look);
    // The opacity the label is drawn with now.
    double currentOpacity() const { return isEnabled() ? 1.0 : look_.disabledOpacity; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString symbol_;
    Look look_;
};

// A label that never interprets its text, in the theme font of `size` points.
QLabel *plainLabel(QWidget *parent, double size, QFont::Weight weight = QFont::Normal);

} // namespace pellum
