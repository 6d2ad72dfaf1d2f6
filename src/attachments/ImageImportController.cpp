/*
 * Imports images into notes one after another. importImage() queues a job and starts a single
 * coroutine if none is running; that one takes each job, has its source read and the picture
 * processed on a thread pool, and passes the JPEG to the attachment coordinator. The queue, the
 * counts per note and the epoch are touched only outside the pool's work, so they need no lock.
 * abandonAll() raises the epoch, which makes a job from before it drop its result, and the shared
 * alive flag tells the coroutine that the controller is gone.
 */
#include "attachments/ImageImportController.h"

#include "attachments/AttachmentCoordinator.h"
#include "attachments/NoteLimits.h"
#include "platform/AssignIfChanged.h"
#include "platform/FileCalls.h"
#include "platform/ThreadPools.h"
#include "vault/AttachmentError.h"
#include "vault/Vault.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pellum {
namespace {

// What the pool's work hands back. An empty image stands for any failure, whatever its cause.
struct WorkOutcome {
    std::optional<ProcessedImage> image;
};

} // namespace

// Names an image by its local time, with two digits for each part after the year: 9:05 on the 7th
// of March ends in "03-07 09.05.jpg". The name stops at minutes, so two imports within the same
// minute get the same one.
QString imageFileName(const QDateTime &date, const QTimeZone &zone)
{
    const QDateTime local = date.toTimeZone(zone);
    const QDate d = local.date();
    const QTime t = local.time();
    return QStringLiteral("Görsel %1-%2-%3 %4.%5.jpg")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

// Reads a whole file within the input limit, or returns nullopt if it can't be opened, isn't a
// regular file, is too large or fails while being read. An empty file gives an empty array, not
// nullopt.
std::optional<QByteArray> readDroppedImageFile(const QString &source)
{
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer. The type and size
    // are then checked on the descriptor, so they belong to the very file that is read.
    const platform::FileDescriptor in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!in.valid())
        return std::nullopt;
    struct stat st { };
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxImageInputBytes)
        return std::nullopt;
    // At most one byte more than the pipeline takes: a file that grows
    // while it is read is told, never read on without end.
    constexpr qint64 kLimit = kMaxImageInputBytes + 1;
    // One byte more than the reported size lets a single pass prove the end: 1000 bytes read into
    // a buffer of 1001 leave room, and the loop stops. It also makes the buffer at least one byte
    // long, so the doubling below makes progress even from a reported size of 0.
    QByteArray bytes(static_cast<qsizetype>(std::min<qint64>(kLimit, qint64(st.st_size) + 1)), Qt::Uninitialized);
    qint64 read = 0;
    for (;;) {
        if (read == bytes.size()) {
            if (read >= kLimit)
                break;
            bytes.resize(static_cast<qsizetype>(std::min<qint64>(kLimit, read * 2)));
        }
        const platform::FullRead part = platform::readFully(in.get(), bytes.data() + read, bytes.size() - read);
        if (part.failure)
            return std::nullopt;
        read += part.count;
        if (part.count == 0 || read < bytes.size())
            break;
    }
    // The extra byte was filled, so the file has outgrown the limit since its size was checked.
    if (read > kMaxImageInputBytes)
        return std::nullopt;
    bytes.truncate(static_cast<qsizetype>(read));
    return bytes;
}

// The one runner of the queue. Holds the controller through its alive flag:
// after every await it stops when the controller is gone.
struct ImageImportRunner {
    static QCoro::Task<void> drain(ImageImportController *self, std::shared_ptr<bool> alive)
    {
        while (*alive && !self->queue_.empty()) {
            ImageImportController::Job job = std::move(self->queue_.front());
            self->queue_.pop_front();
            // Copied before the job is moved into importOne(), as both are needed after the await.
            const QString noteID = job.noteID;
            const qint64 epoch = job.epoch;
            co_await importOne(self, alive, std::move(job));
            if (!*alive)
                co_return;
            // abandonAll() has already emptied the counts of older epochs. Finishing such a job
            // would take 1 from a newer import of the same note and report it done too early.
            if (self->epoch_ == epoch)
                self->finish(noteID);
        }
        // No await lies between finding the queue empty and this line, so no import can be queued
        // in between and left without a runner.
        if (*alive)
            self->running_ = false;
    }

