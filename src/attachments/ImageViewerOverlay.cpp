/*
 * Turns the image viewer's current item into a black overlay that takes all input over the window.
 * Two controller signals drive it: one for a new or closed item, which resets zoom and moves the
 * keyboard focus, and one for new content, which refreshes spinner, bar and picture. Buttons,
 * shortcuts, wheel, pinch and drag change a small zoom state and ask for a repaint; painting and
 * hit testing both derive the image's place from that state. The state keeps live values beside
 * settled ones, and a gesture in progress is measured from the settled ones. The controller is
 * held weakly, so it is tested before each use.
 */
#include "attachments/ImageViewerOverlay.h"

#include "app/model/AppModel.h"
#include "app/model/UIState.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/ProgressSpinner.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "attachments/ImageViewerController.h"
#include "vault/AttachmentError.h"
#include "vault/Vault.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace pellum {
namespace {

// Zoom 1 is the image fitted to the overlay, so the lower limit means it cannot be made smaller
// than that.
constexpr double kMinZoom = 1;
constexpr double kMaxZoom = 6;
// Distance from the press before a drag counts, so a click with a slightly shaky hand does not
// move the image.
constexpr double kDragStart = 10;
constexpr double kDeleteToastSeconds = 1.8;

double clampZoom(double z)
{
    return std::clamp(z, kMinZoom, kMaxZoom);
}

// A white symbol on a faint white circle, 44 × 44.
class OverlayButton final : public QAbstractButton {
public:
    OverlayButton(const QString &symbol, const QString &label, QWidget *parent)
        : QAbstractButton(parent)
        , symbol_(symbol)
    {
        setAccessibleName(label);
        setToolTip(label);
        setFixedSize(44, 44);
        setCursor(Qt::PointingHandCursor);
        // Reached by Tab; a click leaves the keyboard on the image.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, isDown() ? 70 : 36));
        p.drawEllipse(QRectF(rect()));
        // The 20-wide symbol sits centred in the button: 12 + 20 + 12 = 44.
        paintSymbol(p, symbol_, QRectF(12, 12, 20, 20), Qt::white);
    }

