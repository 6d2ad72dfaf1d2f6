#pragma once

// The building blocks of the onboarding, lock and unreadable-vault screens:
// a pane that re-applies its colours when the window's appearance changes,
// plain-text labels in a palette colour, the notice box in a palette tint,
// the plain text button ("Geri", "Hesapsız devam et", the wipe link) and a
// small static progress mark for busy buttons.

#include "app/ui/PaletteLabel.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"

#include <QAbstractButton>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QBoxLayout;
class QVBoxLayout;

namespace pellum {

class Callout;

// The plain button: a text (and optional symbol) in a palette colour, no
// frame, at least `minHeight` high.
class OnboardingTextButton : public QAbstractButton {
    Q_OBJECT
public:
    OnboardingTextButton(
        const QString &text, double size, QFont::Weight weight, PaletteColour colour, QWidget *parent = nullptr);
    void setSymbol(const QString &name)
    {
        symbol_ = name;
        update();
    }
    void setCentred(bool centred)
    {
        centred_ = centred;
        update();
    }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double size_;
    QFont::Weight weight_;
    PaletteColour colour_;
    QString symbol_;
    bool centred_ = false;
};

// A symbol in a palette colour, drawn when painted.
class OnboardingSymbolView : public QWidget {
    Q_OBJECT
public:
    OnboardingSymbolView(const QString &name, double size, PaletteColour colour, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString name_;
    double size_;
    PaletteColour colour_;
};

// A widget that follows the window's appearance: apply() runs when it is
// first shown and again after every switch of the appearance, so labels,
// fields and notice boxes never keep stale colours. With a background the
// pane fills itself with the palette's background colour.
class OnboardingPane : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingPane(bool fillsBackground, QWidget *parent = nullptr);
    Appearance appearance() const;
    const Palette &colours() const { return Palette::of(appearance()); }
    // Applies the colours now (also used before rendering a shot).
    void applyAppearanceNow();

protected:
    virtual void applyAppearance(const Palette &palette);
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

    // The pane's layout: one column 280 to 380 wide, centred both ways, with
    // 22 between its rows; returns the column to fill.
    QVBoxLayout *addCentredColumn();

    // A notice box in a palette tint, kept at its place in `layout` and
    // rebuilt when the appearance changes (its tint is fixed at creation).
    Callout *addCallout(QBoxLayout *layout, const QString &icon, const QString &text, PaletteColour tint);
    void setCalloutText(Callout *callout, const QString &text);
    void removeCallout(Callout *callout);

private:
    struct CalloutSlot {
        QPointer<QBoxLayout> layout;
        QPointer<Callout> widget;
        QString icon;
        QString text;
        PaletteColour tint;
        Appearance builtFor;
    };
    Callout *makeCallout(const CalloutSlot &slot, const Palette &palette);

    bool fillsBackground_;
    std::optional<Appearance> applied_;
    bool applyQueued_ = false;
    std::vector<CalloutSlot> callouts_;
};

// A line edit in the screens' look (used inside captioned fields and on its
// own on the lock screen).
void styleLineEdit(QWidget *edit, const Palette &palette);

// The symbol drawn in one colour, or a null icon for an unknown name.
QIcon onboardingSymbol(const QString &name, const QColor &colour);
// A small progress mark for a busy button's label.
QIcon progressMark(const QColor &colour);

} // namespace pellum