    static QCoro::Task<void> importOne(ImageImportController *self, std::shared_ptr<bool> alive, ImageImportController::Job job)
    {
        if (self->epoch_ != job.epoch)
            co_return;
        // The vault and the note are looked up when the job's turn comes, since either may have
        // gone while it waited.
        Vault *vault = self->hooks_.currentVault ? self->hooks_.currentVault() : nullptr;
        const std::optional<Note> note = vault ? vault->note(job.noteID) : std::nullopt;
        if (!note) {
            self->notice(kImageAddFailedText);
            co_return;
        }
        // Tested before the costly processing. The coordinator can still report the limit when
        // attaching, which is handled further down.
        if (!noteCanTakeImage(note->payload, std::nullopt)) {
            self->notice(kImageLimitText);
            co_return;
        }

        ImageImportController::Source source = std::move(job.source);
        // The source runs on the pool as well, so reading a file doesn't hold up the GUI thread.
        // The work captures only the source and never the controller, which may be destroyed
        // meanwhile.
        QFuture<WorkOutcome> work = QtConcurrent::run(platform::jobPool(), [source = std::move(source)]() {
            WorkOutcome outcome;
            ImageInput input;
            try {
                input = source();
                if (input.kind == ImageInput::Kind::file)
                    outcome.image = processImageFile(input.path);
                else
                    outcome.image = processImageBytes(input.bytes);
            } catch (const std::exception &) {
                // Every pipeline and source failure ends in the same notice
                // on the GUI thread.
                outcome.image.reset();
            }
            return outcome;
        });
        WorkOutcome outcome = co_await work;
        // alive has to be tested first: without the controller, even reading its epoch would be
        // invalid.
        if (!*alive || self->epoch_ != job.epoch)
            co_return;
        if (!outcome.image) {
            self->notice(kImageAddFailedText);
            co_return;
        }

        AttachmentCoordinator *coordinator = self->hooks_.coordinator ? self->hooks_.coordinator() : nullptr;
        if (!coordinator) {
            self->notice(kImageAddFailedText);
            co_return;
        }
        const QDateTime now = self->hooks_.now ? self->hooks_.now() : QDateTime::currentDateTime();
        const QString name = imageFileName(now, self->hooks_.zone);
        const AttachmentCoordinator::ImageDetails details {
            outcome.image->info.width, outcome.image->info.height, outcome.image->info.thumb
        };
        // The handlers only record what went wrong. Showing a notice needs the controller, and
        // whether it still exists is tested after the try block.
        std::optional<AttachmentError> failure;
        bool otherFailure = false;
        try {
            auto attach = coordinator->attachImportedFile(job.noteID, AttachmentCoordinator::Content::ofBytes(outcome.image->jpeg),
                name, QStringLiteral("image/jpeg"), details);
            co_await attach;
        } catch (const AttachmentException &e) {
            failure = e.error();
        } catch (const std::exception &) {
            otherFailure = true;
        }
        if (!*alive)
            co_return;
        if (failure == AttachmentError::imageLimit) {
            self->notice(kImageLimitText);
            co_return;
        }
        if ((failure || otherFailure) && self->epoch_ == job.epoch)
            self->notice(kImageAddFailedText);
    }
};

ImageImportController::ImageImportController(Hooks hooks, QObject *parent)
    : QObject(parent)
    , hooks_(std::move(hooks))
{ }

// The flag is shared with the coroutine, which can still read it after the controller's own
// members are gone.
ImageImportController::~ImageImportController()
{
    *alive_ = false;
}

