/*
 * Supplies the small helpers of voice notes: empty memory files for plain audio, and conversions
 * that turn MIME types, dates, lengths and errors into stored values or texts for the user. The
 * helpers share no state and need no order of calls. Unusable lengths become an empty result or
 * zero, while an invalid attachment id or a file that cannot be created is thrown to the caller.
 */
#include "voice/VoiceFiles.h"

#include "platform/FileCalls.h"
#include "vault/AttachmentError.h"
#include "vault/AttachmentMeta.h"
#include "vault/CryptoError.h"
#include "vault/VaultFileSystem.h"


#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace pellum {
namespace {

// The width of 2 is a minimum: 7 becomes "07", while a longer number keeps its digits.
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

std::shared_ptr<platform::MemoryFile> VoiceTempFiles::makePlaybackFile(const QString &attachmentID) const
{
    // The id is only checked, not used to name the file, so a bad id fails before memory is taken.
    if (!isCanonicalAttachmentID(attachmentID))
        throw AttachmentException(AttachmentError::invalidID);
    return platform::MemoryFile::create();
}

std::shared_ptr<platform::MemoryFile> VoiceTempFiles::makeRecordingFile() const
{
    return platform::MemoryFile::create();
}

QString VoiceTempFiles::fileExtension(const QString &mime)
{
    const QString type = normalizedMIMEType(mime);
    if (type == QLatin1String("audio/mp4") || type == QLatin1String("audio/m4a") || type == QLatin1String("audio/x-m4a")
        || type == QLatin1String("audio/aac"))
        return QStringLiteral("m4a");
    if (type == QLatin1String("audio/wav") || type == QLatin1String("audio/x-wav")
        || type == QLatin1String("audio/wave") || type == QLatin1String("audio/vnd.wave"))
        return QStringLiteral("wav");
    return QStringLiteral("audio");
}

int createPrivateFile(const QString &path)
{
    platform::FileDescriptor fd = platform::createPrivateFile(path);
    // errno is read at once, before another call can overwrite it.
    if (!fd.valid())
        throw FileSystemError("open", errno);
    // Ownership leaves the wrapper here, so the caller has to close the descriptor.
    return fd.take();
}

QString voiceRecordingFileName(const QDateTime &date, const QTimeZone &zone)
{
    // Converted before the fields are read, because the zone can change the day: 22:30 UTC on 7
    // March, three hours ahead, is named "2026-03-08 01.30".
    const QDateTime local = date.toTimeZone(zone);
    const QDate day = local.date();
    const QTime time = local.time();
    return QStringLiteral("Ses kaydı ") + QString::number(day.year()) + u'-' + twoDigits(day.month()) + u'-'
        + twoDigits(day.day()) + u' ' + twoDigits(time.hour()) + u'.' + twoDigits(time.minute())
        + QStringLiteral(".m4a");
}

std::optional<qint64> voiceDurationMilliseconds(std::optional<double> seconds)
{
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0)
        return std::nullopt;
    const double ms = std::round(*seconds * 1000.0); // halves away from zero
    // Also stops a product that overflowed to infinity, so the cast below stays in range. 0.0004 s
    // gives 0.4, rounds to 0 and is refused; 0.0006 s becomes 1 ms.
    if (!(ms >= 1) || ms > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(ms);
}

QString voiceDurationText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Far beyond any recording: shown as its whole seconds all the same.
    const qint64 whole = seconds >= 9.0e15 ? qint64(9.0e15) : static_cast<qint64>(std::floor(seconds));
    // Fractions were cut, not rounded: 3723.9 s counts as 3723, which gives 1 hour, 2 minutes and
    // 3 seconds, "1:02:03".
    const qint64 hours = whole / 3600;
    const qint64 minutes = (whole % 3600) / 60;
    const int secs = static_cast<int>(whole % 60);
    if (hours == 0)
        return QString::number(minutes) + u':' + twoDigits(secs);
    return QString::number(hours) + u':' + twoDigits(static_cast<int>(minutes)) + u':' + twoDigits(secs);
}

QString voiceLoadProblemText(const std::exception_ptr &error)
{
    if (!error)
        return kVoiceUndecodableText;
    // Rethrowing lets the catch clauses sort the error by type; the general std::exception clause
    // has to stay last, or it would take the cases above it.
    try {
        std::rethrow_exception(error);
    } catch (const AttachmentException &e) {
        if (e.error() == AttachmentError::unavailable)
            return kVoiceNotUploadedText;
        if (e.error() == AttachmentError::tampered)
            return kVoiceUndecodableText;
        return e.text();
    } catch (const CryptoException &) {
        // Decryption failures and every other sealing error alike: the
        // recording cannot be opened.
        return kVoiceUndecodableText;
    } catch (const VoiceConvertError &e) {
        return e.description();
    } catch (const platform::MemoryFileError &) {
        return kVoiceNoMemoryText;
    } catch (const std::exception &) {
        // Carries no text for the user.
        return kVoiceUndecodableText;
    }
}

} // namespace pellum
