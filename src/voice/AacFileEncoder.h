#pragma once

// Writes PCM as AAC (the native encoder at 64 kb/s, 44.1 kHz mono, frames of
// 1024 samples) into an m4a file through libavformat. Any input format is
// converted first. The file's index is written last, by finish(), which
// drains the encoder before writing it. Not thread-safe: one thread uses
// one encoder.

#include "platform/FileDescriptor.h"
#include "platform/desktop/AudioCapture.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace pellum {

class EncoderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the encoded bytes go: a file descriptor, with a spare block of disk
// space set aside at creation. When the disk fills up, the spare block is
// given back and the write tried again, so the index still fits; the output
// then reports itself full and the encoder stops taking samples.
class EncodedOutput {
public:
    static constexpr qint64 kReserveBytes = 4 * 1024 * 1024;

    // Creates the file (new, 0600) and the reserve beside it; a memory
    // file's path is opened as it is, emptied, with no reserve. Throws
    // FileSystemError.
    explicit EncodedOutput(const QString &path);
    virtual ~EncodedOutput();
    EncodedOutput(const EncodedOutput &) = delete;
    EncodedOutput &operator=(const EncodedOutput &) = delete;

    // Writes every byte or fails; false after a write error.
    bool write(const std::uint8_t *data, int size);
    std::int64_t seek(std::int64_t offset, int whence);
    // The disk filled up at some point (the bytes were still written).
    bool full() const { return full_; }
    // A write failed for good.
    bool failed() const { return failed_; }
    // Closes the file and drops the reserve.
    void close();

protected:
    // One write(2); tests override it to fail.
    virtual long rawWrite(int fd, const std::uint8_t *data, std::size_t size);

private:
    void releaseReserve();

    platform::FileDescriptor fd_;
    QString reservePath_;
    bool full_ = false;
    bool failed_ = false;
};

class AacFileEncoder {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kBitRate = 64000;
    static constexpr int kFrameSamples = 1024;

    // Prepares the encoder and writes the file's header into the output.
    // Throws EncoderError.
    AacFileEncoder(std::unique_ptr<EncodedOutput> output, platform::PcmFormat input);
    ~AacFileEncoder();
    AacFileEncoder(const AacFileEncoder &) = delete;
    AacFileEncoder &operator=(const AacFileEncoder &) = delete;

    // Interleaved frames of the input format; a partial frame at the end is
    // ignored. False once writing failed or the disk filled up (nothing more
    // is taken then).
    bool write(QByteArrayView pcm);
    // Drains the resampler and the encoder, writes the index and closes the
    // output. False when any of it failed (what was written stays). Only the
    // first call does anything.
    bool finish();

    // 44.1 kHz samples handed to the encoder so far.
    std::int64_t encodedSamples() const { return encoded_; }
    bool stopped() const;

private:
    struct Private;
    bool encodeFrames(bool flush);
    bool drainPackets();

    std::unique_ptr<Private> d;
    std::int64_t encoded_ = 0;
    bool finished_ = false;
    bool broken_ = false;
};

} // namespace pellum
