/*
 * Shows a note's images as a grid of square thumbnails and feeds new images to the importer.
 * Thumbnail text is decoded on a worker pool, and its result comes back through a signal that
 * repaints the tile. The grid reuses tiles by attachment id, puts import placeholders after them
 * and handles the keys pressed on a tile. Picked files, drops and pastes all end in the importer,
 * which receives a callable that yields the input or throws; a refused file thus takes the same
 * way as a good one. Drops and paste keys are caught by an event filter on the host and watched
 * widgets.
 */
#include "attachments/ImageViews.h"

#include "app/ui/AppStyle.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "attachments/AttachmentLook.h"
#include "attachments/ImageImportController.h"
#include "attachments/ImagePipeline.h"
#include "platform/Base64.h"
#include "platform/ThreadPools.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace pellum {
namespace {

constexpr qreal kTileRadius = 12;

// Runs on a pool thread, so it works on its argument alone. Text that is not strict base64 gives
// nullopt; otherwise the bytes go to the image decoder with the grid's size limit.
std::optional<QImage> decodeThumbText(const QString &text)
{
    // A view of the string's own UTF-16 units, without a copy; it is valid while text lives and is
    // unchanged.
    const std::u16string_view view(reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size()));
    const std::optional<std::vector<std::uint8_t>> raw = platform::base64DecodeStrict(view);
    if (!raw)
        return std::nullopt;
    const QByteArray bytes(reinterpret_cast<const char *>(raw->data()), static_cast<qsizetype>(raw->size()));
    return decodeImage(bytes, kGridThumbMaxPixel);
}

// Paints in three layers: background, content clipped to the rounded shape, then the border, which
// comes last so the content cannot cover it.
void paintTileFrame(QPainter &p, const QRectF &rect, Appearance appearance, const std::function<void()> &content)
{
    const AttachmentColours c = AttachmentColours::of(appearance);
    QPainterPath shape;
    // The half-pixel inset puts the middle of the 1-wide border on pixel centres: a line at 0.5
    // covers 0 to 1 and stays sharp on the straight sides.
    shape.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), kTileRadius, kTileRadius);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shape, c.tile);
    p.save();
    p.setClipPath(shape);
    content();
    // Drops the clip before the border is drawn, as it would cut off the outer half of the line.
    // Pen changes made by the content are undone too.
    p.restore();
    p.setPen(QPen(c.tileBorder, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

// Image bytes of the clipboard in the formats we decode.
const QStringList &pastedImageTypes()
{
    // The order is the preference: paste takes the first type on offer, so PNG wins over JPEG when
    // both are there.
    static const QStringList types { QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
        QStringLiteral("image/gif"), QStringLiteral("image/bmp"), QStringLiteral("image/webp"),
        QStringLiteral("image/tiff"), QStringLiteral("image/heic"), QStringLiteral("image/heif") };
    return types;
}

std::vector<QString> localFiles(const QMimeData *mime)
{
    std::vector<QString> files;
    // Null data is allowed and gives an empty list.
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls()) {
        // Remote addresses are never fetched.
        if (url.isLocalFile() && url.host().isEmpty())
            files.push_back(url.toLocalFile());
    }
    return files;
}

// The dropped or pasted files the image target takes: a regular file whose
// type is known and is not an image (a PDF, say) is refused before anything
// is copied. Files of no known type go on, and the pipeline judges them.
std::vector<QString> imageFiles(const QMimeData *mime)
{
    std::vector<QString> files = localFiles(mime);
    const QMimeDatabase database;
    std::erase_if(files, [&database](const QString &file) {
        // A folder or a missing path stays in the list, so that the reading step refuses it with a
        // notice instead of it vanishing silently.
        if (!QFileInfo(file).isFile())
            return false;
        const QMimeType type = database.mimeTypeForFile(file);
        // The default type means that nothing was recognised. A PDF has a known type outside
        // image/ and is removed; a PNG and an unknown file both stay.
        return !type.isDefault() && !type.name().startsWith(QLatin1String("image/"));
    });
    return files;
}

} // namespace

// ---- Thumbnails --------------------------------------------------------------

ThumbDecoder::ThumbDecoder(QObject *parent)
    : QObject(parent)
{ }

// The handler of a running decode holds a share of this flag and reads it before it touches any
// member.
ThumbDecoder::~ThumbDecoder()
{
    *alive_ = false;
}

