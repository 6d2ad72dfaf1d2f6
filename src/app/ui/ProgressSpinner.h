#pragma once

// A small indeterminate progress indicator: an arc that turns while the
// widget is visible (its timer stops when hidden, so a hidden spinner costs
// nothing). The same arc drawn into an icon shows progress inside a button.
// Over a button's label the spinner may instead be an open arc alone.

#include <QColor>
#include <QIcon>
#include <QWidget>

class QTimer;

namespace pellum {

class ProgressSpinner : public QWidget {
    Q_OBJECT

public:
    // A short arc over a faint full circle, or three quarters of a circle
    // without the faint one.
    enum class Look { ring, openArc };

    ProgressSpinner(int side, QColor colour, QWidget *parent = nullptr);
    ProgressSpinner(int side, QColor colour, Look look, QWidget *parent = nullptr);

    void setColour(const QColor &colour);
    int angle() const { return angle_; }
    QSize sizeHint() const override;

    // The arc at the angle, as an icon that looks the same enabled and
    // disabled.
    static QIcon frame(int side, const QColor &colour, int angle, qreal devicePixelRatio);

Q_SIGNALS:
    // Each step of the turn.
    void turned();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend struct AppUITestAccess;

    bool isTurning() const;

    int side_;
    QColor colour_;
    Look look_ = Look::ring;
    int angle_ = 0;
    QTimer *timer_ = nullptr;
};

// The open arc, 16 points, that turns over a button's label (placed by the
// button's owner); clicks go through it to the button.
ProgressSpinner *buttonSpinner(const QColor &colour, QWidget *button);

class StyledButton;

// The turning indicator placed before the text of a button's label.
class ButtonSpinner {
public:
    ButtonSpinner(StyledButton *button, const QColor &colour);
    // Shows or hides the indicator and lays it out before the label's text.
    void setSpinning(bool spinning);
    void setColour(const QColor &colour);

private:
    friend struct AppUITestAccess;

    StyledButton *button_;
    ProgressSpinner *spinner_;
};

} // namespace pellum