    // Only the circle takes clicks.
    bool hitButton(const QPoint &pos) const override
    {
        // Distances are compared squared, which saves a root. A click at (2, 2) is (-20, -20) from
        // the centre, 800 > 484, and misses; one at (22, 1) gives 441 and hits.
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        return d.x() * d.x() + d.y() * d.y() <= 22.0 * 22.0;
    }

private:
    QString symbol_;
};

// A cheap blur: the thumbnail shrunk and drawn large again smoothly.
QImage blurredThumb(const QImage &image)
{
    if (image.isNull())
        return {};
    // Shrinking into 24 × 24 drops the detail: 240 × 160 becomes 24 × 16. A very flat image such
    // as 1000 × 10 would come out with height 0, and scaling to that gives a null image, so each
    // side is held at 1 or more.
    const QSize small = image.size().scaled(QSize(24, 24), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

// One complete step, as from a button: it starts at the settled zoom and settles at once. Zooming
// in by 1.5 and out by 2/3 comes back to 1.
void ViewerZoom::zoomBy(double factor)
{
    zoom = clampZoom(settledZoom * factor);
    settledZoom = zoom;
    // The exact comparison is sound because the clamp returns the limit itself. At zoom 1 there is
    // nothing to pan, so both offsets go back to the centre.
    if (zoom == 1) {
        offset = {};
        settledOffset = {};
    }
}

// Keeps a pan within what the zoom has added on each side. An area 800 wide at zoom 2 allows -400
// to 400; at zoom 1 both bounds are 0. The zoom must be at least 1, since a negative bound would
// hand std::clamp its limits in the wrong order.
QPointF ViewerZoom::limited(QPointF value, QSizeF area) const
{
    const double bx = area.width() / 2 * (zoom - 1);
    const double by = area.height() / 2 * (zoom - 1);
    return QPointF(std::clamp(value.x(), -bx, bx), std::clamp(value.y(), -by, by));
}

void ViewerZoom::pinchChanged(double magnification, QSizeF area)
{
    zoom = clampZoom(settledZoom * magnification);
    offset = limited(offset, area);
}

// Makes the live values the base for the next gesture. Without it the next pinch or drag would
// start from the state before this one.
void ViewerZoom::pinchEnded(QSizeF area)
{
    settledZoom = zoom;
    offset = limited(offset, area);
    settledOffset = offset;
}

// Translation is the whole way from the press, added to the offset settled before it, so the
// result does not depend on how many move events came between.
void ViewerZoom::dragChanged(QPointF translation, QSizeF area)
{
    if (zoom > 1)
        offset = limited(settledOffset + translation, area);
}

void ViewerZoom::dragEnded()
{
    settledOffset = offset;
}

// The cast leaves the controller null when the model's viewer is of another type; the overlay then
// stays hidden and its handlers do nothing with it.
ImageViewerOverlay::ImageViewerOverlay(AppModel &app, UIState &ui, QWidget *parent)
    : QWidget(parent)
    , app_(app)
    , ui_(ui)
    , viewer_(dynamic_cast<ImageViewerController *>(app.imageViewer()))
{
    setObjectName(QStringLiteral("imageViewerOverlay"));
    // Promises Qt that painting covers every pixel; the black fill at the start of paintEvent
    // keeps that promise and must stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Görsel"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);

    // While the image is prepared: a white arc over the blurred thumbnail,
    // named for the screen reader.
    spinner_ = new ProgressSpinner(28, Qt::white, this);
    spinner_->setAccessibleName(QStringLiteral("Görsel hazırlanıyor"));
    // Presses on the spinner go through to the overlay beneath it.
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_->hide();

    bar_ = new QWidget(this);
    auto *row = new QHBoxLayout(bar_);
    row->setContentsMargins(12, 8, 12, 0);
    row->setSpacing(8);
    close_ = new OverlayButton(QStringLiteral("x"), QStringLiteral("Kapat"), bar_);
    zoomIn_ = new OverlayButton(QStringLiteral("zoom-in"), QStringLiteral("Yakınlaştır"), bar_);
    zoomOut_ = new OverlayButton(QStringLiteral("zoom-out"), QStringLiteral("Uzaklaştır"), bar_);
    delete_ = new OverlayButton(QStringLiteral("trash"), QStringLiteral("Görseli sil"), bar_);
    row->addWidget(close_);
    row->addStretch(1);
    row->addWidget(zoomIn_);
    row->addWidget(zoomOut_);
    row->addWidget(delete_);
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (viewer_)
            viewer_->close();
    });
    connect(zoomIn_, &QAbstractButton::clicked, this, [this] { zoomBy(1.5); });
    connect(zoomOut_, &QAbstractButton::clicked, this, [this] { zoomBy(2.0 / 3.0); });
    connect(delete_, &QAbstractButton::clicked, this, &ImageViewerOverlay::askDelete);
    // Ctrl stands for the Command key; "+" is the shifted "=" on many layouts.
    for (const QKeySequence &keys : { QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus) }) {
        auto *in = new QShortcut(keys, this);
        // The shortcut works while the overlay or one of its children has the focus, so the
        // window's other widgets keep these keys.
        in->setContext(Qt::WidgetWithChildrenShortcut);
        connect(in, &QShortcut::activated, this, [this] {
            if (zoomIn_->isVisible())
                zoomBy(1.5);
        });
    }
    auto *out = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), this);
    out->setContext(Qt::WidgetWithChildrenShortcut);
    connect(out, &QShortcut::activated, this, [this] {
        if (zoomOut_->isVisible())
            zoomBy(2.0 / 3.0);
    });

    // Also fires when the thumbnail is cleared or cannot be decoded; the blur is then a null
    // image, which drawThumb skips.
    connect(&thumb_, &ThumbDecoder::decoded, this, [this] {
        blurred_ = blurredThumb(thumb_.image());
        update();
    });
    if (viewer_) {
        connect(viewer_, &ImageViewerController::itemChanged, this, &ImageViewerOverlay::itemChanged);
        connect(viewer_, &ImageViewerController::contentChanged, this, &ImageViewerOverlay::contentChanged);
    }
    // Whether the image can be deleted depends on the vault, so the bar follows vault changes as
    // well as the viewer.
    connect(&app_, &AppModel::vaultChanged, this, &ImageViewerOverlay::refreshBar);
    // An explicit hide keeps the overlay from appearing together with its parent. It comes before
    // itemChanged, which shows the overlay again if an item is already open.
    hide();
    itemChanged();
}

