/*
 * Provides what the job's threads share: a stop signal that can be given once, a key copy that can
 * be wiped, and a limiter for progress reports. Each guards its state with its own lock, and stop
 * handlers and progress reports run after that lock is released, so they may call back into the
 * same object. Helpers for wiping byte arrays and for the stage texts complete it.
 */
#include "backup/BackupPrimitives.h"

#include "backup/BackupError.h"
#include "sync/CancellationError.h"

#include <openssl/crypto.h>

namespace pellum {

// ---- BackupStop -------------------------------------------------------------

void BackupStop::request(Reason reason)
{
    std::vector<std::function<void()>> taken;
    {
        const std::lock_guard guard(lock_);
        // The first reason stays: after cancelled, a later locked changes nothing and check() goes
        // on throwing cancelled.
        if (current_)
            return;
        current_ = reason;
        taken.swap(handlers_);
    }
    // The handlers run on the thread that made the request, and only once, since the swap emptied
    // the list.
    for (const std::function<void()> &handler : taken)
        handler();
}

std::optional<BackupStop::Reason> BackupStop::reason() const
{
    const std::lock_guard guard(lock_);
    return current_;
}

void BackupStop::check() const
{
    const std::optional<Reason> now = reason();
    if (!now)
        return;
    throw BackupException(*now == Reason::locked ? BackupError::locked : BackupError::cancelled);
}

void BackupStop::onStop(std::function<void()> action)
{
    {
        const std::lock_guard guard(lock_);
        // Test and insertion share one lock, so an action is either in the list before request()
        // takes it or sees the reason and runs right here; none is lost.
        if (!current_) {
            handlers_.push_back(std::move(action));
            return;
        }
    }
    action();
}

std::exception_ptr BackupStop::mapError(std::exception_ptr error) const
{
    if (const std::optional<Reason> now = reason())
        return std::make_exception_ptr(
            BackupException(*now == Reason::locked ? BackupError::locked : BackupError::cancelled));
    try {
        // The error must not be null here, as std::rethrow_exception requires.
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return std::make_exception_ptr(BackupException(BackupError::cancelled));
    } catch (...) {
        // Not a cancellation: handed back unchanged for the caller to show.
        return error;
    }
}

// ---- BackupKeyCopy ----------------------------------------------------------

BackupKeyCopy::BackupKeyCopy(const platform::SecretBytes &key)
    : storage_(key)
{ }

BackupKeyCopy::~BackupKeyCopy()
{
    zero();
}

platform::SecretBytes BackupKeyCopy::key() const
{
    const std::lock_guard guard(lock_);
    // A job that still holds the object after a wipe gets a locked error instead of working on
    // with zeroed bytes.
    if (zeroed_)
        throw BackupException(BackupError::locked);
    return storage_;
}

void BackupKeyCopy::zero()
{
    const std::lock_guard guard(lock_);
    zeroed_ = true;
    // OPENSSL_cleanse is not optimised away as a plain memset before destruction could be. A
    // second call, such as the destructor's, does no harm.
    if (storage_.size() > 0)
        OPENSSL_cleanse(storage_.data(), storage_.size());
}

bool BackupKeyCopy::isZeroed() const
{
    const std::lock_guard guard(lock_);
    return zeroed_;
}

bool BackupKeyCopy::storageIsAllZero() const
{
    const std::lock_guard guard(lock_);
    return storage_.isAllZero();
}

// ---- BackupProgressThrottle -------------------------------------------------

BackupProgressThrottle::BackupProgressThrottle(BackupProgressReport report, Clock clock)
    : report_(std::move(report))
    , clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{ }

void BackupProgressThrottle::report(const BackupProgress &progress)
{
    {
        const std::lock_guard guard(lock_);
        const std::chrono::steady_clock::time_point now = clock_();
        // Reports at 0, 40 and 120 ms: the first passes, the second is dropped, the third passes
        // because it is measured from 0, the last one let through. Dropped reports are not sent
        // later.
        if (last_ && now - *last_ < std::chrono::milliseconds(100))
            return;
        last_ = now;
    }
    if (report_)
        report_(progress);
}

// ---- Wiping -----------------------------------------------------------------

void wipeBytes(QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // Writing to a shared array would detach it first and wipe only the new copy, so this one just
    // lets go of its reference.
    if (!bytes.isDetached()) {
        bytes = QByteArray();
        return;
    }
    OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

} // namespace pellum

namespace pellum {

QString backupStageText(const BackupProgress &progress)
{
    switch (progress.stage) {
    case BackupProgress::Stage::checkingAttachments:
        return QStringLiteral("Ekler denetleniyor (%1/%2)…").arg(progress.done).arg(progress.total);
    case BackupProgress::Stage::deriving:
        return QStringLiteral("Anahtar türetiliyor…");
    case BackupProgress::Stage::writing:
        return QStringLiteral("Yedek yazılıyor…");
    case BackupProgress::Stage::reading:
        return QStringLiteral("Yedek okunuyor…");
    case BackupProgress::Stage::saving:
        return QStringLiteral("Kasaya ekleniyor…");
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // about a stage without a text.
    return QString();
}

} // namespace pellum
