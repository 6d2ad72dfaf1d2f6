#pragma once

// The state behind the full-window image viewer: which image of which note
// is shown, and its content (loading, the decoded image, or a failure
// text). Every close, and so every open, counts one attempt; a load only
// delivers while the attempt it started with is still the current one, so
// an older image never replaces a newer one.

#include "app/model/EditorFeatures.h"
#include "app/model/ModelFeatures.h"
#include "attachments/ImagePipeline.h"
#include "vault/AttachmentMeta.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace pellum {

inline const QString kImageUndecodableText = QStringLiteral("Bu görsel çözülemedi");
inline const QString kImageNotUploadedText = QStringLiteral("Bu görsel henüz yüklenmedi");

// The text shown for a failed load.
QString imageFailureText(const std::exception_ptr &error);

class ImageViewerController final : public QObject, public ImageViewerFeature, public EditorImageViewer {
    Q_OBJECT

public:
    struct ViewerItem {
        QString noteID;
        AttachmentMeta meta;
        friend bool operator==(const ViewerItem &, const ViewerItem &) = default;
    };
    struct Content {
        enum class State { loading, image, failed };
        State state = State::loading;
        DecodedImage image;
        QString failure;
    };
    // The plain bytes of (note id, attachment id); may throw.
    using Loader = std::function<QCoro::Task<QByteArray>(QString, QString)>;

    explicit ImageViewerController(Loader load, QObject *parent = nullptr);
    ~ImageViewerController() override;

    const std::optional<ViewerItem> &shown() const { return item_; }
    const Content &content() const { return content_; }
    qint64 attempt() const { return attempt_; }

    // EditorImageViewer and ImageViewerFeature.
    std::optional<Item> item() const override;
    void open(const QString &noteID, const AttachmentMeta &meta) override;
    void close() override;
    void closeIfShowing(const QString &noteID) override;

Q_SIGNALS:
    void itemChanged();
    void contentChanged();

private:
    friend struct ImageViewerLoad;
    void setItem(std::optional<ViewerItem> item);
    void setContent(Content content);

    Loader load_;
    std::optional<ViewerItem> item_;
    Content content_;
    qint64 attempt_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

FeatureFactories::Factory<ImageViewerFeature> imageViewerFactory();

} // namespace pellum