ImageViewerOverlay::~ImageViewerOverlay()
{
    // The sheet may still be open when the overlay goes; the weak pointer is null if it has gone
    // already.
    if (confirm_)
        confirm_->deleteLater();
}

// True when an item is shown, a vault is present, and the item's note exists there and is not
// marked deleted. It decides whether the button is visible and is asked again before the question
// opens, as the vault may have changed in between.
bool ImageViewerOverlay::canDelete() const
{
    if (!viewer_ || !viewer_->shown())
        return false;
    Vault *vault = app_.vault();
    if (!vault)
        return false;
    const std::optional<Note> note = vault->note(viewer_->shown()->noteID);
    return note && !note->deleted;
}

// Runs for opening, for switching to another image and for closing. Gesture state is cleared too,
// so a button held down across a switch does not drag the new image.
void ImageViewerOverlay::itemChanged()
{
    const bool open = viewer_ && viewer_->shown();
    // Every newly shown image starts from scale 1, centred.
    zoom_ = ViewerZoom {};
    pressed_ = dragging_ = false;
    // The question was about the image before. deleteImage takes whatever is shown when it runs,
    // so a late yes would otherwise remove the new one.
    if (confirm_)
        confirm_->reject();
    if (open) {
        thumb_.setThumb(viewer_->shown()->meta.thumb);
        setAccessibleName(viewer_->shown()->meta.name);
        // The focus is remembered on opening, not on a switch between images, where the overlay is
        // visible already and the first owner must be kept.
        if (!isVisible()) {
            QWidget *focus = QApplication::focusWidget();
            focusBefore_ = focus && focus != this && !isAncestorOf(focus) ? focus : nullptr;
            show();
            raise();
        }
        setFocus(Qt::OtherFocusReason);
    } else {
        // Read before hide(), because hiding a widget takes the focus away from it and its
        // children.
        QWidget *focus = QApplication::focusWidget();
        const bool hadFocus = focus && (focus == this || isAncestorOf(focus));
        hide();
        const QPointer<QWidget> back = focusBefore_;
        focusBefore_ = nullptr;
        // Focus is handed back when the viewer still had it and the earlier widget is alive,
        // visible and enabled; if the user has moved elsewhere, it stays there.
        if (hadFocus && back && back->isVisible() && back->isEnabled())
            back->setFocus(Qt::OtherFocusReason);
    }
    contentChanged();
}

void ImageViewerOverlay::contentChanged()
{
    const bool loading = viewer_ && viewer_->content().state == ImageViewerController::Content::State::loading;
    spinner_->setVisible(loading && viewer_->shown());
    placeSpinner();
    refreshBar();
    update();
}

// The zoom buttons show for a ready image alone. Their visibility is also the test that the
// shortcuts, the wheel and the native pinch use, so changing it here changes those inputs as well.
void ImageViewerOverlay::refreshBar()
{
    const bool image = viewer_ && viewer_->shown()
        && viewer_->content().state == ImageViewerController::Content::State::image;
    zoomIn_->setVisible(image);
    zoomOut_->setVisible(image);
    delete_->setVisible(canDelete());
}

void ImageViewerOverlay::zoomBy(double factor)
{
    zoom_.zoomBy(factor);
    update();
}

// Opens at most one question at a time: confirm_ stays set until its finished handler clears it.
void ImageViewerOverlay::askDelete()
{
    if (confirm_ || !canDelete())
        return;
    confirm_ = new ConfirmSheet(QStringLiteral("Görsel silinsin mi?"), QStringLiteral("Bu işlem geri alınamaz."),
        { { QStringLiteral("Sil"), ConfirmRole::destructive, QStringLiteral("deleteImage") },
            { QStringLiteral("Vazgeç"), ConfirmRole::cancel, QStringLiteral("cancel") } },
        this);
    QPointer<ConfirmSheet> sheet = confirm_;
    connect(sheet, &ConfirmSheet::finished, this, [this, sheet](QAbstractButton *clicked) {
        // A null button means the sheet ended without a choice, which counts as no.
        const bool remove = sheet && clicked && sheet->roleOf(clicked) == ConfirmRole::destructive;
        if (sheet)
            sheet->deleteLater();
        // Cleared before the deletion, since closing the viewer can bring itemChanged, which would
        // reject this finished sheet once more. The sheet itself goes by deleteLater because it is
        // still emitting the signal.
        confirm_ = nullptr;
        if (remove)
            deleteImage();
        setFocus(Qt::OtherFocusReason);
    });
    confirm_->present();
}

