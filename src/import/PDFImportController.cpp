#include "import/PDFImportController.h"

#include "attachments/AttachmentCoordinator.h"
#include "import/PDFImportEngine.h"
#include "import/PdfMarkdown.h"
#include "platform/AssignIfChanged.h"
#include "platform/BackgroundJob.h"
#include "platform/Settled.h"
#include "platform/ThreadPools.h"
#include "vault/AttachmentError.h"
#include "vault/Vault.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

namespace pellum {

namespace {

constexpr int maxRecognisedPages = 200;
constexpr int maxPageReaders = 4;
// Below this, opening the document again costs more than it saves.
constexpr int pagesPerReader = 4;

const QString unreadableText = QStringLiteral("Bu PDF açılamadı.");

void throwIfStopped(const std::atomic<bool> &stop)
{
    if (stop.load())
        throw PDFImportController::StoppedError();
}

QString attachFailureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AttachmentException &e) {
        return e.text();
    } catch (...) {
        return QStringLiteral("Dosya şifrelenemedi.");
    }
}

struct ReadPages {
    std::vector<PdfPage> pages;
    std::vector<int> scores; // each page's readableScore
};

// Every page's lines and readable score, read by `readers` threads: this
// one with `first`, the others each with a source of their own opened from
// the same bytes.
// Pages are handed out in order; a failed page stops the handing out, and
// the first failure in page order is thrown, as reading one page after
// the other would have thrown it.
ReadPages readPages(PdfSource &first, int count, int readers, const QByteArray &data,
    const PDFImportEngine &engine, const std::atomic<bool> &stop, const PDFImportController::Progress &progress)
{
    std::vector<PdfPage> pages(static_cast<std::size_t>(count));
    std::vector<int> scores(static_cast<std::size_t>(count), 0);
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
    std::atomic<int> next { 0 };
    std::atomic<bool> failed { false };
    std::mutex reporting;
    int finished = 0;

    const auto read = [&](PdfSource &source) {
        while (!stop.load() && !failed.load()) {
            const int index = next.fetch_add(1);
            if (index >= count)
                return;
            try {
                PdfPage &page = pages[std::size_t(index)];
                page = source.page(index).value_or(PdfPage {});
                scores[std::size_t(index)] = readableScore(page.lines);
            } catch (...) {
                // Not dropped: thrown again below, the first in page order,
                // once every reader has ended. The load then fails with the
                // error's own text or "Bu PDF açılamadı.", as reading the
                // pages one after the other would have.
                failures[std::size_t(index)] = std::current_exception();
                failed.store(true);
                return;
            }
            // One report at a time, so the counts reach the GUI in order.
            const std::lock_guard lock(reporting);
            progress(++finished, count, false);
        }
    };

    {
        std::vector<std::jthread> helpers;
        for (int k = 1; k < readers; ++k) {
            try {
                helpers.emplace_back([&] {
                    std::unique_ptr<PdfSource> own;
                    try {
                        own = engine.open(data, stop);
                    } catch (...) {
                        // Harmless: this thread only helps. The same bytes
                        // are open on the build's own thread, which with the
                        // other readers takes every page this one would have
                        // read; a page that does not read fails there with
                        // its own text, so nothing is lost or hidden.
                        return;
                    }
                    if (own && own->pageCount() == count)
                        read(*own);
                });
            } catch (const std::system_error &) {
                // No thread to be had: fewer readers take all the pages.
                break;
            }
        }
        read(first);
        // The helpers join here, before anything they use goes away.
    }
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
    throwIfStopped(stop);
    return { std::move(pages), std::move(scores) };
}

} // namespace

int PDFImportController::pageReaders(int pages)
{
    const int byPages = pages / pagesPerReader;
    return std::max(1, std::min({ maxPageReaders, QThread::idealThreadCount(), byPages }));
}

PDFImportController::PDFImportController(
    PDFImportEngine engine, std::function<Vault *()> currentVault, AttachFile attach, QObject *parent)
    : QObject(parent)
    , engine_(std::move(engine))
    , currentVault_(std::move(currentVault))
    , attach_(std::move(attach))
{ }

PDFImportController::~PDFImportController()
{
    if (stop_)
        stop_->store(true);
}

void PDFImportController::setPhase(PDFImportPhase phase)
{
    assignIfChanged(phase_, std::move(phase), this, &PDFImportController::phaseChanged);
}

void PDFImportController::reset()
{
    ++generation_;
    if (stop_)
        stop_->store(true);
    stop_.reset();
    bytes_.reset();
    setPhase(PDFImportPhase());
}