void ImageImportController::importImage(const QString &noteID, Source source)
{
    // The count goes up as soon as the job is queued, so active() covers waiting imports as well
    // as the running one.
    std::map<QString, qint64> active = active_;
    active[noteID] += 1;
    setActive(std::move(active));
    queue_.push_back(Job { noteID, std::move(source), epoch_ });
    if (running_)
        return;
    running_ = true;
    // The runner is its own task; it ends when the queue is empty. It starts
    // on the next turn of the event loop, so that no import ends (and
    // perhaps discards its note) inside the call that asked for it, however
    // fast the work is done.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A QCoro task starts at once and goes on after its Task object is destroyed, so the
            // handle needn't be kept.
            QCoro::Task<void> runner = ImageImportRunner::drain(this, alive_);
            Q_UNUSED(runner);
        },
        Qt::QueuedConnection);
}

int ImageImportController::active(const QString &noteID) const
{
    const auto it = active_.find(noteID);
    return it == active_.end() ? 0 : static_cast<int>(it->second);
}

// Remembers to discard the note, if blank, after its last import. False means that no import is
// pending and nothing was remembered, so the caller has to deal with the note itself.
bool ImageImportController::discardWhenDone(const QString &noteID)
{
    if (active(noteID) <= 0)
        return false;
    discardEmptyWhenDone_.insert(noteID);
    return true;
}

// Drops all imports without a notice. running_ stays as it is: a runner still waiting for its job
// goes on with whatever is queued later, in the new epoch.
void ImageImportController::abandonAll()
{
    epoch_ += 1;
    // Waiting jobs end here, the bytes they hold with them; the running one
    // sees the new epoch when it resumes.
    queue_.clear();
    discardEmptyWhenDone_.clear();
    setActive({});
}

void ImageImportController::finish(const QString &noteID)
{
    std::map<QString, qint64> active = active_;
    // With two imports pending, the first to finish leaves 1 and the second erases the entry, so
    // the map holds no zeros. A note without an entry gives -1 and is left absent.
    const qint64 left = (active.count(noteID) ? active[noteID] : 0) - 1;
    if (left > 0)
        active[noteID] = left;
    else
        active.erase(noteID);
    setActive(std::move(active));
    // erase() tests and forgets the mark in one step. The count is already updated here, so the
    // note no longer appears active when it is discarded.
    if (left < 1 && discardEmptyWhenDone_.erase(noteID) > 0) {
        if (Vault *vault = hooks_.currentVault ? hooks_.currentVault() : nullptr)
            vault->discardIfBlank(noteID);
    }
}

void ImageImportController::setActive(std::map<QString, qint64> active)
{
    assignIfChanged(active_, std::move(active), this, &ImageImportController::activeChanged);
}

void ImageImportController::notice(const QString &text)
{
    if (hooks_.onNotice)
        hooks_.onNotice(text);
}

FeatureFactories::Factory<ImageImportFeature> imageImportFactory()
{
    return [](const FeatureContext &context) -> std::unique_ptr<ImageImportFeature> {
        ImageImportController::Hooks hooks;
        hooks.currentVault = context.currentVault;
        // The context is only a reference for this call, while the hooks live as long as the
        // controller, so the functions are copied out of it.
        const auto coordinator = context.coordinator;
        hooks.coordinator = [coordinator]() -> AttachmentCoordinator * {
            // A coordinator of another class becomes null, which importOne() answers with the
            // general failure notice.
            return coordinator ? dynamic_cast<AttachmentCoordinator *>(coordinator()) : nullptr;
        };
        const auto now = context.now;
        hooks.now = [now] {
            const Date date = now ? now() : Date::now();
            return QDateTime::fromMSecsSinceEpoch(date.wholeMilliseconds(), Qt::UTC);
        };
        hooks.onNotice = context.onImageNotice;
        return std::make_unique<ImageImportController>(std::move(hooks));
    };
}

} // namespace pellum