void ImageViewerOverlay::deleteImage()
{
    if (!viewer_ || !viewer_->shown())
        return;
    // A copy, so that the ids stay valid whatever the removal does to the viewer's own item.
    const ImageViewerController::ViewerItem item = *viewer_->shown();
    bool removed = false;
    try {
        Vault *vault = app_.vault();
        // A missing vault is thrown into the same catch as a failed removal, so both give one
        // toast.
        if (!vault)
            throw AttachmentException(AttachmentError::locked);
        vault->removeAttachment(item.noteID, item.meta.id);
        removed = true;
    } catch (const std::exception &) {
        // The cause is not shown; the viewer stays on the image.
        ui_.showFailureToast(QStringLiteral("Görsel silinemedi."), kDeleteToastSeconds);
    }
    if (removed && viewer_)
        viewer_->close();
}

// Fits the image to the overlay, then scales it about the centre and shifts it. A 1600 × 800 image
// in 800 × 600 fits as 800 × 400; at zoom 2 without offset it is 1600 × 800 with its corner at
// (-400, -100). Small images are enlarged to fit as well. The empty result contains no point, so a
// press then starts no drag.
QRectF ImageViewerOverlay::imageRect() const
{
    if (!viewer_ || viewer_->content().state != ImageViewerController::Content::State::image)
        return {};
    const QImage &image = viewer_->content().image;
    if (image.isNull())
        return {};
    const QSizeF fitted = QSizeF(image.size()).scaled(area(), Qt::KeepAspectRatio);
    const QSizeF scaled = fitted * zoom_.zoom;
    const QPointF centre = QRectF(rect()).center() + zoom_.offset;
    return QRectF(centre.x() - scaled.width() / 2, centre.y() - scaled.height() / 2, scaled.width(), scaled.height());
}

void ImageViewerOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!viewer_ || !viewer_->shown())
        return;
    const ImageViewerController::Content &content = viewer_->content();
    const QRectF inset = QRectF(rect()).adjusted(24, 24, -24, -24);
    switch (content.state) {
    case ImageViewerController::Content::State::image:
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(imageRect(), content.image);
        break;
    case ImageViewerController::Content::State::loading: {
        // The turning arc over it is the spinner child.
        drawThumb(p, blurred_, inset, false);
        break;
    }
    case ImageViewerController::Content::State::failed: {
        drawThumb(p, thumb_.image(), inset, false);
        p.setRenderHint(QPainter::Antialiasing);
        QFont font = themeFont(14, QFont::Normal);
        const QFontMetricsF metrics(font);
        const double iconSide = 16;
        // Long messages are cut to the width less 120. With the 52 of padding, icon and gap, the
        // box then leaves 34 on each side: in 800 the text gets 680 and the box 732.
        const double textWidth = std::min(metrics.horizontalAdvance(content.failure), width() - 120.0);
        const double w = 14 + iconSide + 8 + textWidth + 14;
        const double h = 10 + std::max(iconSide, metrics.height()) + 10;
        const QRectF box(width() / 2.0 - w / 2, height() - 40 - h, w, h);
        QPainterPath shape;
        shape.addRoundedRect(box, 12, 12);
        p.fillPath(shape, QColor(0, 0, 0, 178));
        paintSymbol(p, QStringLiteral("alert-triangle"),
            QRectF(box.left() + 14, box.center().y() - iconSide / 2, iconSide, iconSide), Qt::white);
        p.setFont(font);
        p.setPen(Qt::white);
        const QRectF textRect(box.left() + 14 + iconSide + 8, box.top(), textWidth, box.height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
            metrics.elidedText(content.failure, Qt::ElideRight, textWidth));
        break;
    }
    }
}

void ImageViewerOverlay::keyPressEvent(QKeyEvent *event)
{
    // Escape arrives here as a plain key because event() claims it at the ShortcutOverride stage.
    if (event->key() == Qt::Key_Escape) {
        if (viewer_)
            viewer_->close();
        event->accept();
        return;
    }
    // Nothing under the overlay takes keys while it is shown.
    event->accept();
}

