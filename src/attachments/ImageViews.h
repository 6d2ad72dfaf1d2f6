#pragma once

// The small views through which a note gets and shows images: the thumbnail
// of a descriptor (decoded off the GUI thread), the grid of square tiles
// with placeholders for running imports, and the image sources of a note
// (the open panel, drops of local files, paste).

#include "app/model/EditorFeatures.h"
#include "vault/AttachmentMeta.h"

#include <QAbstractButton>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;

namespace pellum {

class ImageImportController;

// Decodes one base64 thumbnail (strict base64, at most 400 pixels) on a
// worker thread; a newer text replaces the older result.
class ThumbDecoder final : public QObject {
    Q_OBJECT

public:
    explicit ThumbDecoder(QObject *parent = nullptr);
    ~ThumbDecoder() override;

    void setThumb(const std::optional<QString> &thumb);
    const std::optional<QString> &thumb() const { return thumb_; }
    // Empty until decoded, and for a text that does not decode.
    const QImage &image() const { return image_; }

Q_SIGNALS:
    void decoded();

private:
    friend struct AttachmentsTestAccess;

    std::optional<QString> thumb_;
    QImage image_;
    qint64 generation_ = 0;
    bool decoding_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Draws `image` into `frame`: covering it (cropped) when fill, else fitted.
void drawThumb(QPainter &painter, const QImage &image, const QRectF &frame, bool fill);

// One image tile: the thumbnail filling a rounded square, or the "photo"
// symbol when the descriptor has none. Clicking opens the image.
class ImageTile final : public QAbstractButton {
    Q_OBJECT

public:
    ImageTile(const AttachmentMeta &meta, QWidget *parent = nullptr);
    const AttachmentMeta &meta() const { return meta_; }
    void setMeta(const AttachmentMeta &meta);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct AttachmentsTestAccess;

    bool showsSymbol() const { return !meta_.thumb.has_value(); }

    AttachmentMeta meta_;
    ThumbDecoder decoder_;
};

// A running import: a tile with a small spinner. Does nothing on click.
class ImagePlaceholderTile final : public QWidget {
    Q_OBJECT

public:
    explicit ImagePlaceholderTile(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int timer_ = 0;
    int phase_ = 0;
};

// The note's images as square tiles in as many columns of at least 120
// (96 compact) as fit, 8 apart, then one placeholder per running import.
// From the keyboard the arrows go from tile to tile, Return opens the tile
// with the focus and Delete asks to delete it (when the owner allows it).
class NoteImageGrid final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kGap = 8;
    static int columnsFor(int width, bool compact);

    NoteImageGrid(bool compact, std::function<void(const AttachmentMeta &)> open, QWidget *parent = nullptr);

    void setImages(const std::vector<AttachmentMeta> &images);
    void setImporting(int importing);
    // What Delete on a tile does; without it Delete does nothing.
    void setAskDelete(std::function<void(const AttachmentMeta &)> ask) { askDelete_ = std::move(ask); }
    const std::vector<ImageTile *> &tiles() const { return tiles_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct AttachmentsTestAccess;

    int columns() const { return columnsFor(width(), compact_); }

    void relayout();

    bool compact_;
    std::function<void(const AttachmentMeta &)> open_;
    std::function<void(const AttachmentMeta &)> askDelete_;
    std::vector<ImageTile *> tiles_;
    std::vector<ImagePlaceholderTile *> placeholders_;
};

// The image sources of one note on a host widget: the open panel (for a
// `file` request), drops of local image files and paste. Each picked item
// goes unprocessed to the import controller; the host decides whether
// dropping and pasting are allowed now.
class ImageSources final : public QObject {
    Q_OBJECT

public:
    // The open panel: a chosen local file, or none when cancelled.
    using FilePicker = std::function<std::optional<QString>(QWidget *parent)>;
    static FilePicker standardPicker();

    ImageSources(QWidget *host, ImageImportController *imports, QString noteID, std::function<bool()> enabled,
        FilePicker picker = standardPicker());

    void setNoteID(const QString &noteID) { noteID_ = noteID; }
    // Also takes Paste and drops for this child of the host (a text field
    // that would otherwise take them).
    void watch(QWidget *widget);

    // The host's request: `file` shows the open panel and is cleared after
    // it by `clear`; other kinds present nothing.
    void present(std::optional<ImageSourceRequest> request, const std::function<void()> &clear);
    static bool offersImage(const QMimeData *mime);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct AttachmentsTestAccess;

    // Drop: local files only, each read into memory at once. Returns
    // whether the drop is accepted.
    bool drop(const QMimeData *mime);
    // Paste of image data or local image files; false when nothing was taken.
    bool paste(const QMimeData *mime);

    void importBytes(QByteArray bytes);

    QPointer<QWidget> host_;
    QPointer<ImageImportController> imports_;
    QString noteID_;
    std::function<bool()> enabled_;
    FilePicker picker_;
    bool presenting_ = false;
};

} // namespace pellum
