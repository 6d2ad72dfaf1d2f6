#pragma once

// One image of a note at full size over the whole main window: black, the
// image (zoomed with the buttons, Ctrl+= and Ctrl+-, the wheel with Ctrl
// or a pinch; moved by dragging while zoomed), the thumbnail while it
// loads or when it failed, and a top bar with close, zoom and delete. It
// shows itself while the image viewer holds an item.

#include "app/ui/ConfirmSheet.h"
#include "attachments/ImageViews.h"

#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

class QAbstractButton;

namespace pellum {

class AppModel;
class ImageViewerController;
class ProgressSpinner;
class UIState;

// Zoom and pan of the viewer: 1 ≤ zoom ≤ 6; an offset is kept within half
// the area times (zoom − 1) on each axis.
struct ViewerZoom {
    double zoom = 1;
    double settledZoom = 1;
    QPointF offset;
    QPointF settledOffset;

    void zoomBy(double factor);
    void pinchChanged(double magnification, QSizeF area);
    void pinchEnded(QSizeF area);
    void dragChanged(QPointF translation, QSizeF area);
    void dragEnded();
    QPointF limited(QPointF offset, QSizeF area) const;
};

class ImageViewerOverlay final : public QWidget {
    Q_OBJECT

public:
    ImageViewerOverlay(AppModel &app, UIState &ui, QWidget *parent = nullptr);
    ~ImageViewerOverlay() override;

    bool canDelete() const;
    // Removes the shown image from its note; a failure shows a toast.
    void deleteImage();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend struct AttachmentsTestAccess;

    void zoomBy(double factor);
    // Where the image is drawn now (empty unless an image is shown).
    QRectF imageRect() const;

    void itemChanged();
    void contentChanged();
    void refreshBar();
    void placeSpinner();
    void askDelete();
    QSizeF area() const { return QSizeF(size()); }

    AppModel &app_;
    UIState &ui_;
    QPointer<ImageViewerController> viewer_;
    ViewerZoom zoom_;
    ThumbDecoder thumb_;
    QImage blurred_;
    QAbstractButton *close_ = nullptr;
    QAbstractButton *zoomIn_ = nullptr;
    QAbstractButton *zoomOut_ = nullptr;
    QAbstractButton *delete_ = nullptr;
    QWidget *bar_ = nullptr;
    QPointer<ConfirmSheet> confirm_;
    // Where the keyboard was when the viewer opened: it goes back there.
    QPointer<QWidget> focusBefore_;
    bool pressed_ = false;
    bool dragging_ = false;
    QPointF pressAt_;
    double pinch_ = 1;
    ProgressSpinner *spinner_ = nullptr;
};

} // namespace pellum