// The buttons' Tab presses come here too, since Qt passes them up from child to parent.
bool ImageViewerOverlay::focusNextPrevChild(bool next)
{
    // Tab goes round the viewer, the image first and then the buttons of its
    // bar that are shown, left to right; never to the window's controls
    // under it.
    std::vector<QWidget *> stops { this };
    for (QWidget *button : { close_, zoomIn_, zoomOut_, delete_ })
        if (button->isVisibleTo(this))
            stops.push_back(button);
    const auto at = std::find(stops.begin(), stops.end(), QApplication::focusWidget());
    const int count = int(stops.size());
    const int index = at == stops.end() ? 0 : int(at - stops.begin());
    // Adding count - 1 steps back without going negative. With image, close and delete as stops,
    // Shift+Tab on the image gives (0 + 2) % 3 = 2, the delete button. Focus found on no stop
    // counts as on the image.
    QWidget *to = stops[std::size_t((index + (next ? 1 : count - 1)) % count)];
    to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void ImageViewerOverlay::mousePressEvent(QMouseEvent *event)
{
    // A drag starts with the left button on the image itself. Other presses are still accepted, so
    // they do not reach the widgets below.
    if (event->button() == Qt::LeftButton && imageRect().contains(event->position())) {
        pressed_ = true;
        dragging_ = false;
        pressAt_ = event->position();
    }
    event->accept();
}

void ImageViewerOverlay::mouseMoveEvent(QMouseEvent *event)
{
    if (pressed_) {
        const QPointF translation = event->position() - pressAt_;
        // A move of (6, 8) has length 10 and begins the drag. Once begun it goes on even if the
        // pointer returns near the press.
        if (!dragging_ && std::hypot(translation.x(), translation.y()) >= kDragStart)
            dragging_ = true;
        if (dragging_) {
            zoom_.dragChanged(translation, area());
            update();
        }
    }
    event->accept();
}

void ImageViewerOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    if (pressed_ && dragging_)
        zoom_.dragEnded();
    pressed_ = dragging_ = false;
    event->accept();
}

void ImageViewerOverlay::wheelEvent(QWheelEvent *event)
{
    // Ctrl with the wheel is the mouse's pinch.
    if (event->modifiers() & Qt::ControlModifier && zoomIn_->isVisible()) {
        // One notch of a common wheel is 120 units and multiplies the zoom by 1.25. Finer wheels
        // send parts: four events of 30 give the same product as one notch. Turning back divides.
        const double steps = event->angleDelta().y() / 120.0;
        if (steps != 0) {
            // Each wheel event is a whole pinch, changed and ended, so the next one builds on its
            // result.
            zoom_.pinchChanged(std::pow(1.25, steps), area());
            zoom_.pinchEnded(area());
            update();
        }
    }
    event->accept();
}

bool ImageViewerOverlay::event(QEvent *event)
{
    // Escape is the viewer's, from the image or a button of its bar: the
    // window's own Escape (the editor's, which ends editing) waits.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad flag is masked out; Escape with any other modifier is left to the normal
        // handling.
        if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::NativeGesture && zoomIn_->isVisible()) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::BeginNativeGesture) {
            // The running product starts over with each gesture. Two events of 0.1 make 1.1 × 1.1
            // = 1.21, the total that pinchChanged expects.
            pinch_ = 1;
        } else if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // Each event carries the change since the one before.
            pinch_ *= 1 + gesture->value();
            zoom_.pinchChanged(pinch_, area());
            update();
        } else if (gesture->gestureType() == Qt::EndNativeGesture) {
            zoom_.pinchEnded(area());
            update();
        }
        return true;
    }
    return QWidget::event(event);
}

void ImageViewerOverlay::resizeEvent(QResizeEvent *)
{
    // The bar's height is its layout's top margin of 8 plus the 44 of a button. The overlay has no
    // layout of its own, so its children are placed by hand on each resize.
    bar_->setGeometry(0, 0, width(), 8 + 44);
    placeSpinner();
}

void ImageViewerOverlay::placeSpinner()
{
    const QSize side = spinner_->sizeHint();
    spinner_->setGeometry(
        (width() - side.width()) / 2, (height() - side.height()) / 2, side.width(), side.height());
}

} // namespace pellum
