#pragma once

// A label that shows plain text only, in one colour of its window's
// palette, at a size in layout points. It takes the colour again when its
// palette or parent changes and before it paints, so a switch of
// appearance recolours it at once.

#include "app/ui/WindowPalette.h"

#include <QFont>
#include <QLabel>

namespace pellum {

class PaletteLabel : public QLabel {
    Q_OBJECT
public:
    PaletteLabel(
        const QString &text, double size, QFont::Weight weight, PaletteColour colour, QWidget *parent = nullptr);

    PaletteColour colour() const { return colour_; }
    void setColour(PaletteColour colour);
    // One line cut at its end with "…" when it does not fit.
    void setElided(bool elided);
    // Letter spacing in points (negative tightens).
    void setKerning(double points);

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct AppUITestAccess;

    // The text as painted at the current width.
    QString shownText() const;
    // The colour the text is drawn in now.
    QColor textColour() const;
    void recolour();

    PaletteColour colour_;
    bool elided_ = false;
};

// A label of plain text that wraps at its width, in the theme's font and a
// fixed colour (the sheet that shows it colours it again on a switch of
// appearance).
QLabel *plainTextLabel(const QString &text, double size, QFont::Weight weight, const QColor &colour, QWidget *parent);

// A palette label whose text wraps at its width.
PaletteLabel *wrappingLabel(
    const QString &text, double size, QFont::Weight weight, PaletteColour colour, QWidget *parent = nullptr);

} // namespace pellum
