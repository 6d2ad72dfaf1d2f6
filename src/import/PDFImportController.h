#pragma once

// Turns one picked PDF into one new note: reads the file, takes every
// page's text, recognises pages without usable text, previews title and
// body, and on confirmation creates the note (optionally with the PDF kept
// as an encrypted attachment). Lives on the GUI thread; the heavy work runs
// on a pool thread and reports progress back.

#include "app/model/ModelFeatures.h"
#include "import/ImportedNote.h"
#include "import/PdfOcr.h"
#include "import/PdfPage.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pellum {

class Vault;

struct PdfImportPreview {
    QString fileName;
    QString title;
    QString body;
    int pageCount = 0;
    int unreadablePages = 0;
    bool lowQualityOCR = false;

    bool operator==(const PdfImportPreview &) const = default;
};

struct PDFImportPhase {
    enum class Kind { idle, reading, recognizing, ready, attachmentFailed, failed, creating };
    Kind kind = Kind::idle;
    int done = 0; // reading, recognizing
    int total = 0;
    std::optional<PdfImportPreview> preview; // ready
    QString noteID; // attachmentFailed
    QString message; // attachmentFailed (the reason), failed

    static PDFImportPhase reading(int done, int total) { return { Kind::reading, done, total, {}, {}, {} }; }
    static PDFImportPhase recognizing(int done, int total) { return { Kind::recognizing, done, total, {}, {}, {} }; }
    static PDFImportPhase ready(PdfImportPreview p) { return { Kind::ready, 0, 0, std::move(p), {}, {} }; }
    static PDFImportPhase failed(QString m) { return { Kind::failed, 0, 0, {}, {}, std::move(m) }; }
    static PDFImportPhase attachmentFailed(QString id, QString reason)
    {
        return { Kind::attachmentFailed, 0, 0, {}, std::move(id), std::move(reason) };
    }
    static PDFImportPhase creating() { return { Kind::creating, 0, 0, {}, {}, {} }; }

    bool operator==(const PDFImportPhase &) const = default;
};

// One opened document, used on one thread at a time: the build opens one
// for each thread that reads pages.
class PdfSource {
public:
    virtual ~PdfSource() = default;
    virtual int pageCount() const = 0;
    // None when the document does not give the page.
    virtual std::optional<PdfPage> page(int index) = 0;
    // The page drawn on white at PdfOcr::renderSize; a null image when it
    // cannot be drawn.
    virtual QImage renderForRecognition(int index) = 0;
};

// What the controller needs of a PDF library and a recogniser. Both run
// away from the GUI thread and look at the stop flag while they work.
struct PDFImportEngine {
    // The bytes the document is read from: a damaged file as the library's
    // recovery rebuilt it, else the file's own bytes (also when there is no
    // repair step). Never fails; called once per document, before open.
    std::function<QByteArray(const QByteArray &data, const std::atomic<bool> &stop)> repair;
    // Throws PdfImportError (unreadable, locked). Called from several
    // threads at once when pages are read side by side.
    std::function<std::unique_ptr<PdfSource>(const QByteArray &data, const std::atomic<bool> &stop)> open;
    // Never fails: nothing recognised, or a stop, gives an empty list.
    std::function<std::vector<PdfOcr::Observation>(const QImage &page, const std::atomic<bool> &stop)> recognize;
    // How many threads read the pages' text side by side, each with a
    // source of its own; 0 chooses from the machine and the page count.
    int pageReaders = 0;
};

class PDFImportController : public QObject, public ResettableJobFeature {
    Q_OBJECT

public:
    // Reads the picked file (away from the GUI thread); throws PdfImportError.
    using ReadFile = std::function<QCoro::Task<QByteArray>()>;
    // Adds the bytes to the note as an encrypted attachment.
    using AttachFile = std::function<QCoro::Task<void>(QString noteID, QByteArray bytes, QString name, QString mime)>;

    PDFImportController(
        PDFImportEngine engine, std::function<Vault *()> currentVault, AttachFile attach, QObject *parent = nullptr);
    ~PDFImportController() override;

    const PDFImportPhase &phase() const { return phase_; }

    void reset() override;
    // Ignored unless idle.
    void load(QString fileName, ReadFile read);
    // The new note's id, or none (not ready, no vault, a failure shown in
    // the phase, or a reset while the PDF was being attached).
    QCoro::Task<std::optional<QString>> createNote(PdfImportDestination destination, bool keepOriginal);

    // The whole preview build; runs on a pool thread. Throws PdfImportError
    // or StoppedError. Progress may be reported from any of the threads
    // that read pages, one report at a time, its counts never going back.
    struct StoppedError : std::exception {
        const char *what() const noexcept override { return "pdf import: stopped"; }
    };
    using Progress = std::function<void(int done, int total, bool recognizing)>;
    static PdfImportPreview buildPreview(const QByteArray &data, const QString &fileName, const PDFImportEngine &engine,
        const std::atomic<bool> &stop, const Progress &progress);

    // "x.pdf" and "Rapor.PDF" lose the extension; ".pdf" stays whole.
    static QString fallbackTitle(const QString &fileName);

    // The threads that read a document of `pages` pages when the engine
    // leaves the choice open: one for a short document, else up to four.
    static int pageReaders(int pages);

Q_SIGNALS:
    void phaseChanged();

private:
    QCoro::Task<void> runLoad(int generation, QString fileName, ReadFile read, std::shared_ptr<std::atomic<bool>> stop);
    void setPhase(PDFImportPhase phase);

    PDFImportEngine engine_;
    std::function<Vault *()> currentVault_;
    AttachFile attach_;
    PDFImportPhase phase_;
    int generation_ = 0;
    std::optional<QByteArray> bytes_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Registered with the application model: poppler and Tesseract, the open
// vault, and the attachment coordinator for keeping the picked PDF.
FeatureFactories::Factory<ResettableJobFeature> pdfImportFactory();

} // namespace pellum
