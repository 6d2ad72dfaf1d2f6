// One recording from the microphone's encoder to a new note: a spoken
// sentence written by the recorder's AAC encoder, sealed as the note's
// attachment, decrypted in memory, recognised on the device, tidied by the
// AI test server and saved beside its source.

#include "SpeechTestSupport.h"
#include "attachments/AttachmentFormat.h"
#include "platform/desktop/AudioCapture.h"
#include "voice/AacFileEncoder.h"
#include "voice/OnDeviceVoiceTranscriber.h"
#include "voice/VoiceConvertTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace pellum {
namespace {

using Kind = VoiceConvertStage::Kind;

class VoiceConvertEndToEnd : public test::VoiceConvertFixture { };

// The recording's plain bytes, as the attachment manager's loader gives
// them (a coroutine of its own: a capturing lambda would not outlive it).
QCoro::Task<QByteArray> openSealed(SymmetricKey key, AttachmentMeta meta, QString stored)
{
    co_return decryptAttachment(key, meta.id, meta.size, stored);
}

TEST_F(VoiceConvertEndToEnd, ARecordedSentenceBecomesANoteBesideItsSource)
{
    // A man saying "go forward ten meters", 16 kHz; the recorder's encoder
    // brings it to 44.1 kHz AAC in an m4a file.
    const QByteArray raw = test::readWholeFile(QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw"));
    ASSERT_FALSE(raw.isEmpty()) << "pocketsphinx-testdata is not installed: ./dev test installs it";
    const QString recording = dir.filePath(u"recording.m4a"_s);
    {
        platform::PcmFormat format;
        format.sampleRate = 16000;
        AacFileEncoder encoder(std::make_unique<EncodedOutput>(recording), format);
        ASSERT_TRUE(encoder.write(raw));
        ASSERT_TRUE(encoder.finish());
    }
    const QByteArray m4a = test::readWholeFile(recording);
    ASSERT_GT(m4a.size(), 1000);

    // Sealed like every attachment, and listed on the source note.
    const SymmetricKey key(std::vector<std::uint8_t>(32, 0x42));
    AttachmentMeta voice;
    voice.id = u"5f0e0000-0000-4000-8000-000000000001"_s;
    voice.name = u"Ses kaydı 2026-12-16 02.40.m4a"_s;
    voice.mime = u"audio/mp4"_s;
    voice.size = m4a.size();
    const QString stored = dir.filePath(voice.id);
    encryptAttachmentData(key, voice.id, m4a, stored);
    QFile::remove(recording);
    vault->addAttachment(source, voice);

    controller = std::make_unique<VoiceConvertController>(
        polish.get(), std::make_shared<OnDeviceVoiceTranscriber>(), [this] { return vault.get(); },
        [key, stored](AttachmentMeta asked) { return openSealed(key, std::move(asked), stored); });

    controller->begin(source, voice);
    ASSERT_TRUE(test::waitUntil([&] { return controller->stage().kind == Kind::consent; }, std::chrono::seconds(60)))
        << int(controller->stage().kind) << " " << controller->stage().text.toStdString();
    EXPECT_EQ(controller->stage().text, u"go forward ten meters"_s);
    EXPECT_EQ(requestsSent(), 0u) << "nothing leaves the device before the consent";

    // The test server sends the transcript back as the tidied note.
    controller->send();
    ASSERT_TRUE(waitFor(Kind::preview)) << controller->stage().text.toStdString();
    ASSERT_TRUE(controller->stage().draft);
    EXPECT_EQ(controller->stage().draft->title, u"go forward ten meters"_s);
    EXPECT_EQ(requestsSent(), 1u);

    const std::size_t before = noteCount();
    const std::optional<QString> made = controller->saveAsNewNote(u"Yol tarifi"_s, u"go forward ten meters"_s);
    ASSERT_TRUE(made);
    ASSERT_EQ(noteCount(), before + 1);
    const std::optional<Note> note = vault->note(*made);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->payload.title, u"Yol tarifi"_s);
    EXPECT_EQ(note->payload.notebook, vault->note(source)->payload.notebook);
    EXPECT_TRUE(note->payload.attachments.empty());
    EXPECT_EQ(controller->stage().kind, Kind::idle);
}

} // namespace
} // namespace pellum
