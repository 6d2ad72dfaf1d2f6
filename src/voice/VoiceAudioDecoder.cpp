/*
 * Wraps the platform's in-memory decoder so that callers meet one error,
 * AttachmentException(tampered), whether the bytes are empty, fail to open or break midway. The
 * constructor picks the container and opens the audio; after that, read is called until it returns
 * an empty block.
 */
#include "voice/VoiceAudioDecoder.h"

#include "platform/desktop/InMemoryAudioDecoder.h"
#include "vault/AttachmentError.h"
#include "voice/VoiceFiles.h"

namespace pellum {

namespace {

platform::AudioContainer containerOf(const QString &mimeType)
{
    const QString extension = VoiceTempFiles::fileExtension(mimeType);
    if (extension == QLatin1String("m4a"))
        return platform::AudioContainer::mpeg4;
    if (extension == QLatin1String("wav"))
        return platform::AudioContainer::wave;
    return platform::AudioContainer::probe;
}

} // namespace

VoiceAudioDecoder::VoiceAudioDecoder(QByteArray audio, const QString &mimeType)
{
    if (audio.isEmpty())
        throw AttachmentException(AttachmentError::tampered);
    try {
        decoder_
            = std::make_unique<platform::InMemoryAudioDecoder>(std::move(audio), containerOf(mimeType), kSampleRate);
    } catch (const platform::AudioDecodeError &) {
        // Whatever the library's reason, the recording cannot be decoded.
        throw AttachmentException(AttachmentError::tampered);
    }
}

// Defined here because the header only forward-declares InMemoryAudioDecoder, and unique_ptr needs
// the complete type to delete it.
VoiceAudioDecoder::~VoiceAudioDecoder() = default;

std::vector<float> VoiceAudioDecoder::read()
{
    std::vector<float> block;
    if (!decoder_)
        return block;
    block.reserve(kBlockFrames);
    try {
        // Samples already placed in a block that fails are lost with it, since the throw skips the
        // return.
        decoder_->read(block, kBlockFrames);
    } catch (const platform::AudioDecodeError &) {
        // A damaged packet or a resampler failure midway.
        throw AttachmentException(AttachmentError::tampered);
    }
    return block;
}

std::int64_t VoiceAudioDecoder::estimatedFrames() const
{
    return decoder_ ? decoder_->estimatedFrames() : 0;
}

} // namespace pellum