// Starts a decode and returns at once, with the image empty until decoded is emitted. Clearing the
// thumbnail emits within this call, so listeners must be ready for that.
void ThumbDecoder::setThumb(const std::optional<QString> &thumb)
{
    // The same text is skipped while its decode runs or once it has an image. After a failed
    // decode the image is null, so setting the same text again tries once more.
    if (thumb == thumb_ && (decoding_ || !image_.isNull() || !thumb))
        return;
    thumb_ = thumb;
    // Marks earlier decodes as outdated. If A starts as 1 and B as 2, a late result of A finds 1 ≠
    // 2 and is dropped. Clearing raises the number too, so an old result cannot bring an image
    // back.
    generation_ += 1;
    image_ = QImage();
    if (!thumb) {
        decoding_ = false;
        Q_EMIT decoded();
        return;
    }
    decoding_ = true;
    const qint64 generation = generation_;
    const QString text = *thumb;
    auto *watcher = new QFutureWatcher<std::optional<QImage>>(this);
    const std::shared_ptr<bool> alive = alive_;
    // Connected before the future is set, so that a job which ends quickly is not missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, alive] {
        watcher->deleteLater();
        if (!*alive || generation != generation_)
            return;
        decoding_ = false;
        const std::optional<QImage> result = watcher->result();
        // A failed decode leaves a null image, and decoded is still emitted so that listeners can
        // stop waiting.
        image_ = result.value_or(QImage());
        Q_EMIT decoded();
    });
    // The job gets its own copy of the text and no pointer to this object, so it may outlive it.
    watcher->setFuture(QtConcurrent::run(platform::jobPool(), [text] { return decodeThumbText(text); }));
}

// Centres the image in the frame, either covering it or fitting inside. For 200 × 100 in a 100 ×
// 100 frame the ratios are 0.5 and 1: filling takes 1 and cuts 50 from each side, fitting takes
// 0.5 and draws 100 × 50.
void drawThumb(QPainter &painter, const QImage &image, const QRectF &frame, bool fill)
{
    // Covers a thumbnail still being decoded, and keeps the divisions below from a zero size.
    if (image.isNull() || frame.isEmpty())
        return;
    const QSizeF size = image.size();
    const qreal sx = frame.width() / size.width();
    const qreal sy = frame.height() / size.height();
    const qreal scale = fill ? std::max(sx, sy) : std::min(sx, sy);
    const QSizeF drawn = size * scale;
    const QRectF target(frame.center().x() - drawn.width() / 2, frame.center().y() - drawn.height() / 2, drawn.width(),
        drawn.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Intersecting keeps the clip the caller has set, such as the tile's rounded corners.
    if (fill)
        painter.setClipRect(frame, Qt::IntersectClip);
    painter.drawImage(target, image);
    painter.restore();
}

// ---- Tiles -------------------------------------------------------------------

ImageTile::ImageTile(const AttachmentMeta &meta, QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The application's focus ring follows the tile's corners.
    setProperty(kFocusRingRadiusProperty, double(kTileRadius));
    setAccessibleDescription(QStringLiteral("Tam ekran açar"));
    // Connected before setMeta, because the decoder may emit while the first thumbnail is being
    // set.
    connect(&decoder_, &ThumbDecoder::decoded, this, qOverload<>(&QWidget::update));
    setMeta(meta);
}

// May be called again for the same tile; the decoder itself skips a thumbnail that has not
// changed.
void ImageTile::setMeta(const AttachmentMeta &meta)
{
    meta_ = meta;
    setAccessibleName(meta.name);
    decoder_.setThumb(meta.thumb);
    update();
}

void ImageTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const Appearance appearance = appearanceOf(this);
    paintTileFrame(p, rect(), appearance, [&] {
        // The symbol stands for an attachment without a thumbnail. It takes a quarter of the
        // shorter side, at least 16: a 120 tile gets 30, a 48 tile gets 16 instead of 12. A
        // thumbnail that is not decoded yet shows the bare tile.
        if (!meta_.thumb) {
            const int side = std::max(16, std::min(width(), height()) / 4);
            const QRectF symbol(QPointF(width() / 2.0 - side / 2.0, height() / 2.0 - side / 2.0), QSizeF(side, side));
            paintSymbol(p, QStringLiteral("photo"), symbol, AttachmentColours::of(appearance).muted);
            return;
        }
        drawThumb(p, decoder_.image(), rect(), true);
    });
}

ImagePlaceholderTile::ImagePlaceholderTile(QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Görsel ekleniyor"));
}

void ImagePlaceholderTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const Appearance appearance = appearanceOf(this);
    paintTileFrame(p, rect(), appearance, [&] {
        const qreal side = 18;
        const QRectF arc(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);
        p.setPen(QPen(AttachmentColours::of(appearance).muted, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise. Each phase turns the 270°
        // arc 30° clockwise, so phase 3 starts at -90°.
        p.drawArc(arc, -phase_ * 16 * 30, 270 * 16);
    });
}

void ImagePlaceholderTile::timerEvent(QTimerEvent *)
{
    // Twelve phases of 30° make a full turn, so the wrap to 0 shows no jump. At 80 ms a step, one
    // turn takes 960 ms.
    phase_ = (phase_ + 1) % 12;
    update();
}

void ImagePlaceholderTile::showEvent(QShowEvent *)
{
    // The timer runs while the tile is visible, and 0 means that none is running; the test keeps a
    // second show from starting another.
    if (!timer_)
        timer_ = startTimer(80);
}

void ImagePlaceholderTile::hideEvent(QHideEvent *)
{
    if (timer_)
        killTimer(timer_);
    timer_ = 0;
}

// ---- Grid --------------------------------------------------------------------

int NoteImageGrid::columnsFor(int width, bool compact)
{
    const int minimum = compact ? 96 : 120;
    return std::max(1, (width + kGap) / (minimum + kGap));
}

NoteImageGrid::NoteImageGrid(bool compact, std::function<void(const AttachmentMeta &)> open, QWidget *parent)
    : QWidget(parent)
    , compact_(compact)
    , open_(std::move(open))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Tiles are square, so the height follows from the width; the layout must ask heightForWidth
    // for it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Brings the tiles in line with the new list, in its order. Ids must be unique within the list,
// since the map holds one tile for each.
void NoteImageGrid::setImages(const std::vector<AttachmentMeta> &images)
{
    // Tiles are kept by attachment id, so a thumbnail is decoded once.
    std::map<QString, ImageTile *> old;
    for (ImageTile *tile : tiles_)
        old[tile->meta().id] = tile;
    std::vector<ImageTile *> next;
    for (const AttachmentMeta &meta : images) {
        auto it = old.find(meta.id);
        ImageTile *tile = nullptr;
        if (it != old.end()) {
            tile = it->second;
            // Taking matched tiles out leaves in the map just those whose attachments have gone.
            old.erase(it);
            if (!(tile->meta() == meta))
                tile->setMeta(meta);
        } else {
            tile = new ImageTile(meta, this);
            // Key presses on the tile go to this grid's eventFilter, which needs the whole row
            // structure to move the focus.
            tile->installEventFilter(this);
            // The tile's data is read at the click, so a later setMeta is respected.
            connect(tile, &QAbstractButton::clicked, this, [this, tile] {
                if (open_)
                    open_(tile->meta());
            });
            // A child added to a parent that is already visible stays hidden until it is shown.
            tile->show();
        }
        next.push_back(tile);
    }
    for (auto &[id, tile] : old)
        delete tile;
    tiles_ = std::move(next);
    relayout();
}

// Sets the number of placeholders to the imports in progress, adding or removing at the end; a
// negative count is taken as 0.
void NoteImageGrid::setImporting(int importing)
{
    importing = std::max(0, importing);
    while (static_cast<int>(placeholders_.size()) > importing) {
        delete placeholders_.back();
        placeholders_.pop_back();
    }
    while (static_cast<int>(placeholders_.size()) < importing) {
        auto *tile = new ImagePlaceholderTile(this);
        tile->show();
        placeholders_.push_back(tile);
    }
    relayout();
}

bool NoteImageGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const auto at = std::find(tiles_.begin(), tiles_.end(), watched);
    // The event goes on unless it comes from a tile and has no modifier besides the keypad flag,
    // so that combinations stay free for shortcuts.
    if (at == tiles_.end() || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QWidget::eventFilter(watched, event);
    ImageTile *tile = *at;
    const int index = int(at - tiles_.begin());
    const int count = int(tiles_.size());
    const int columns = std::max(1, this->columns());
    int to = -1;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (open_)
            open_(tile->meta());
        return true;
    case Qt::Key_Delete:
        if (askDelete_)
            askDelete_(tile->meta());
        return true;
    case Qt::Key_Left:
        to = index - 1;
        break;
    case Qt::Key_Right:
        to = index + 1;
        break;
    case Qt::Key_Up:
        to = index - columns;
        break;
    case Qt::Key_Down:
        to = index + columns;
        break;
    default:
        return QWidget::eventFilter(watched, event);
    }
    // With 7 tiles in 3 columns, Down goes from 2 to 5, but from 5 it would reach 8 and the focus
    // stays. Left from 3 goes to 2, the end of the row above. The key is consumed either way.
    if (to >= 0 && to < count)
        tiles_[std::size_t(to)]->setFocus(Qt::TabFocusReason);
    return true;
}

