#pragma once

// Small pieces of look shared by the sharing views: wrapped and elided
// preview lines, label colours, and a wrapping text whose leading part is
// bold (a server address before a sentence) drawn from text-layout formats,
// never as rich text.

#include "app/ui/SmallViews.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

#include <QScrollArea>

class QAbstractButton;

namespace pellum {
class Callout;
struct SharingTestAccess;
} // namespace pellum

namespace pellum::sharing {

// The text broken into at most maxLines lines of the width; the last one
// elided when text remains.
QStringList wrappedLines(const QString &text, const QFont &font, double width, int maxLines);

// A plain-text label in the theme font.
QLabel *plainLabel(const QString &text, double size, QFont::Weight weight, QWidget *parent);

using ElidedLabel = pellum::ElidedLabel;

// A vertical scroll area whose size hint is its whole content at the
// content's width, so a sheet sized to its hint shows all of it that fits.
class ContentScrollArea : public QScrollArea {
    Q_OBJECT
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override;
};

// Remembers the appearance a widget last applied its colours for.
struct AppearanceMemo {
    std::optional<Appearance> applied;
    // True once per change of the widget's appearance.
    bool changed(const QWidget *widget);
};

// A wrapping paragraph: `bold` in the bold weight followed by `rest`.
class LeadBoldText : public QWidget {
    Q_OBJECT
public:
    LeadBoldText(double size, QWidget *parent = nullptr);
    void setTexts(const QString &bold, const QString &rest);
    void setColour(const QColor &colour);
    // The width of the whole text on one line.
    int idealWidth() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct pellum::SharingTestAccess;

    QString text() const { return bold_ + rest_; }

    QFont font_;
    QString bold_;
    QString rest_;
    QColor colour_;
};

// The tinted notice box of the sharing views with a plain text; made anew
// when the text or the appearance changes (the tint follows the palette).
class NoticeBox : public QWidget {
    Q_OBJECT
public:
    NoticeBox(QString icon, PaletteColour tint, QWidget *parent = nullptr);
    // Empty hides the box.
    void setText(const QString &text);
    QString text() const { return text_; }
    Callout *callout() const { return callout_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    QString icon_;
    PaletteColour tint_;
    QString text_;
    Callout *callout_ = nullptr;
    AppearanceMemo look_;
};

} // namespace pellum::sharing
