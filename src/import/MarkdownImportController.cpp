/*
 * Carries a Markdown folder import from the picked folder to its closing summary. Starting runs
 * the scan and the preview on the job pool and ends in the ready phase with the scan kept;
 * importing then plans afresh against the vault's present notes and creates them, those without
 * images in batches and those with images one by one. Progress, errors and the summary all go out
 * through the phase. The coroutines outlive calls to reset and even the controller, so they
 * compare a generation number and a weak alive token after waiting before they go on.
 */
#include "import/MarkdownImportController.h"

#include "attachments/ImageImportController.h"
#include "attachments/ImagePipeline.h"
#include "attachments/NoteLimits.h"
#include "import/ImportedNote.h"
#include "platform/AssignIfChanged.h"
#include "platform/BackgroundJob.h"
#include "platform/ConfinedFolder.h"
#include "platform/ThreadPools.h"
#include "vault/AttachmentError.h"
#include "vault/BackgroundSave.h"
#include "vault/Date.h"
#include "vault/Vault.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QSet>
#include <QTimeZone>

#include <chrono>

namespace pellum {

namespace {

const QString unreadableFolderText = QStringLiteral("Bu klasör okunamadı.");

// Gives the GUI thread's other work (painting, the stop button) a turn.
QCoro::Task<void> yieldToEventLoop()
{
    // Even a zero wait resumes through the event loop, so a reset or the controller's end can
    // happen here. Callers test for that right afterwards.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

qint64 jpegCount(const NotePayload &payload)
{
    qint64 n = 0;
    for (const AttachmentMeta &meta : payload.attachments) {
        if (isJPEGImage(meta.mime))
            ++n;
    }
    return n;
}

QString notebookOf(const MarkdownImportItem &item, const QString &rootNotebook)
{
    // Only files at the root go to the chosen notebook. Folders "a" and "b" give "a / b" whatever
    // was chosen; the choice is not put in front.
    return item.directories.isEmpty() ? rootNotebook : item.directories.join(kNotebookPathSeparator);
}

// An image file beneath the picked folder, read through the held folder
// descriptor and run through the image pipeline. Throws on any failure.
ProcessedImage readFolderImage(const platform::ConfinedFolder &root, const QString &path)
{
    const platform::RegularFileRead read = root.read(path.toUtf8(), kMaxImageInputBytes);
    if (read.status == platform::RegularFileRead::Status::tooLarge)
        throw ImagePipelineException(ImagePipelineError::tooLarge);
    if (read.status != platform::RegularFileRead::Status::ok)
        throw ImagePipelineException(ImagePipelineError::undecodable);
    return processImageBytes(read.bytes);
}

} // namespace

// An empty scanner means scanMarkdownFolder. The other callables may be empty too: without a clock
// addImages takes the current time, without an attacher it counts each image as failed, and
// without currentVault there is no vault to import into.
MarkdownImportController::MarkdownImportController(
    std::function<Vault *()> currentVault, AttachImportedImage attach, Clock now, Scanner scanner, QObject *parent)
    : QObject(parent)
    , currentVault_(std::move(currentVault))
    , attach_(std::move(attach))
    , now_(std::move(now))
    , scanner_(scanner ? std::move(scanner) : Scanner(scanMarkdownFolder))
{ }

// The job on the pool has its own share of the flag, so it can still read it after the controller
// is gone and end early.
MarkdownImportController::~MarkdownImportController()
{
    if (stop_)
        stop_->store(true);
}

void MarkdownImportController::setPhase(MarkdownImportPhase phase)
{
    assignIfChanged(phase_, std::move(phase), this, &MarkdownImportController::phaseChanged);
}

void MarkdownImportController::reset()
{
    // The new generation makes a waiting coroutine give up at its next check, and the flag ends a
    // scan still running on the pool. Notes already created stay in the vault.
    ++generation_;
    if (stop_)
        stop_->store(true);
    stop_.reset();
    scan_.reset();
    stopRequested_ = false;
    // Cleared here because an abandoned importNotes returns without touching it; otherwise the
    // next import would be refused.
    planning_ = false;
    setPhase(MarkdownImportPhase());
}

QString MarkdownImportController::importKey(const QString &title, const QString &body, qint64 imageCount)
{
    // The NUL characters keep title and body apart, so "ab" with "c" differs from "a" with "bc".
    // Images count only when the body is empty: two notes titled "Trip" without text differ if one
    // has 2 images and the other 3, but with the same text they are duplicates whatever their
    // images.
    return title + QChar(u'\0') + body + QChar(u'\0') + QString::number(body.isEmpty() ? imageCount : 0);
}

namespace {

// What planning reads of a live note of the vault: its texts (shared, not
// copied) and its number of JPEG images. Taken on the GUI thread, read on
// the pool.
struct PlannedAgainst {
    QString title;
    QString body;
    qint64 jpegs = 0;
};

std::vector<PlannedAgainst> liveNotesOf(const Vault *vault)
{
    std::vector<PlannedAgainst> out;
    // Without a vault the preview compares against no notes, so items are then duplicates only of
    // each other.
    if (!vault)
        return out;
    out.reserve(vault->notes().size());
    // Deleted notes are left out, so a note deleted earlier can be imported again.
    for (const Note &note : vault->notes())
        if (!note.deleted)
            out.push_back(PlannedAgainst { note.payload.title, note.payload.body, jpegCount(note.payload) });
    return out;
}

// The indices of the items to create, in scan order: neither among the
// notes nor repeating an earlier item.
std::vector<std::size_t> freshItems(const std::vector<PlannedAgainst> &notes, const std::vector<MarkdownImportItem> &items)
{
    QSet<QString> keys;
    keys.reserve(qsizetype(notes.size() + items.size()));
    for (const PlannedAgainst &note : notes)
        keys.insert(MarkdownImportController::importKey(note.title, note.body, note.jpegs));
    std::vector<std::size_t> fresh;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MarkdownImportItem &item = items[i];
        // The set grows only when the key is new. Of two files with the same key, the first in
        // scan order is therefore kept and the later one is a duplicate.
        const qsizetype before = keys.size();
        keys.insert(MarkdownImportController::importKey(item.title, item.body, item.images.size()));
        if (keys.size() != before)
            fresh.push_back(i);
    }
    return fresh;
}

MarkdownImportPreview previewOf(const MarkdownFolderScan &scan, const std::vector<PlannedAgainst> &notes)
{
    // Images, attachments, notebooks and sample titles are counted over the fresh items only. With
    // 10 items of which 7 are fresh, the preview shows 7 new notes and 3 duplicates, and nothing
    // else about those 3.
    const std::vector<std::size_t> fresh = freshItems(notes, scan.items);
    MarkdownImportPreview preview;
    preview.folderName = scan.folderName;
    preview.newNotes = int(fresh.size());
    preview.duplicates = int(scan.items.size() - fresh.size());
    for (const std::size_t i : fresh) {
        const MarkdownImportItem &item = scan.items[i];
        preview.images += item.images.size();
        preview.skippedAttachments += item.skippedAttachments;
        // Items at the root add no name here, since their notebook is chosen only when the import
        // starts.
        if (!item.directories.isEmpty()) {
            const QString notebook = item.directories.join(kNotebookPathSeparator);
            if (!preview.notebooks.contains(notebook))
                preview.notebooks.append(notebook);
        }
        if (preview.sampleTitles.size() < MarkdownImportController::kSampleTitles)
            preview.sampleTitles.append(item.title);
    }
    preview.unreadable = scan.unreadable;
    preview.tooLong = scan.tooLong;
    preview.emptyFiles = scan.emptyFiles;
    return preview;
}

// The items an import creates, in scan order, and the files it lists as
// too long: those at the root that no longer fit in one note with the root
// notebook.
struct ImportPlan {
    std::vector<std::size_t> fresh;
    int duplicates = 0;
    QStringList tooLong;
};

ImportPlan planImport(const std::vector<PlannedAgainst> &notes, const MarkdownFolderScan &scan,
    const QString &rootNotebook, Date now)
{
    // Worked out again instead of taken from the preview, because the vault's notes may have
    // changed while the preview was on show.
    const std::vector<std::size_t> planned = freshItems(notes, scan.items);
    ImportPlan out;
    // Taken before the size test below, so a file refused as too long is not counted as a
    // duplicate.
    out.duplicates = int(scan.items.size() - planned.size());
    out.fresh.reserve(planned.size());
    for (const std::size_t i : planned) {
        const MarkdownImportItem &item = scan.items[i];
        // Other items need no second test: the scan measured them with the notebook they will get,
        // and an empty root notebook leaves the payload as the scan measured it.
        if (item.directories.isEmpty() && !rootNotebook.isEmpty()) {
            NotePayload payload;
            payload.title = item.title;
            payload.body = item.body;
            payload.notebook = rootNotebook;
            payload.createdAt = now;
            payload.modifiedAt = now;
            if (!fitsInOneNote(payload)) {
                out.tooLong.append(item.relativePath);
                continue;
            }
        }
        out.fresh.push_back(i);
    }
    return out;
}

} // namespace

void MarkdownImportController::start(QString folder)
{
    // Only an idle controller starts. After a finished or failed run, reset has to come first.
    if (phase_.kind != MarkdownImportPhase::Kind::idle)
        return;
    const qint64 generation = ++generation_;
    setPhase(MarkdownImportPhase::reading());
    // Each run gets its own flag. Were it shared, clearing it for a new scan could revive an old
    // one that has not yet seen its stop.
    stop_ = std::make_shared<std::atomic<bool>>(false);
    // Runs on by itself; the generation decides whether its result is shown.
    runScan(generation, std::move(folder), stop_);
}

QCoro::Task<void> MarkdownImportController::runScan(
    qint64 generation, QString folder, std::shared_ptr<std::atomic<bool>> stop)
{
    const std::weak_ptr<bool> alive = alive_;
    std::shared_ptr<const MarkdownFolderScan> held;
    std::optional<MarkdownImportPreview> preview;
    std::exception_ptr failure;
    try {
        // The job works on copies and its own share of the flag and never touches the controller,
        // which may be destroyed while the job runs.
        const Scanner scanner = scanner_;
        auto scanning = platform::runJob(
            platform::jobPool(), [scanner, folder, stop] { return scanner(folder, *stop); });
        MarkdownFolderScan done = co_await scanning;
        // Tested before currentVault_ is used below. The order matters: generation_ may be read
        // only while the controller is alive.
        if (alive.expired() || generation_ != generation)
            co_return;
        // Shared and constant, because the preview job, scan_ and later the planning job read the
        // same scan from different threads.
        held = std::make_shared<const MarkdownFolderScan>(std::move(done));
        // Planned on the pool against the notes as they are now.
        std::vector<PlannedAgainst> notes = liveNotesOf(currentVault_ ? currentVault_() : nullptr);
        auto previewing = platform::runJob(platform::jobPool(),
            [held, notes = std::move(notes)] { return previewOf(*held, notes); });
        MarkdownImportPreview made = co_await previewing;
        preview.emplace(std::move(made));
    } catch (...) {
        // Handed on: a failed scan or preview is turned into its message
        // below.
        failure = std::current_exception();
    }
    // Reached after success and failure alike, which is why the exception is stored first: the
    // error of an abandoned run must not become the phase of a newer one.
    if (alive.expired() || generation_ != generation)
        co_return;
    if (preview) {
        // Set before the phase changes, so that whoever reacts to ready by calling importNotes
        // finds the scan in place.
        scan_ = held;
        setPhase(MarkdownImportPhase::ready(std::move(*preview)));
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const MarkdownScanStopped &) {
        // A stop is never shown as an error.
    } catch (const MarkdownImportError &e) {
        setPhase(MarkdownImportPhase::failed(e.message()));
    } catch (...) {
        // Shown: any other failure of the scan reads as an unreadable folder.
        setPhase(MarkdownImportPhase::failed(unreadableFolderText));
    }
}

QCoro::Task<void> MarkdownImportController::importNotes(QString rootNotebook)
{
    // The phase stays ready while the plan is being made, so it alone would let a second call
    // through; planning_ closes that gap.
    if (phase_.kind != MarkdownImportPhase::Kind::ready || !scan_ || planning_)
        co_return;
    Vault *vault = currentVault_ ? currentVault_() : nullptr;
    if (!vault)
        co_return;
    stopRequested_ = false;
    // Not advanced here: the import belongs to the run that made the scan, and a reset in between
    // ends it.
    const qint64 generation = generation_;
    const std::weak_ptr<bool> alive = alive_;
    // An own share of the scan. reset drops scan_, yet the item references used below point into
    // this object and must outlive the waits.
    const std::shared_ptr<const MarkdownFolderScan> scan = scan_;
    // alive comes first, because generation_ belongs to a controller that may be gone.
    const auto abandoned = [&] { return alive.expired() || generation_ != generation; };

    // Planned on the pool; a second start meanwhile is ignored.
    planning_ = true;
    std::optional<ImportPlan> made;
    try {
        std::vector<PlannedAgainst> notes = liveNotesOf(vault);
        auto planning = platform::runJob(platform::jobPool(),
            [notes = std::move(notes), scan, rootNotebook, now = Date::now()] {
                return planImport(notes, *scan, rootNotebook, now);
            });
        ImportPlan plan = co_await planning;
        made.emplace(std::move(plan));
    } catch (const std::exception &) {
        // Planning allocates only: a failure is reported below as a failed
        // save, which leaves the vault as it was.
    }
    // An abandoned run leaves planning_ alone: reset has already cleared it, and by now it may
    // belong to a newer import.
    if (abandoned())
        co_return;
    planning_ = false;
    MarkdownImportSummary summary;
    // Files the scan refused are listed first, each with its stored reason; those that only the
    // plan found too long follow further down.
    for (const QStringList *refused : { &scan->unreadable, &scan->tooLong })
        for (const QString &path : *refused)
            summary.problemFiles.push_back(
                { path, notTakenText(scan->troubles.value(path, MarkdownFileTrouble::unreadable)) });
    if (!made) {
        summary.saveFailed = true;
        scan_.reset();
        setPhase(MarkdownImportPhase::finished(std::move(summary)));
        co_return;
    }
    summary.duplicates = made->duplicates;
    for (const QString &path : made->tooLong)
        summary.problemFiles.push_back({ path, notTakenText(MarkdownFileTrouble::tooLong) });
    const std::vector<std::size_t> &fresh = made->fresh;
    const int total = int(fresh.size());
    // The total counts only notes to be created; duplicates and files too long are already out of
    // it.
    setPhase(MarkdownImportPhase::importing(0, total));

    std::vector<std::size_t> batch;
    // Stores the waiting notes (commitBatch). A plain lambda, not a
    // coroutine: the member coroutine's frame holds what it needs.
    const auto commit = [&]() { return commitBatch(batch, *scan, rootNotebook, summary, total); };

    for (const std::size_t i : fresh) {
        // Looked at between items only, so a note with images that has been begun still gets the
        // rest of them. Notes waiting in the batch at that moment are still written after the
        // loop.
        if (stopRequested_) {
            summary.stopped = true;
            break;
        }
        const MarkdownImportItem &item = scan->items[i];
        if (item.images.isEmpty()) {
            // Notes without images are gathered, so that one write of the vault file stores up to
            // kBatchSize of them.
            batch.push_back(i);
            if (int(batch.size()) < kBatchSize)
                continue;
            auto committing = commit();
            const bool committed = co_await committing;
            if (abandoned())
                co_return;
            if (!committed) {
                summary.saveFailed = true;
                break;
            }
            co_await yieldToEventLoop();
            if (abandoned())
                co_return;
            continue;
        }
        // The waiting notes go in first, which keeps the notes in scan order.
        if (!batch.empty()) {
            auto committing = commit();
            const bool committed = co_await committing;
            if (abandoned())
                co_return;
            if (!committed) {
                summary.saveFailed = true;
                break;
            }
            // One vault write per turn of the event loop: the note below
            // writes the file again.
            co_await yieldToEventLoop();
            if (abandoned())
                co_return;
        }
        // Asked for again for each note, since the vault may have been locked or replaced during
        // the waits before.
        Vault *current = currentVault_ ? currentVault_() : nullptr;
        QString id;
        bool created = false;
        // Becomes null if the vault is destroyed during the write, so the clean-up below cannot
        // reach a dead object.
        const QPointer<Vault> target(current);
        try {
            if (!current)
                throw AttachmentException(AttachmentError::locked);
            // The lambda works on locals by reference; they live in this coroutine's frame, which
            // stays suspended until the write is over. id is set as soon as the note is in the
            // vault, before the file is known to hold it.
            auto writing = changeInBackground(
                *current, [&] { id = target->createNote(item.title, item.body, notebookOf(item, rootNotebook)).id; });
            co_await writing;
            created = true;
        } catch (const std::exception &) {
            // Reported in the summary: a note its file never held is taken
            // out again.
        }
        if (abandoned())
            co_return;
        if (!created) {
            // An id without a finished write means that the vault has the note and its file does
            // not. An empty id means no note was made, so there is nothing to take out.
            if (target && !id.isEmpty())
                target->discardUnwrittenNotes({ id });
            summary.saveFailed = true;
            break;
        }
        auto adding = addImages(item, id, scan->root, generation);
        const std::optional<ImageCounts> counts = co_await adding;
        // No counts means that the run was abandoned while images were being added, and no summary
        // is wanted any more.
        if (!counts || abandoned())
            co_return;
        summary.imagesAdded += counts->added;
        summary.imagesFailed += counts->failed;
        summary.skippedAttachments += item.skippedAttachments;
        if (auto problem = noteProblem(item, counts->failed))
            summary.problemFiles.push_back(std::move(*problem));
        ++summary.created;
        setPhase(MarkdownImportPhase::importing(summary.created, total));
        co_await yieldToEventLoop();
        if (abandoned())
            co_return;
    }
    // Writes the last, partly filled batch, also after a stop. A failed commit leaves its notes in
    // the batch, so without the saveFailed test they would be tried a second time here.
    if (!summary.saveFailed && !batch.empty()) {
        auto committing = commit();
        const bool committed = co_await committing;
        if (abandoned())
            co_return;
        if (!committed)
            summary.saveFailed = true;
    }

    scan_.reset();
    setPhase(MarkdownImportPhase::finished(std::move(summary)));
}

// Takes its arguments by value, so they last through the waits. Returns none when the run was
// abandoned; otherwise added and failed together make up the number of the item's images.
QCoro::Task<std::optional<MarkdownImportController::ImageCounts>> MarkdownImportController::addImages(
    MarkdownImportItem item, QString noteID, std::shared_ptr<platform::ConfinedFolder> root, qint64 generation)
{
    const std::weak_ptr<bool> alive = alive_;
    ImageCounts counts;
    for (const QString &path : item.images) {
        bool added = false;
        Vault *vault = currentVault_ ? currentVault_() : nullptr;
        // Fetched anew for every image, so the test for room sees the note as it is now and not as
        // it was before earlier images. A vault or note that has gone makes the image count as
        // failed, and the loop goes on.
        const std::optional<Note> note = vault ? vault->note(noteID) : std::nullopt;
        if (note && root && attach_ && noteCanTakeImage(note->payload, std::nullopt)) {
            std::optional<ProcessedImage> image;
            try {
                // The job holds its own share of the root, so the folder stays open for it even if
                // the scan is dropped meanwhile.
                auto processing = platform::runJob(
                    platform::jobPool(), [root, path] { return readFolderImage(*root, path); });
                ProcessedImage processed = co_await processing;
                image.emplace(std::move(processed));
            } catch (const std::exception &) {
                // Counted as one image not added; the summary names the file.
            }
            if (alive.expired())
                co_return std::nullopt;
            // After a reset the processed image is thrown away instead of attached; the generation
            // test at the end of the loop then leaves.
            if (image && generation_ == generation) {
                const QDateTime now = now_ ? now_() : QDateTime::currentDateTime();
                try {
                    auto attaching
                        = attach_(noteID, std::move(*image), imageFileName(now, QTimeZone::systemTimeZone()));
                    co_await attaching;
                    added = true;
                } catch (const std::exception &) {
                    // Counted as one image not added; the summary names the file.
                }
                if (alive.expired())
                    co_return std::nullopt;
            }
        }
        if (added)
            ++counts.added;
        else
            ++counts.failed;
        if (generation_ != generation)
            co_return std::nullopt;
    }
    co_return counts;
}

QString notTakenText(MarkdownFileTrouble trouble)
{
    switch (trouble) {
    case MarkdownFileTrouble::nameNotUtf8:
        return QStringLiteral("adı UTF-8 değil, alınmadı");
    // Leaves the switch for the text at the end, which so also answers for a value outside the
    // list.
    case MarkdownFileTrouble::unreadable:
        break;
    case MarkdownFileTrouble::notUtf8:
        return QStringLiteral("metni UTF-8 değil, alınmadı");
    case MarkdownFileTrouble::tooLarge:
        return QStringLiteral("4 MB'tan büyük, alınmadı");
    case MarkdownFileTrouble::tooLong:
        return QStringLiteral("bir not için çok uzun, alınmadı");
    }
    return QStringLiteral("okunamadı, alınmadı");
}

std::optional<MarkdownProblemFile> noteProblem(const MarkdownImportItem &item, qint64 failedImages)
{
    QStringList parts;
    if (item.missingImages > 0)
        parts << QString::number(item.missingImages) + QStringLiteral(" resim klasörde bulunamadı");
    if (failedImages > 0)
        parts << QString::number(failedImages) + QStringLiteral(" resim eklenemedi");
    // With 5 skipped attachments of which 2 are missing images, and 1 failed image, the text names
    // 2 not found, 1 not added and 3 other attachments. An item with none of these gives no entry.
    if (const qint64 other = item.skippedAttachments - item.missingImages; other > 0)
        parts << QString::number(other) + QStringLiteral(" ek alınmadı");
    if (parts.isEmpty())
        return std::nullopt;
    return MarkdownProblemFile { item.relativePath, QStringLiteral("not eklendi; ") + parts.join(QStringLiteral(", ")) };
}

FeatureFactories::Factory<ResettableJobFeature> markdownImportFactory()
{
    // No scanner is passed, so controllers made here scan with scanMarkdownFolder.
    return [](const FeatureContext &context) -> std::unique_ptr<ResettableJobFeature> {
        return std::make_unique<MarkdownImportController>(context.currentVault,
            coordinatorImageAttacher(context.coordinator), [] { return QDateTime::currentDateTime(); });
    };
}

// Takes references although it is a coroutine: importNotes waits for it at once and keeps the
// referents in its own frame. The batch is emptied only on success. False means nothing of it was
// stored.
QCoro::Task<bool> MarkdownImportController::commitBatch(std::vector<std::size_t> &batch,
    const MarkdownFolderScan &scan, const QString &rootNotebook, MarkdownImportSummary &summary, int total)
{
    Vault *current = currentVault_ ? currentVault_() : nullptr;
    if (!current)
        co_return false;
    std::vector<Vault::NoteDraft> drafts;
    drafts.reserve(batch.size());
    for (const std::size_t i : batch) {
        const MarkdownImportItem &item = scan.items[i];
        drafts.push_back(Vault::NoteDraft { item.title, item.body, notebookOf(item, rootNotebook) });
    }
    const QPointer<Vault> target(current);
    std::vector<QString> made;
    bool written = false;
    try {
        auto writing = changeInBackground(*current, [&] {
            // Relies on addImportedNotes appending at the end: with 100 notes before and 25
            // drafts, the new ids are those at 100 to 124. They are collected before the write is
            // known to have succeeded, so a failure can still name the notes to take out.
            const std::size_t before = target->notes().size();
            target->addImportedNotes(drafts);
            for (std::size_t n = before; n < target->notes().size(); ++n)
                made.push_back(target->notes()[n].id);
        });
        co_await writing;
        written = true;
    } catch (const std::exception &) {
        // Reported in the summary: the import ends here.
    }
    if (!written) {
        // The file never held them: out of the vault again.
        if (target)
            target->discardUnwrittenNotes(made);
        co_return false;
    }
    summary.created += int(batch.size());
    for (const std::size_t i : batch) {
        const MarkdownImportItem &item = scan.items[i];
        summary.skippedAttachments += item.skippedAttachments;
        // Batched notes have no image files to add, hence 0 failed images; links that led nowhere
        // and other skipped attachments are still reported.
        if (auto problem = noteProblem(item, 0))
            summary.problemFiles.push_back(std::move(*problem));
    }
    batch.clear();
    setPhase(MarkdownImportPhase::importing(summary.created, total));
    co_return true;
}

} // namespace pellum