QString PDFImportController::fallbackTitle(const QString &fileName)
{
    if (fileName.size() >= 5 && fileName.right(4).toLower() == QLatin1String(".pdf"))
        return fileName.left(fileName.size() - 4);
    return fileName;
}

void PDFImportController::load(QString fileName, ReadFile read)
{
    if (phase_.kind != PDFImportPhase::Kind::idle)
        return;
    const int generation = ++generation_;
    setPhase(PDFImportPhase::reading(0, 0));
    stop_ = std::make_shared<std::atomic<bool>>(false);
    // Runs on by itself; every step checks the generation before it shows
    // anything.
    runLoad(generation, std::move(fileName), std::move(read), stop_);
}

QCoro::Task<void> PDFImportController::runLoad(
    int generation, QString fileName, ReadFile read, std::shared_ptr<std::atomic<bool>> stop)
{
    const std::weak_ptr<bool> alive = alive_;
    const QPointer<PDFImportController> self(this);
    const auto current = [&] { return !alive.expired() && generation_ == generation; };

    // Each failure is thrown again or turned into its message below.
    platform::Settled<QByteArray> loaded = co_await platform::settled([&] { return read(); });
    std::exception_ptr failure = loaded.error;
    if (!failure && stop->load())
        co_return;
    QByteArray data = loaded.value ? std::move(*loaded.value) : QByteArray();

    std::optional<PdfImportPreview> preview;
    if (!failure) {
        // Progress hops to the GUI thread; the newest report of this load wins.
        const Progress progress = [self, generation](int done, int total, bool recognizing) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, generation, done, total, recognizing] {
                    if (!self || self->generation_ != generation)
                        return;
                    const auto kind = self->phase_.kind;
                    if (kind != PDFImportPhase::Kind::reading && kind != PDFImportPhase::Kind::recognizing)
                        return;
                    self->setPhase(
                        recognizing ? PDFImportPhase::recognizing(done, total) : PDFImportPhase::reading(done, total));
                },
                Qt::QueuedConnection);
        };
        const PDFImportEngine engine = engine_;
        platform::Settled<PdfImportPreview> built = co_await platform::settled([&] {
            return platform::runJob(platform::jobPool(), [data, fileName, engine, stop, progress] {
                return buildPreview(data, fileName, engine, *stop, progress);
            });
        });
        failure = built.error;
        preview = std::move(built.value);
    }
    if (!current())
        co_return;
    if (preview) {
        bytes_ = std::move(data);
        setPhase(PDFImportPhase::ready(std::move(*preview)));
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const StoppedError &) {
        // A stop is never shown as an error.
    } catch (const PdfImportError &e) {
        setPhase(PDFImportPhase::failed(e.message()));
    } catch (...) {
        setPhase(PDFImportPhase::failed(unreadableText));
    }
}

PdfImportPreview PDFImportController::buildPreview(const QByteArray &data, const QString &fileName,
    const PDFImportEngine &engine, const std::atomic<bool> &stop, const Progress &progress)
{
    if (data.size() > kImportSizeLimit)
        throw PdfImportError(PdfImportError::Kind::tooLarge);
    const QByteArray readable = engine.repair ? engine.repair(data, stop) : data;
    throwIfStopped(stop);
    std::unique_ptr<PdfSource> source = engine.open(readable, stop);
    if (!source)
        throw PdfImportError(PdfImportError::Kind::unreadable);
    const int count = source->pageCount();
    if (count <= 0)
        throw PdfImportError(PdfImportError::Kind::unreadable);

    const int readers = std::min(engine.pageReaders > 0 ? engine.pageReaders : pageReaders(count), count);
    auto [pages, scores] = readPages(*source, count, readers, readable, engine, stop, progress);

    std::vector<int> candidates;
    for (int i = 0; i < count && int(candidates.size()) < maxRecognisedPages; ++i) {
        if (scores[std::size_t(i)] < readableScoreThreshold)
            candidates.push_back(i);
    }

    bool lowQuality = false;
    if (!candidates.empty()) {
        const int n = int(candidates.size());
        for (int k = 0; k < n; ++k) {
            throwIfStopped(stop);
            progress(k, n, true);
            const std::size_t index = std::size_t(candidates[std::size_t(k)]);
            PdfPage &page = pages[index];
            const QImage image = source->renderForRecognition(int(index));
            if (image.isNull())
                continue;
            const std::vector<PdfOcr::Observation> observations = engine.recognize(image, stop);
            throwIfStopped(stop);
            if (std::any_of(observations.begin(), observations.end(),
                    [](const PdfOcr::Observation &o) { return o.lowQuality; }))
                lowQuality = true;
            std::vector<PdfLine> recognised = PdfOcr::lines(observations, page.width, page.height);
            const int score = recognised.empty() ? 0 : readableScore(recognised);
            if (!recognised.empty() && score >= scores[index]) {
                page.lines = std::move(recognised);
                scores[index] = score;
            }
        }
        progress(n, n, true);
    }

    const int unreadable
        = int(std::count_if(scores.begin(), scores.end(), [](int score) { return score < readableScoreThreshold; }));

    const PdfMarkdown::Result built = PdfMarkdown::build(pages, fallbackTitle(fileName));
    if (built.markdown.isEmpty() && unreadable == count)
        throw PdfImportError(PdfImportError::Kind::noText);
    if (!fitsInOneNote(importEstimatePayload(built.title, built.markdown, PdfImportDestination(), QString())))
        throw PdfImportError(PdfImportError::Kind::tooLong);
    return PdfImportPreview { fileName, built.title, built.markdown, count, unreadable, lowQuality };
}

