#pragma once

// Turns one picked Word document (.docx) into one new note: reads and
// converts the file away from the GUI thread, previews title, body and
// pictures, and on confirmation creates the note and then adds the pictures
// one by one as encrypted JPEG images. Lives on the GUI thread.

#include "app/model/ModelFeatures.h"
#include "attachments/ImagePipeline.h"
#include "import/ImportedNote.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pellum {

class DocxZip;

class Vault;

struct WordImportPreview {
    QString title;
    QString body;
    QStringList images; // archive entries of the pictures that can be taken, in document order
    int skippedImages = 0;

    bool operator==(const WordImportPreview &) const = default;
};

struct WordImportPhase {
    enum class Kind { ready, saving, imagesFailed, failed, idle, reading };
    Kind kind = Kind::idle;
    std::optional<WordImportPreview> preview; // ready
    int done = 0; // saving
    int total = 0; // saving
    QString noteID; // imagesFailed
    int count = 0; // imagesFailed
    QString message; // failed

    static WordImportPhase reading() { return { Kind::reading, {}, 0, 0, {}, 0, {} }; }
    static WordImportPhase ready(WordImportPreview p) { return { Kind::ready, std::move(p), 0, 0, {}, 0, {} }; }
    static WordImportPhase saving(int done, int total) { return { Kind::saving, {}, done, total, {}, 0, {} }; }
    static WordImportPhase imagesFailed(QString id, int count)
    {
        return { Kind::imagesFailed, {}, 0, 0, std::move(id), count, {} };
    }
    static WordImportPhase failed(QString m) { return { Kind::failed, {}, 0, 0, {}, 0, std::move(m) }; }

    bool operator==(const WordImportPhase &) const = default;
};

enum class WordImportErrorKind { tooLarge, locked, unreadable, empty, tooLong };
using WordImportError = ImportError<WordImportErrorKind>;
template <> const WordImportError::Texts WordImportError::texts;

// Adds one processed picture to the note as an encrypted JPEG under the
// given name. Throws when it could not be added.
using AttachImportedImage = std::function<QCoro::Task<void>(QString noteID, ProcessedImage image, QString name)>;

class WordImportController : public QObject, public ResettableJobFeature {
    Q_OBJECT

public:
    // Runs on a pool thread; returns the file's bytes or throws.
    using ReadFile = std::function<QByteArray()>;
    using Clock = std::function<QDateTime()>;

    WordImportController(std::function<Vault *()> currentVault, AttachImportedImage attach, Clock now = {},
        QObject *parent = nullptr);
    ~WordImportController() override;

    const WordImportPhase &phase() const { return phase_; }

    void reset() override;
    // Ignored unless idle.
    void start(QString fileName, ReadFile read);
    // The new note's id when it was created with every picture; none
    // otherwise (the phase tells what happened).
    QCoro::Task<std::optional<QString>> createNote(PdfImportDestination destination);

    // Reads a picked file; throws WordImportError (tooLarge, unreadable).
    static QByteArray load(const QString &path);
    // Checks and converts one document; touches no controller state. Throws
    // WordImportError, or StoppedError once the stop flag is up.
    struct StoppedError : std::exception {
        const char *what() const noexcept override { return "word import: stopped"; }
    };
    static std::pair<WordImportPreview, std::shared_ptr<DocxZip>> readDocx(
        QByteArray bytes, const QString &fileName, const std::atomic<bool> &stop);
    // One picture out of the archive, through the image pipeline. Throws
    // ImagePipelineException or the archive's read error.
    static ProcessedImage readImage(const QString &path, DocxZip &zip);
    // "Rapor.DOCX" gives "Rapor"; "Rapor.docx.yedek" and ".docx" stay whole.
    static QString fallbackTitle(const QString &fileName);

Q_SIGNALS:
    void phaseChanged();

private:
    QCoro::Task<void> runRead(qint64 generation, QString fileName, ReadFile read, std::shared_ptr<std::atomic<bool>> stop);
    QCoro::Task<bool> addImage(QString path, QString noteID, std::shared_ptr<DocxZip> zip);
    void setPhase(WordImportPhase phase);

    std::function<Vault *()> currentVault_;
    AttachImportedImage attach_;
    Clock now_;
    WordImportPhase phase_;
    qint64 generation_ = 0;
    std::shared_ptr<DocxZip> zip_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The factories registered with the application model: the open vault and
// the attachment coordinator, pictures named by the local time.
FeatureFactories::Factory<ResettableJobFeature> wordImportFactory();

// Hands a processed picture to the application's attachment coordinator.
AttachImportedImage coordinatorImageAttacher(std::function<AttachmentCoordinatorFeature *()> coordinator);

} // namespace pellum
