#pragma once

// The decrypted bytes of a voice attachment, held in memory, decoded into
// 16 kHz mono 32-bit float samples one second at a time, for speech
// recognition. Plain audio never touches the disk. Not shared between
// threads; one decoder serves one transcription.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace pellum {

namespace platform {
class InMemoryAudioDecoder;
}

// Where a transcription takes its samples from.
class VoiceSampleSource {
public:
    virtual ~VoiceSampleSource() = default;
    // Up to one block of samples; a short block comes at the end, an empty
    // one once the audio is exhausted. Throws AttachmentException(tampered).
    virtual std::vector<float> read() = 0;
    // The expected number of samples, 0 when unknown.
    virtual std::int64_t estimatedFrames() const = 0;
};

class VoiceAudioDecoder final : public VoiceSampleSource {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kBlockFrames = 16000;

    // Opens the recording of that MIME type: an MPEG-4 type is read as
    // MPEG-4 audio, a WAVE type as WAVE, any other is recognised from the
    // bytes. Throws AttachmentException(tampered) for empty bytes and for
    // anything that cannot be opened as audio.
    VoiceAudioDecoder(QByteArray audio, const QString &mimeType);
    ~VoiceAudioDecoder() override;
    VoiceAudioDecoder(const VoiceAudioDecoder &) = delete;
    VoiceAudioDecoder &operator=(const VoiceAudioDecoder &) = delete;

    // Up to 16 000 samples (one second).
    std::vector<float> read() override;
    // The stream's length at 16 kHz, cut to whole samples and capped at
    // 2 147 483 647; 0 when the container does not tell.
    std::int64_t estimatedFrames() const override;

private:
    std::unique_ptr<platform::InMemoryAudioDecoder> decoder_;
};

} // namespace pellum
