#include "voice/VoiceFiles.h"

#include "platform/FileCalls.h"
#include "vault/AttachmentError.h"
#include "vault/CryptoError.h"
#include "vault/VaultFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace pellum {
namespace {

TEST(VoiceFiles, ExtensionFollowsTheNormalisedType)
{
    const struct {
        const char *mime;
        const char *extension;
    } cases[] = {
        { "audio/mp4", "m4a" },
        { "Audio/MP4; codecs=mp4a.40.2", "m4a" },
        { "AUDIO/X-M4A ; rate=44100", "m4a" },
        { "audio/m4a", "m4a" },
        { "audio/aac", "m4a" },
        { ";audio/wav", "wav" },
        { "\taudio/x-wav ", "wav" },
        { "audio/wave", "wav" },
        { "audio/vnd.wave", "wav" },
        { "audio/mpeg", "audio" },
        { "audio/ogg", "audio" },
        { "", "audio" },
        { ";;", "audio" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(VoiceTempFiles::fileExtension(QString::fromUtf8(c.mime)), QLatin1String(c.extension)) << c.mime;
}

TEST(VoiceFiles, PlainAudioGoesIntoFreshMemoryFiles)
{
    const VoiceTempFiles files;
    const QString id = QStringLiteral("0b7c3c1e-4f5a-4d8e-9b1a-2c3d4e5f6a7b");
    const std::shared_ptr<platform::MemoryFile> copy = files.makePlaybackFile(id);
    const std::shared_ptr<platform::MemoryFile> recording = files.makeRecordingFile();
    ASSERT_TRUE(copy && recording);
    EXPECT_NE(copy->path(), recording->path());
    for (const auto &file : { copy, recording }) {
        EXPECT_EQ(file->size(), 0);
        EXPECT_TRUE(file->path().startsWith(QStringLiteral("/proc/self/fd/")));
        EXPECT_TRUE(platform::MemoryFile::reopen(file->path()).valid());
    }
}

TEST(VoiceFiles, ANonCanonicalIdIsRefusedBeforeAnythingIsMade)
{
    const VoiceTempFiles files;
    for (const char *id :
        { "0B7C3C1E-4F5A-4D8E-9B1A-2C3D4E5F6A7B", "../etc/passwd", "", "0b7c3c1e4f5a4d8e9b1a2c3d4e5f6a7b" }) {
        try {
            files.makePlaybackFile(QString::fromLatin1(id));
            ADD_FAILURE() << id;
        } catch (const AttachmentException &e) {
            EXPECT_EQ(e.error(), AttachmentError::invalidID);
        }
    }
}

TEST(VoiceFiles, PrivateFilesAreNewAndOwnerOnly)
{
    QTemporaryDir base;
    const QString path = base.filePath(QStringLiteral("kayıt.m4a"));
    const int fd = createPrivateFile(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_THROW(createPrivateFile(path), FileSystemError);
    platform::removeQuietly(path);
    EXPECT_FALSE(QFileInfo::exists(path));
    platform::removeQuietly(path); // a second time is harmless
}

TEST(VoiceFiles, RecordingNamesUseTheGivenZone)
{
    const QDateTime utc(QDate(2027, 1, 1), QTime(9, 5), QTimeZone::utc());
    EXPECT_EQ(voiceRecordingFileName(utc, QTimeZone::utc()), QStringLiteral("Ses kaydı 2027-01-01 09.05.m4a"));
    EXPECT_EQ(
        voiceRecordingFileName(utc, QTimeZone("Europe/Istanbul")), QStringLiteral("Ses kaydı 2027-01-01 12.05.m4a"));
    EXPECT_EQ(
        voiceRecordingFileName(utc, QTimeZone("America/New_York")), QStringLiteral("Ses kaydı 2027-01-01 04.05.m4a"));
    const QDateTime march(QDate(2026, 3, 7), QTime(14, 5, 59), QTimeZone::utc());
    EXPECT_EQ(voiceRecordingFileName(march, QTimeZone::utc()), QStringLiteral("Ses kaydı 2026-03-07 14.05.m4a"));
    const QDateTime late(QDate(2026, 12, 31), QTime(23, 30), QTimeZone::utc());
    EXPECT_EQ(voiceRecordingFileName(late, QTimeZone("Asia/Tokyo")), QStringLiteral("Ses kaydı 2027-01-01 08.30.m4a"));
}

TEST(VoiceFiles, DurationMillisecondsOfAMeasuredLength)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::optional<double> seconds;
        std::optional<qint64> ms;
    } cases[] = {
        { std::nullopt, std::nullopt },
        { 0.0004, std::nullopt },
        { 0.0005, 1 },
        { 0.0006, 1 },
        { 2.5, 2500 },
        { 7200.0, 7200000 },
        { 0.0, std::nullopt },
        { -3.0, std::nullopt },
        { inf, std::nullopt },
        { -inf, std::nullopt },
        { nan, std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(voiceDurationMilliseconds(c.seconds), c.ms) << (c.seconds ? *c.seconds : -1.0);
}

TEST(VoiceFiles, DurationTexts)
{
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        { 0, "0:00" },
        { 7, "0:07" },
        { 59.9, "0:59" },
        { 60, "1:00" },
        { 61, "1:01" },
        { 65.4, "1:05" },
        { 754, "12:34" },
        { 3599, "59:59" },
        { 3600, "1:00:00" },
        { 3723, "1:02:03" },
        { 7199, "1:59:59" },
        { 36000, "10:00:00" },
        { -5, "0:00" },
        { std::numeric_limits<double>::infinity(), "0:00" },
        { -std::numeric_limits<double>::infinity(), "0:00" },
        { std::numeric_limits<double>::quiet_NaN(), "0:00" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(voiceDurationText(c.seconds), QLatin1String(c.text)) << c.seconds;
}

TEST(VoiceFiles, LoadProblemTexts)
{
    const struct {
        std::exception_ptr error;
        QString text;
    } cases[] = {
        { std::make_exception_ptr(AttachmentException(AttachmentError::unavailable)),
            QStringLiteral("Bu ses henüz yüklenmedi") },
        { std::make_exception_ptr(AttachmentException(AttachmentError::tampered)),
            QStringLiteral("Bu ses çözülemedi") },
        { std::make_exception_ptr(CryptoException(CryptoError::decryptionFailed)),
            QStringLiteral("Bu ses çözülemedi") },
        { std::make_exception_ptr(AttachmentException(AttachmentError::locked)),
            attachmentErrorText(AttachmentError::locked) },
        { std::make_exception_ptr(AttachmentException(AttachmentError::notFound)),
            attachmentErrorText(AttachmentError::notFound) },
        { std::make_exception_ptr(VoiceConvertError(VoiceConvertError::Kind::tooLong)),
            QStringLiteral("Bu kayıt dönüştürme için çok uzun.") },
        { std::make_exception_ptr(FileSystemError("open", ENOSPC)), QStringLiteral("Bu ses çözülemedi") },
        { std::make_exception_ptr(platform::MemoryFileError(EMFILE)),
            QStringLiteral("Ses için bellekte yer ayrılamadı.") },
        { std::make_exception_ptr(std::runtime_error("x")), QStringLiteral("Bu ses çözülemedi") },
        { std::exception_ptr(), QStringLiteral("Bu ses çözülemedi") },
    };
    for (const auto &c : cases)
        EXPECT_EQ(voiceLoadProblemText(c.error), c.text);
    EXPECT_EQ(attachmentErrorText(AttachmentError::locked), QStringLiteral("Önce kasanın kilidini aç."));
}

TEST(VoiceFiles, ConversionErrorTexts)
{
    using Kind = VoiceConvertError::Kind;
    EXPECT_EQ(VoiceConvertError(Kind::unavailable).description(),
        QStringLiteral("Konuşmayı metne çevirme bu cihazda yok."));
    EXPECT_EQ(VoiceConvertError(Kind::incomplete).description(),
        QStringLiteral("Kaydın tamamı metne çevrilemedi, sonuç kullanılmadı. Tekrar dene."));
    EXPECT_EQ(VoiceConvertError(Kind::sourceDeleted).description(),
        QStringLiteral("Kaynak not silindiği için yeni not oluşturulmadı."));
}

} // namespace
} // namespace pellum
