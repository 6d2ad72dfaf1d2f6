#pragma once

// The application's segmented control: exclusive checkable segments side
// by side on a rounded track in the palette's chip colour; the chosen
// segment is drawn raised on the surface colour, the others in secondary
// text. Both follow the window's appearance when they paint.

#include <QAbstractButton>
#include <QWidget>

#include <vector>

namespace pellum {

class SegmentButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SegmentButton(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget *parent = nullptr);
    // Appends a segment; the segments of one control exclude each other.
    SegmentButton *addSegment(const QString &text);
    const std::vector<SegmentButton *> &segments() const { return segments_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<SegmentButton *> segments_;
};

} // namespace pellum