QCoro::Task<std::optional<QString>> PDFImportController::createNote(PdfImportDestination destination, bool keepOriginal)
{
    if (phase_.kind != PDFImportPhase::Kind::ready || !phase_.preview)
        co_return std::nullopt;
    const PdfImportPreview preview = *phase_.preview;
    Vault *vault = currentVault_ ? currentVault_() : nullptr;
    if (!vault)
        co_return std::nullopt;
    const int generation = generation_;

    const NotePayload estimate
        = importEstimatePayload(preview.title, preview.body, destination, keepOriginal ? preview.fileName : QString());
    if (!fitsInOneNote(estimate)) {
        bytes_.reset();
        setPhase(PDFImportPhase::failed(PdfImportError(PdfImportError::Kind::tooLong).message()));
        co_return std::nullopt;
    }
    // The sheet shows the creation under way and takes no second press
    // while the vault file is written.
    setPhase(PDFImportPhase::creating());
    const std::weak_ptr<bool> alive = alive_;
    QString id;
    bool created = false;
    try {
        auto creating = createImportedNote(*vault, preview.title, preview.body, destination);
        id = co_await creating;
        created = true;
    } catch (...) {
        // Shown below as "Not oluşturulamadı.": the vault took the note
        // out again.
    }
    if (alive.expired() || generation_ != generation)
        co_return std::nullopt;
    if (!created) {
        bytes_.reset();
        setPhase(PDFImportPhase::failed(QStringLiteral("Not oluşturulamadı.")));
        co_return std::nullopt;
    }
    if (!keepOriginal || !bytes_ || !attach_) {
        bytes_.reset();
        setPhase(PDFImportPhase());
        co_return id;
    }

    const QByteArray bytes = *bytes_;
    // A failure is turned into its message below.
    const platform::Settled<void> attached = co_await platform::settled(
        [&] { return attach_(id, bytes, preview.fileName, QStringLiteral("application/pdf")); });
    if (alive.expired() || generation_ != generation)
        co_return std::nullopt;
    bytes_.reset();
    if (attached.error) {
        setPhase(PDFImportPhase::attachmentFailed(id, attachFailureText(attached.error)));
        co_return std::nullopt;
    }
    setPhase(PDFImportPhase());
    co_return id;
}

namespace {

// A coroutine of its own rather than a lambda: its arguments live in its
// frame across the suspension.
QCoro::Task<void> attachKeptPDF(std::function<AttachmentCoordinatorFeature *()> coordinator, QString noteID,
    QByteArray bytes, QString name, QString mime)
{
    auto *real = coordinator ? dynamic_cast<AttachmentCoordinator *>(coordinator()) : nullptr;
    if (!real)
        throw AttachmentException(AttachmentError::unavailable);
    auto attaching = real->attachImportedFile(std::move(noteID),
        AttachmentCoordinator::Content::ofBytes(std::move(bytes)), std::move(name), std::move(mime), std::nullopt);
    co_await attaching;
}

} // namespace

FeatureFactories::Factory<ResettableJobFeature> pdfImportFactory()
{
    return [](const FeatureContext &context) -> std::unique_ptr<ResettableJobFeature> {
        const auto coordinator = context.coordinator;
        PDFImportController::AttachFile attach = [coordinator](
                                                     QString noteID, QByteArray bytes, QString name, QString mime) {
            return attachKeptPDF(coordinator, std::move(noteID), std::move(bytes), std::move(name), std::move(mime));
        };
        return std::make_unique<PDFImportController>(systemPDFImportEngine(), context.currentVault, std::move(attach));
    };
}

} // namespace pellum
