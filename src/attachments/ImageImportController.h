#pragma once

// Adds picked, dropped and pasted images to notes, strictly one after
// another across all notes: checks that the note can take another image,
// runs the image pipeline off the GUI thread and hands the JPEG, in memory,
// to the attachment coordinator, which encrypts it into the store and adds
// its descriptor to the note. No plain image is ever written to a file.
// Publishes per note how many images are still queued or running. Locking
// or resetting (abandonAll) drops everything queued at once and silently.

#include "app/model/EditorFeatures.h"
#include "app/model/ModelFeatures.h"
#include "attachments/ImagePipeline.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace pellum {

class AttachmentCoordinator;
class Vault;

inline const QString kImageAddFailedText = QStringLiteral("Bu görsel eklenemedi");
inline const QString kImageLimitText = QStringLiteral("Bu nota daha fazla görsel eklenemez");

// "Görsel 2025-05-03 09.07.jpg": the date in that time zone.
QString imageFileName(const QDateTime &date, const QTimeZone &zone);

// A dropped file's bytes, read at once (the file may be gone by the time
// its turn comes) without trusting the source: opened without blocking, a
// regular file only, at most one byte more than the pipeline accepts read.
// None for anything else, or for a file larger than the pipeline takes.
std::optional<QByteArray> readDroppedImageFile(const QString &source);

class ImageImportController final : public QObject, public ImageImportFeature, public EditorImageImports {
    Q_OBJECT

public:
    // Runs on a worker thread and yields what to process; may throw.
    using Source = std::function<ImageInput()>;

    struct Hooks {
        std::function<Vault *()> currentVault;
        std::function<AttachmentCoordinator *()> coordinator;
        std::function<QDateTime()> now;
        std::function<void(QString)> onNotice;
        QTimeZone zone = QTimeZone::systemTimeZone();
    };

    explicit ImageImportController(Hooks hooks, QObject *parent = nullptr);
    ~ImageImportController() override;

    // Queues one image for the note and returns at once.
    void importImage(const QString &noteID, Source source);

    qint64 epoch() const { return epoch_; }

    // EditorImageImports.
    int active(const QString &noteID) const override;
    bool discardWhenDone(const QString &noteID) override;
    // ImageImportFeature.
    void abandonAll() override;

Q_SIGNALS:
    void activeChanged();

private:
    friend struct AttachmentsTestAccess;

    struct Job {
        QString noteID;
        Source source;
        qint64 epoch = 0;
    };
    void finish(const QString &noteID);
    void setActive(std::map<QString, qint64> active);
    void notice(const QString &text);

    friend struct ImageImportRunner;

    Hooks hooks_;
    std::map<QString, qint64> active_;
    std::set<QString> discardEmptyWhenDone_;
    qint64 epoch_ = 0;
    std::deque<Job> queue_;
    bool running_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Registered with the application model.
FeatureFactories::Factory<ImageImportFeature> imageImportFactory();

} // namespace pellum
