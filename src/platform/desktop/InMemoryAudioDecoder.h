#pragma once

// Decoding audio held in memory to mono 32-bit float samples at a chosen
// rate, with libavformat, libavcodec and libswresample. The bytes are read
// through callbacks of our own: no file, no protocol, no other stream is
// ever opened. Not thread-safe: one thread uses one decoder.

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace pellum::platform {

class AudioDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Which demuxer reads the bytes: MPEG-4 audio, WAVE, or whichever of the
// known audio containers the bytes look like.
enum class AudioContainer { mpeg4, wave, probe };

class InMemoryAudioDecoder {
public:
    // Opens the container, picks its audio stream and prepares its decoder.
    // Throws AudioDecodeError.
    InMemoryAudioDecoder(QByteArray bytes, AudioContainer container, int outputRate);
    ~InMemoryAudioDecoder();
    InMemoryAudioDecoder(const InMemoryAudioDecoder &) = delete;
    InMemoryAudioDecoder &operator=(const InMemoryAudioDecoder &) = delete;

    // Appends up to maxFrames output samples to `out`; fewer only at the end
    // of the audio, where the decoder and the resampler are drained. Returns
    // the number appended, 0 once the audio is exhausted. Throws
    // AudioDecodeError.
    std::int64_t read(std::vector<float> &out, std::int64_t maxFrames);

    // The expected number of output samples from the stream's length and
    // rate; 0 when the container does not tell.
    std::int64_t estimatedFrames() const { return estimate_; }

private:
    struct Private;
    std::unique_ptr<Private> d;
    std::int64_t estimate_ = 0;
};

} // namespace pellum::platform
