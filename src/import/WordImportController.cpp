/*
 * Runs one Word import as a sequence of phases on a QObject. start() leaves idle for reading and
 * launches runRead(), whose pool job loads and converts the bytes; the outcome becomes a ready or
 * a failed phase. createNote() takes that preview and the archive kept in zip_, saves the note and
 * then feeds its pictures one at a time through addImage(). runRead() and createNote() test alive_
 * and generation_ after they resume, so a result that arrives after reset() or destruction is
 * dropped.
 */
#include "import/WordImportController.h"

#include "attachments/AttachmentCoordinator.h"
#include "attachments/ImageImportController.h"
#include "attachments/NoteLimits.h"
#include "import/DocxMarkdown.h"
#include "import/DocxZip.h"
#include "platform/AssignIfChanged.h"
#include "platform/BackgroundJob.h"
#include "platform/Settled.h"
#include "platform/ThreadPools.h"
#include "vault/AttachmentError.h"
#include "vault/Vault.h"

#include <QCoro/QCoroTask>
#include <QTimeZone>

#include <algorithm>
#include <limits>

namespace pellum {

namespace {

const QString unreadableText = QStringLiteral("Bu Word dosyası açılamadı.");
const QString notCreatedText = QStringLiteral("Not oluşturulamadı.");

// The flag is polled between steps and is not handed to the conversion, so a conversion already
// running finishes before a stop takes effect.
void throwIfStopped(const std::atomic<bool> &stop)
{
    if (stop.load())
        throw WordImportController::StoppedError();
}

// Keeps the one distinction that has its own advice for the user: a locked document. The other
// archive and conversion errors collapse into unreadable.
WordImportError fromDocx(const DocxException &e)
{
    return WordImportError(
        e.error() == DocxError::locked ? WordImportError::Kind::locked : WordImportError::Kind::unreadable);
}

} // namespace

template <>
const WordImportError::Texts WordImportError::texts {
    {
        { Kind::tooLarge,
            { "word import: too large", QStringLiteral("Bu dosya çok büyük. En çok 100 MiB olabilir.") } },
        { Kind::locked,
            { "word import: locked",
                QStringLiteral(
                    "Bu dosya parolalı ya da eski .doc biçiminde. Parolasını kaldırıp .docx olarak kaydet.") } },
        { Kind::unreadable, { "word import: unreadable", unreadableText } },
        { Kind::empty, { "word import: empty", QStringLiteral("Bu belgede aktarılacak bir şey yok.") } },
        { Kind::tooLong, { "word import: too long", QStringLiteral("Bu belge tek nota sığmayacak kadar uzun.") } },
    },
    { "word import", unreadableText },
};

WordImportController::WordImportController(
    std::function<Vault *()> currentVault, AttachImportedImage attach, Clock now, QObject *parent)
    : QObject(parent)
    , currentVault_(std::move(currentVault))
    , attach_(std::move(attach))
    , now_(std::move(now))
{ }

// The pool job holds its own reference to the flag, so raising it here reaches a job that outlives
// the controller. The coroutines learn of the destruction through alive_, which expires with the
// members.
WordImportController::~WordImportController()
{
    if (stop_)
        stop_->store(true);
}

// The only place that writes phase_, so listeners of phaseChanged follow the whole import from
// here.
void WordImportController::setPhase(WordImportPhase phase)
{
    assignIfChanged(phase_, std::move(phase), this, &WordImportController::phaseChanged);
}

void WordImportController::reset()
{
    // Advancing the generation disowns a running read or creation. The phase is set last, so a
    // phaseChanged handler finds the archive and the flag already released.
    ++generation_;
    if (stop_)
        stop_->store(true);
    stop_.reset();
    zip_.reset();
    setPhase(WordImportPhase());
}

QString WordImportController::fallbackTitle(const QString &fileName)
{
    // Only when something would remain: ".docx" alone keeps its whole name.
    if (fileName.size() > 5 && fileName.right(5).toLower() == QLatin1String(".docx"))
        return fileName.left(fileName.size() - 5);
    return fileName;
}

QByteArray WordImportController::load(const QString &path)
{
    // The shared file reader reports its failures as PdfImportError. They are translated so that
    // runRead() can show the text of the matching kind; another exception type passes through and
    // ends there as an unreadable file.
    try {
        return readPickedFile(path);
    } catch (const PdfImportError &e) {
        throw WordImportError(
            e.kind() == PdfImportError::Kind::tooLarge ? WordImportError::Kind::tooLarge : WordImportError::Kind::unreadable);
    }
}

std::pair<WordImportPreview, std::shared_ptr<DocxZip>> WordImportController::readDocx(
    QByteArray bytes, const QString &fileName, const std::atomic<bool> &stop)
{
    // Checked on the bytes themselves, because a ReadFile callback may be any source and not just
    // load().
    if (bytes.size() > kImportSizeLimit)
        throw WordImportError(WordImportError::Kind::tooLarge);
    std::shared_ptr<DocxZip> zip;
    try {
        zip = DocxMarkdown::open(std::move(bytes));
    } catch (const DocxException &e) {
        throw fromDocx(e);
    }
    // A picked-then-abandoned document stops here rather than converting on.
    throwIfStopped(stop);
    DocxMarkdown::Result converted;
    try {
        converted = DocxMarkdown::convert(*zip, fallbackTitle(fileName));
    } catch (const DocxException &e) {
        throw fromDocx(e);
    }
    throwIfStopped(stop);
    // A document made of pictures alone is accepted; empty means neither text nor a usable
    // picture.
    if (converted.body.isEmpty() && converted.images.isEmpty())
        throw WordImportError(WordImportError::Kind::empty);
    // The destination is not known yet, so a default one stands in for the estimate. createNote()
    // repeats the test with the chosen one.
    if (!fitsInOneNote(importEstimatePayload(converted.title, converted.body, PdfImportDestination(), QString())))
        throw WordImportError(WordImportError::Kind::tooLong);
    // The converter's count is compared as 64 bits and capped before narrowing: 3000000000 skipped
    // pictures become 2147483647 and not a negative number.
    WordImportPreview preview { converted.title, converted.body, converted.images,
        int(std::min<std::int64_t>(converted.skipped, std::numeric_limits<int>::max())) };
    // The archive travels with the preview because the preview holds only entry names; readImage()
    // takes the picture bytes from it later.
    return { std::move(preview), std::move(zip) };
}

ProcessedImage WordImportController::readImage(const QString &path, DocxZip &zip)
{
    // The limit bounds how much one entry may yield. An entry without data is reported like a
    // picture that cannot be decoded.
    const std::optional<QByteArray> bytes = zip.data(path, kMaxImageInputBytes);
    if (!bytes)
        throw ImagePipelineException(ImagePipelineError::undecodable);
    return processImageBytes(*bytes);
}

void WordImportController::start(QString fileName, ReadFile read)
{
    if (phase_.kind != WordImportPhase::Kind::idle)
        return;
    const qint64 generation = ++generation_;
    setPhase(WordImportPhase::reading());
    // A new flag for each import: an earlier job keeps the one it was given, so starting again
    // cannot take back its stop.
    stop_ = std::make_shared<std::atomic<bool>>(false);
    // Runs on by itself; the generation decides whether its result is shown.
    runRead(generation, std::move(fileName), std::move(read), stop_);
}

QCoro::Task<void> WordImportController::runRead(
    qint64 generation, QString fileName, ReadFile read, std::shared_ptr<std::atomic<bool>> stop)
{
    // Taken before the suspension, since afterwards the controller may be gone and its members
    // unreadable.
    const std::weak_ptr<bool> alive = alive_;
    using Result = std::pair<WordImportPreview, std::shared_ptr<DocxZip>>;
    // A failure is turned into its message below.
    platform::Settled<Result> result = co_await platform::settled([&] {
        // The job captures values and no controller pointer, so it can run to its end after the
        // controller is destroyed.
        return platform::runJob(platform::jobPool(), [read, fileName, stop]() -> Result {
            // Without a callback the document is an empty byte array, which then goes through the
            // same checks as a real file.
            QByteArray bytes = read ? read() : QByteArray();
            throwIfStopped(*stop);
            return readDocx(std::move(bytes), fileName, *stop);
        });
    });
    // The order matters: generation_ is a member and may be read only once alive is known to hold.
    if (alive.expired() || generation_ != generation)
        co_return;
    if (result.value) {
        // Stored before the ready phase is announced, because createNote() refuses to run without
        // an archive.
        zip_ = std::move(result.value->second);
        setPhase(WordImportPhase::ready(std::move(result.value->first)));
        co_return;
    }
    try {
        std::rethrow_exception(result.error);
    } catch (const StoppedError &) {
        // A stop is never shown as an error.
    } catch (const WordImportError &e) {
        setPhase(WordImportPhase::failed(e.message()));
    } catch (...) {
        // Shown: any other failure of the read reads as an unreadable file.
        setPhase(WordImportPhase::failed(unreadableText));
    }
}

// Works only from the ready phase. It returns an id only when the note and its pictures all went
// in; a refused call returns nothing and leaves the phase as it was.
QCoro::Task<std::optional<QString>> WordImportController::createNote(PdfImportDestination destination)
{
    if (phase_.kind != WordImportPhase::Kind::ready || !phase_.preview || !zip_)
        co_return std::nullopt;
    Vault *vault = currentVault_ ? currentVault_() : nullptr;
    if (!vault)
        co_return std::nullopt;
    // Copied because the saving phase set below carries no preview, and because reset() may
    // release zip_ while this coroutine is suspended.
    const WordImportPreview preview = *phase_.preview;
    const std::shared_ptr<DocxZip> zip = zip_;
    // Creation joins the generation of the read instead of opening a new one, so a reset() from
    // here on ends it.
    const qint64 generation = generation_;

    if (!fitsInOneNote(importEstimatePayload(preview.title, preview.body, destination, QString()))) {
        zip_.reset();
        // The error object is built only for its message; nothing is thrown.
        setPhase(WordImportPhase::failed(WordImportError(WordImportError::Kind::tooLong).message()));
        co_return std::nullopt;
    }
    // The sheet shows the saving under way and takes no second press while
    // the vault file is written.
    const int total = int(preview.images.size());
    // Leaving the ready phase also makes a second call to createNote() return at its first test.
    setPhase(WordImportPhase::saving(0, total));
    const std::weak_ptr<bool> alive = alive_;
    QString id;
    bool created = false;
    try {
        auto creating = createImportedNote(*vault, preview.title, preview.body, destination);
        id = co_await creating;
        created = true;
    } catch (const std::exception &) {
        // The vault took the note out again; the user sees below that
        // nothing was made.
    }
    if (alive.expired() || generation_ != generation)
        co_return std::nullopt;
    if (!created) {
        zip_.reset();
        setPhase(WordImportPhase::failed(notCreatedText));
        co_return std::nullopt;
    }
    if (total == 0) {
        zip_.reset();
        setPhase(WordImportPhase());
        co_return id;
    }

    int failed = 0;
    for (int i = 0; i < total; ++i) {
        auto adding = addImage(preview.images.at(i), id, zip);
        const bool added = co_await adding;
        // Checked after each picture, so a reset stops the loop before the next one is begun.
        // Pictures already attached stay in the note.
        if (alive.expired() || generation_ != generation)
            co_return std::nullopt;
        if (!added)
            ++failed;
        // Counts pictures tried, not pictures added. With three pictures of which the second
        // fails, the phases run 1/3, 2/3, 3/3 and then imagesFailed with a count of 1.
        setPhase(WordImportPhase::saving(i + 1, total));
    }
    zip_.reset();
    if (failed == 0) {
        setPhase(WordImportPhase());
        co_return id;
    }
    // The note exists here although no id is returned; its id travels in the phase, so the sheet
    // can still offer it.
    setPhase(WordImportPhase::imagesFailed(id, failed));
    co_return std::nullopt;
}

QCoro::Task<bool> WordImportController::addImage(QString path, QString noteID, std::shared_ptr<DocxZip> zip)
{
    // Looked up for each picture, since the vault can change or close between two suspensions.
    Vault *vault = currentVault_ ? currentVault_() : nullptr;
    if (!vault || !attach_)
        co_return false;
    // Read afresh so that the limit is judged on the note's present payload and not on the text it
    // was created with.
    const std::optional<Note> note = vault->note(noteID);
    if (!note || !noteCanTakeImage(note->payload, std::nullopt))
        co_return false;
    std::optional<ProcessedImage> image;
    try {
        // Unpacking and processing run on the pool. The job shares ownership of the archive, so a
        // reset() in the meantime cannot free it.
        auto reading = platform::runJob(platform::jobPool(), [path, zip] { return readImage(path, *zip); });
        ProcessedImage processed = co_await reading;
        image.emplace(std::move(processed));
    } catch (const std::exception &) {
        // Counted as one picture not added; the sheet names the count.
        co_return false;
    }
    const std::weak_ptr<bool> alive = alive_;
    const QDateTime now = now_ ? now_() : QDateTime::currentDateTime();
    const QString name = imageFileName(now, QTimeZone::systemTimeZone());
    try {
        auto attaching = attach_(noteID, std::move(*image), name);
        co_await attaching;
    } catch (const std::exception &) {
        // Counted as one picture not added; the sheet names the count.
        co_return false;
    }
    co_return !alive.expired();
}

namespace {

// A coroutine of its own rather than a lambda: its arguments live in its
// frame across the suspension.
QCoro::Task<void> attachProcessedImage(
    std::function<AttachmentCoordinatorFeature *()> coordinator, QString noteID, ProcessedImage image, QString name)
{
    // A null pointer stays null through dynamic_cast, so a missing coordinator and one of another
    // type both end as unavailable.
    auto *real = coordinator ? dynamic_cast<AttachmentCoordinator *>(coordinator()) : nullptr;
    if (!real)
        throw AttachmentException(AttachmentError::unavailable);
    const AttachmentCoordinator::ImageDetails details { image.info.width, image.info.height, image.info.thumb };
    auto attaching = real->attachImportedFile(std::move(noteID),
        AttachmentCoordinator::Content::ofBytes(std::move(image.jpeg)), std::move(name), QStringLiteral("image/jpeg"),
        details);
    co_await attaching;
}

} // namespace

AttachImportedImage coordinatorImageAttacher(std::function<AttachmentCoordinatorFeature *()> coordinator)
{
    // Holds the getter and not the coordinator, so the coordinator is looked up anew for each
    // picture.
    return [coordinator](QString noteID, ProcessedImage image, QString name) {
        return attachProcessedImage(coordinator, std::move(noteID), std::move(image), std::move(name));
    };
}

FeatureFactories::Factory<ResettableJobFeature> wordImportFactory()
{
    return [](const FeatureContext &context) -> std::unique_ptr<ResettableJobFeature> {
        return std::make_unique<WordImportController>(context.currentVault,
            coordinatorImageAttacher(context.coordinator), [] { return QDateTime::currentDateTime(); });
    };
}

} // namespace pellum
