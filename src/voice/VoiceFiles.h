#pragma once

// The small shared pieces of voice notes: the memory files that hold
// decrypted and freshly recorded audio, the file extension of a MIME type, the name and duration of a new recording, the
// way a length is shown and the texts of a recording that cannot be loaded.

#include "ai/AIErrors.h"
#include "attachments/AttachmentFiles.h"
#include "platform/MemoryFile.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <exception>
#include <memory>
#include <optional>

namespace pellum {

// Plain audio, a recording in progress or a decrypted copy being played,
// lives only in memory files: never in a folder, where a disk would keep it.
class VoiceTempFiles {
public:
    // A new memory file for the decrypted copy of one attachment. Throws
    // AttachmentException(invalidID) for an id that is not canonical and
    // platform::MemoryFileError when the system gives no memory file.
    std::shared_ptr<platform::MemoryFile> makePlaybackFile(const QString &attachmentID) const;
    // A new memory file for a recording; throws platform::MemoryFileError.
    std::shared_ptr<platform::MemoryFile> makeRecordingFile() const;

    // "m4a", "wav" or "audio" for a MIME type in any form.
    static QString fileExtension(const QString &mime);
};

// Creates a file for plain audio: new (O_EXCL), 0600, never through a link.
// Returns the open descriptor; throws FileSystemError.
int createPrivateFile(const QString &path);

// "Ses kaydı 2026-03-07 14.05.m4a": the date's fields in that time zone.
QString voiceRecordingFileName(const QDateTime &date, const QTimeZone &zone);

// The durationMs of a measured length: none for no length, a length that is
// not finite or not above 0, or one that rounds below 1 ms.
std::optional<qint64> voiceDurationMilliseconds(std::optional<double> seconds);

// "0:07", "12:34", "1:02:03"; not finite or negative values count as 0.
QString voiceDurationText(double seconds);

inline const QString kVoiceNotUploadedText = QStringLiteral("Bu ses henüz yüklenmedi");
inline const QString kVoiceUndecodableText = QStringLiteral("Bu ses çözülemedi");
// Plain audio is held only in memory: this when the system gives none.
inline const QString kVoiceNoMemoryText = QStringLiteral("Ses için bellekte yer ayrılamadı.");

// The message for a voice attachment that could not be loaded, decrypted or
// decoded, or had no memory to be decrypted into; a conversion's own failure (VoiceConvertError) shows its text.
QString voiceLoadProblemText(const std::exception_ptr &error);

} // namespace pellum
