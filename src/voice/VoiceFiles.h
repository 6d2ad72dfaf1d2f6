#pragma once

// The small shared pieces of voice notes: the private folder that holds
// decrypted and freshly recorded audio, the names of its files, the file
// extension of a MIME type, the name and duration of a new recording, the
// way a length is shown and the texts of a recording that cannot be loaded.

#include "ai/AIErrors.h"
#include "attachments/AttachmentFiles.h"
#include "platform/PrivateWorkFolders.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <exception>
#include <optional>

namespace pellum {

// The voice work folder ("voice" under the private base). Its files are
// plain audio: a recording in progress or a decrypted copy being played.
class VoiceTempFiles {
public:
    explicit VoiceTempFiles(QString directory);
    const QString &directory() const { return directory_; }

    // Creates the folder (0700) when missing and checks that it is ours and
    // not a link; returns its path. Throws platform::WorkFolderException.
    QString prepare() const;
    // Removes the folder with its contents; never fails.
    void clear() const;

    // A new name for the decrypted copy of one attachment: the id, a fresh
    // UUID and the type's extension. Throws AttachmentException(invalidID)
    // before touching the disk for an id that is not canonical, and the
    // folder's error. The file itself is not created.
    QString makeURL(const QString &attachmentID, const QString &mime) const;
    // A new name for a recording: a fresh UUID and ".m4a". Prepares the
    // folder like makeURL.
    QString makeRecordingURL() const;

    // "m4a", "wav" or "audio" for a MIME type in any form.
    static QString fileExtension(const QString &mime);

private:
    QString directory_;
    platform::PrivateWorkFolders folders_;
    QString name_;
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

// The message for a voice attachment that could not be loaded, decrypted or
// decoded; a conversion's own failure (VoiceConvertError) shows its text.
QString voiceLoadProblemText(const std::exception_ptr &error);

} // namespace pellum