// Must use the same column and cell sums as relayout, or the last row would be cut off or leave a
// space.
int NoteImageGrid::heightForWidth(int width) const
{
    const int count = static_cast<int>(tiles_.size() + placeholders_.size());
    if (count == 0)
        return 0;
    const int columns = columnsFor(width, compact_);
    const int cell = std::max(1, (width - kGap * (columns - 1)) / columns);
    // Division rounded up: 7 items in 3 columns give (7 + 2) / 3 = 3 rows.
    const int rows = (count + columns - 1) / columns;
    return rows * cell + (rows - 1) * kGap;
}

QSize NoteImageGrid::sizeHint() const
{
    // Asks for room for two columns at least, and for the present width when that is larger.
    const int w = std::max(width(), 2 * (compact_ ? 96 : 120) + kGap);
    return QSize(w, heightForWidth(w));
}

QSize NoteImageGrid::minimumSizeHint() const
{
    return QSize(compact_ ? 96 : 120, 0);
}

void NoteImageGrid::resizeEvent(QResizeEvent *)
{
    relayout();
}

// Places images first and placeholders after them, row by row. With 3 columns, index 4 lands in
// row 1, column 1.
void NoteImageGrid::relayout()
{
    const int columns = columnsFor(width(), compact_);
    const int cell = std::max(1, (width() - kGap * (columns - 1)) / columns);
    int index = 0;
    const auto place = [&](QWidget *w) {
        const int row = index / columns;
        const int column = index % columns;
        w->setGeometry(column * (cell + kGap), row * (cell + kGap), cell, cell);
        ++index;
    };
    for (ImageTile *tile : tiles_)
        place(tile);
    for (ImagePlaceholderTile *tile : placeholders_)
        place(tile);
    // The count or the width may have changed the height, so the parent layout is told to ask
    // again.
    updateGeometry();
}

// ---- Sources -----------------------------------------------------------------

ImageSources::FilePicker ImageSources::standardPicker()
{
    return [](QWidget *parent) -> std::optional<QString> {
        QFileDialog *dialog = makeFileDialog(FileDialogKind::image, parent, QStringLiteral("Görsel ekle"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(
            QStringLiteral("Görseller (*.jpg *.jpeg *.png *.gif *.bmp *.webp *.tif *.tiff *.heic *.heif)"));
        const QString file = runFileDialog(dialog);
        // An empty name means that no file was chosen, and callers see that as nullopt.
        if (file.isEmpty())
            return std::nullopt;
        return file;
    };
}

ImageSources::ImageSources(QWidget *host, ImageImportController *imports, QString noteID,
    std::function<bool()> enabled, FilePicker picker)
    : QObject(host)
    , host_(host)
    , imports_(imports)
    , noteID_(std::move(noteID))
    , enabled_(std::move(enabled))
    , picker_(std::move(picker))
{
    if (host) {
        // Without this Qt sends the host no drag or drop events, and the filter would have nothing
        // to catch.
        host->setAcceptDrops(true);
        host->installEventFilter(this);
    }
}

// Adds the filter to another widget, such as one that holds the keyboard focus. It does not turn
// on drops there.
void ImageSources::watch(QWidget *widget)
{
    if (!widget)
        return;
    widget->installEventFilter(this);
}

void ImageSources::present(std::optional<ImageSourceRequest> request, const std::function<void()> &clear)
{
    // A request that comes while the panel is open is ignored; the panel's event loop could
    // otherwise open a second one.
    if (request != ImageSourceRequest::file || presenting_)
        return;
    presenting_ = true;
    // The panel runs its own event loop: the host, the importer and even
    // this object may be gone when it returns.
    QPointer<ImageSources> self(this);
    const std::optional<QString> picked = picker_ ? picker_(host_) : std::nullopt;
    if (!self)
        return;
    // Reset before clear runs, so that a new request made from there is not turned away. clear is
    // called after a cancelled panel as well.
    presenting_ = false;
    if (clear)
        clear();
    if (!picked || !imports_)
        return;
    // The panel hands out the file a link points to, as the drop's copy
    // does; the pipeline itself never follows a link.
    const QString resolved = QFileInfo(*picked).canonicalFilePath();
    // The canonical path is empty when the file does not exist; the picked path then goes on, so
    // the importer still gets the request.
    const QString path = resolved.isEmpty() ? *picked : resolved;
    imports_->importImage(noteID_, [path] { return ImageInput::ofFile(path); });
}

// Callers must have tested imports_. The callable owns the bytes, so it stays valid after the
// clipboard or the drop has gone.
void ImageSources::importBytes(QByteArray bytes)
{
    imports_->importImage(noteID_, [bytes = std::move(bytes)] { return ImageInput::ofData(bytes); });
}

// Returns true when there was an image file to hand over, even if each was refused; false means
// disabled, no importer or no suitable file. An unset enabled_ counts as disabled.
bool ImageSources::drop(const QMimeData *mime)
{
    if (!imports_)
        return false;
    if (!enabled_ || !enabled_())
        return false;
    const std::vector<QString> files = imageFiles(mime);
    for (const QString &file : files) {
        std::optional<QByteArray> bytes = readDroppedImageFile(file);
        if (bytes)
            importBytes(std::move(*bytes));
        else
            // Not a regular file, or too large: refused before anything
            // was read; the importer gives its notice in drop order.
            imports_->importImage(noteID_, []() -> ImageInput {
                // Thrown when the importer calls this, not here, so the loop goes on to the next
                // file.
                throw ImagePipelineException(ImagePipelineError::undecodable);
            });
    }
    return !files.empty();
}

// Tests for the same three kinds that paste takes: encoded bytes, decoded pixels and files. It
// does not ask whether importing is enabled.
bool ImageSources::offersImage(const QMimeData *mime)
{
    if (!mime)
        return false;
    for (const QString &type : pastedImageTypes())
        if (mime->hasFormat(type))
            return true;
    return mime->hasImage() || !imageFiles(mime).empty();
}

// Tries encoded bytes first, as they need no new encoding, then pixels, then files. True means
// that something was handed to the importer, not that the import succeeded.
bool ImageSources::paste(const QMimeData *mime)
{
    if (!mime || !imports_ || !enabled_ || !enabled_())
        return false;
    for (const QString &type : pastedImageTypes()) {
        if (!mime->hasFormat(type))
            continue;
        // Bytes beyond what the pipeline takes end in its notice.
        importBytes(mime->data(type));
        return true;
    }
    if (mime->hasImage()) {
        // Only decoded pixels on offer: pass them on as PNG bytes.
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        QByteArray png;
        {
            // The inner scope ends the buffer before png is measured and moved away.
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        // A PNG over the input limit is not sent; the files on the clipboard, if there are some,
        // get their turn.
        if (png.size() <= kMaxImageInputBytes) {
            importBytes(std::move(png));
            return true;
        }
    }
    const std::vector<QString> files = imageFiles(mime);
    for (const QString &file : files) {
        if (std::optional<QByteArray> bytes = readDroppedImageFile(file))
            importBytes(std::move(*bytes));
        else
            imports_->importImage(noteID_, []() -> ImageInput {
                throw ImagePipelineException(ImagePipelineError::undecodable);
            });
    }
    return !files.empty();
}

bool ImageSources::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // One cast serves both events, because QDragEnterEvent derives from QDragMoveEvent.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (!imageFiles(drag->mimeData()).empty()) {
            drag->acceptProposedAction();
            return true;
        }
        if (!localFiles(drag->mimeData()).empty()) {
            // Files, but none an image: the drop is refused here.
            drag->ignore();
            return true;
        }
        // A drag without local files, such as text, is left to the widget.
        break;
    }
    case QEvent::Drop: {
        auto *dropEvent = static_cast<QDropEvent *>(event);
        // The same split as for the drag: without local files the widget handles the drop itself.
        if (localFiles(dropEvent->mimeData()).empty())
            break;
        if (drop(dropEvent->mimeData()))
            dropEvent->acceptProposedAction();
        else
            dropEvent->ignore();
        return true;
    }
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (!key->matches(QKeySequence::Paste))
            break;
        const QMimeData *mime = QApplication::clipboard()->mimeData();
        // Text on the clipboard is the text field's to paste.
        if (!offersImage(mime) || (mime->hasText() && !mime->hasUrls()))
            break;
        // Accepting the override makes Qt send the keys as a normal key press instead of a
        // shortcut. The import happens on that second event, so one paste imports once.
        if (event->type() == QEvent::ShortcutOverride) {
            key->accept();
            return true;
        }
        paste(mime);
        // The key is consumed even when paste returns false, so the widget does not act on it.
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pellum
