/*
 * Turns raw PCM audio into a mono AAC stream in an m4a file. Samples pass through a resampler into
 * a queue, leave it as frames of fixed size for the encoder, and the muxer hands the resulting
 * bytes through two callbacks to EncodedOutput, which owns the descriptor. A reserve file beside
 * the output holds disk space back; when the disk fills, that space is released so the file can
 * still be completed, and the encoder takes no more audio. finish() has to run after the last
 * write, because only then are the remaining samples, the index and the sync to disk done.
 */
#include "voice/AacFileEncoder.h"

#include "platform/FileCalls.h"
#include "platform/MemoryFile.h"
#include "vault/VaultFileSystem.h"
#include "voice/VoiceFiles.h"

#include <QFile>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace pellum {

// ---- Output ------------------------------------------------------------------

EncodedOutput::EncodedOutput(const QString &path)
{
    // Memory has no disk to fill: a memory file is written with no reserve.
    fd_ = platform::MemoryFile::reopen(path);
    // A memory file that is already open may hold earlier content, so it is cut to zero length
    // first; an interrupted call is repeated.
    if (fd_.valid()) {
        while (::ftruncate(fd_.get(), 0) != 0) {
            if (errno != EINTR)
                throw FileSystemError("truncate", errno);
        }
        return;
    }
    reservePath_ = path + QStringLiteral(".reserve");
    fd_ = platform::FileDescriptor(createPrivateFile(path));
    try {
        // The descriptor is temporary and closes at the end of this statement, while the allocated
        // space stays with the file. posix_fallocate returns its error number and does not set
        // errno.
        const int result
            = ::posix_fallocate(platform::FileDescriptor(createPrivateFile(reservePath_)).get(), 0, kReserveBytes);
        if (result != 0) {
            platform::removeQuietly(reservePath_);
            throw FileSystemError("fallocate", result);
        }
    } catch (...) {
        // Leaves no half-made file behind and hands the error on.
        fd_ = platform::FileDescriptor();
        // The destructor does not run for an object whose constructor threw, so the output file is
        // removed here.
        platform::removeQuietly(path);
        throw;
    }
}

EncodedOutput::~EncodedOutput()
{
    close();
}

long EncodedOutput::rawWrite(int fd, const std::uint8_t *data, std::size_t size)
{
    return static_cast<long>(::write(fd, data, size));
}

// The cleared path records that the space is spent: a second call does nothing, and write() then
// treats a full disk as final.
void EncodedOutput::releaseReserve()
{
    if (!reservePath_.isEmpty())
        platform::removeQuietly(reservePath_);
    reservePath_.clear();
}

// Writes all the bytes or fails for good. If the system takes 1000 of 4096 bytes, the next round
// asks for the other 3096. After a failure each later call is refused, since the file would have a
// gap.
bool EncodedOutput::write(const std::uint8_t *data, int size)
{
    if (!fd_.valid() || failed_)
        return false;
    std::size_t done = 0;
    while (done < std::size_t(size)) {
        const long n = rawWrite(fd_.get(), data + done, std::size_t(size) - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The first time the disk or quota is full, the reserve is deleted and the same bytes are
        // tried again. The call can still succeed; full_ tells the encoder to stop taking audio. A
        // second time there is no reserve left and the write fails.
        if (n < 0 && (errno == ENOSPC || errno == EDQUOT) && !reservePath_.isEmpty()) {
            // Give the spare space back so the rest and the index fit.
            releaseReserve();
            full_ = true;
            continue;
        }
        failed_ = true;
        return false;
    }
    return true;
}

std::int64_t EncodedOutput::seek(std::int64_t offset, int whence)
{
    if (!fd_.valid())
        return -1;
    return ::lseek(fd_.get(), offset, whence);
}

// The sync comes before the descriptor is let go, since some write errors only show there. A
// second call finds no descriptor and changes nothing.
void EncodedOutput::close()
{
    if (fd_.valid() && !failed_ && ::fsync(fd_.get()) != 0)
        failed_ = true;
    fd_ = platform::FileDescriptor();
    releaseReserve();
}

// ---- Encoder -----------------------------------------------------------------

namespace {

// EncodedOutput::write() has no partial success, so the muxer hears either the full size or an I/O
// error.
int writePacket(void *opaque, std::uint8_t *buffer, int size)
{
    auto *out = static_cast<EncodedOutput *>(opaque);
    return out->write(buffer, size) ? size : AVERROR(EIO);
}

std::int64_t seekPacket(void *opaque, std::int64_t offset, int whence)
{
    auto *out = static_cast<EncodedOutput *>(opaque);
    // The library asks for the total size this way; the negative answer says it is not offered.
    // AVSEEK_FORCE is taken out below because lseek does not know that flag.
    if (whence == AVSEEK_SIZE)
        return -1;
    const std::int64_t at = out->seek(offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(EIO) : at;
}

AVSampleFormat sampleFormat(platform::PcmFormat::Sample sample)
{
    switch (sample) {
    case platform::PcmFormat::Sample::int16:
        return AV_SAMPLE_FMT_S16;
    case platform::PcmFormat::Sample::int32:
        return AV_SAMPLE_FMT_S32;
    case platform::PcmFormat::Sample::float32:
        return AV_SAMPLE_FMT_FLT;
    }
    return AV_SAMPLE_FMT_S16;
}

} // namespace

// Owns every library object of one encoding. `output` is a member, so it is destroyed after the
// destructor body has freed the I/O context that points to it.
struct AacFileEncoder::Private {
    std::unique_ptr<EncodedOutput> output;
    platform::PcmFormat input;
    AVCodecContext *codec = nullptr;
    AVFormatContext *format = nullptr;
    AVIOContext *io = nullptr;
    AVStream *stream = nullptr;
    SwrContext *resampler = nullptr;
    AVAudioFifo *fifo = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    std::vector<float> converted;
    std::int64_t pts = 0;
    // The trailer may only be written after a header that succeeded, so finish() checks this.
    bool headerWritten = false;

    ~Private()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (fifo)
            av_audio_fifo_free(fifo);
        swr_free(&resampler);
        if (io) {
            // The library may have replaced the buffer since it was allocated, so it is freed
            // through the context and not through the first pointer.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (format)
            avformat_free_context(format);
        avcodec_free_context(&codec);
    }
};

// Sets up codec, muxer, output callbacks, resampler and queue, then writes the header. If a step
// throws, `d` still frees what exists, but finish() does not run.
AacFileEncoder::AacFileEncoder(std::unique_ptr<EncodedOutput> output, platform::PcmFormat input)
    : d(std::make_unique<Private>())
{
    // The libraries would print to standard error: this program writes no log.
    av_log_set_level(AV_LOG_QUIET);
    d->output = std::move(output);
    d->input = input;
    if (input.sampleRate <= 0 || input.channels <= 0)
        throw EncoderError("unsupported input format");

    const AVCodec *aac = avcodec_find_encoder_by_name("aac");
    if (!aac)
        throw EncoderError("no AAC encoder");
    d->codec = avcodec_alloc_context3(aac);
    if (!d->codec)
        throw EncoderError("out of memory");
    d->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    d->codec->sample_rate = kSampleRate;
    av_channel_layout_default(&d->codec->ch_layout, 1);
    d->codec->bit_rate = kBitRate;
    d->codec->time_base = AVRational { 1, kSampleRate };

    if (avformat_alloc_output_context2(&d->format, nullptr, "ipod", nullptr) < 0 || !d->format)
        throw EncoderError("no m4a muxer");
    // Must be set before the codec opens: this container keeps the codec's setup data in its
    // header, and the encoder prepares that data while opening.
    if (d->format->oformat->flags & AVFMT_GLOBALHEADER)
        d->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(d->codec, aac, nullptr) < 0)
        throw EncoderError("AAC encoder refused the settings");

    d->stream = avformat_new_stream(d->format, nullptr);
    if (!d->stream || avcodec_parameters_from_context(d->stream->codecpar, d->codec) < 0)
        throw EncoderError("no stream");
    d->stream->time_base = d->codec->time_base;

    constexpr int kBufferSize = 64 * 1024;
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
    if (!buffer)
        throw EncoderError("out of memory");
    // From here the context holds the buffer; only if making it fails is the buffer freed by hand.
    // The 1 opens it for writing, and there is no read callback.
    d->io = avio_alloc_context(buffer, kBufferSize, 1, d->output.get(), nullptr, writePacket, seekPacket);
    if (!d->io) {
        av_free(buffer);
        throw EncoderError("out of memory");
    }
    // The muxer goes back to fill in sizes it did not know at first, so it has to be told that the
    // output can seek.
    d->io->seekable = AVIO_SEEKABLE_NORMAL;
    d->format->pb = d->io;
    d->format->flags |= AVFMT_FLAG_CUSTOM_IO;

    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, input.channels);
    // The resampler delivers packed floats while queue and encoder use planar ones. With a single
    // channel both have the same layout in memory, so the samples are passed on without another
    // conversion.
    const int made = swr_alloc_set_opts2(&d->resampler, &d->codec->ch_layout, AV_SAMPLE_FMT_FLT, kSampleRate, &inLayout,
        sampleFormat(input.sample), input.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (made < 0 || swr_init(d->resampler) < 0)
        throw EncoderError("no resampler");

    d->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, kFrameSamples * 4);
    d->frame = av_frame_alloc();
    d->packet = av_packet_alloc();
    if (!d->fifo || !d->frame || !d->packet)
        throw EncoderError("out of memory");

    if (avformat_write_header(d->format, nullptr) < 0)
        throw EncoderError("cannot write the file header");
    d->headerWritten = true;
}

AacFileEncoder::~AacFileEncoder()
{
    // The result is lost here. A caller who needs to know whether the file is complete calls
    // finish() itself, and this second call then does no more work.
    finish();
}

bool AacFileEncoder::stopped() const
{
    // A full disk counts as stopped although nothing has failed yet: the space given back is meant
    // for finishing the file.
    return finished_ || broken_ || d->output->full() || d->output->failed();
}

// Accepts packed PCM in the input format, any number of frames at a time. False means no more
// audio is taken; it is also returned by the call that filled the disk, even if its own samples
// were written.
bool AacFileEncoder::write(QByteArrayView pcm)
{
    if (stopped())
        return false;
    const int frameBytes = d->input.bytesPerFrame();
    // Only whole frames count: 10 bytes at 4 bytes a frame are 2 frames, and the last 2 bytes are
    // ignored.
    const int frames = int(pcm.size() / frameBytes);
    if (frames <= 0)
        return true;
    // An upper bound that includes samples the resampler still holds from earlier calls, so the
    // output can be longer than this input alone would give.
    const int capacity = swr_get_out_samples(d->resampler, frames);
    if (capacity < 0) {
        broken_ = true;
        return false;
    }
    d->converted.resize(std::size_t(capacity) + 16);
    const std::uint8_t *in[] = { reinterpret_cast<const std::uint8_t *>(pcm.data()) };
    std::uint8_t *out[] = { reinterpret_cast<std::uint8_t *>(d->converted.data()) };
    const int got = swr_convert(d->resampler, out, capacity + 16, in, frames);
    if (got < 0) {
        broken_ = true;
        return false;
    }
    if (got > 0) {
        void *planes[] = { d->converted.data() };
        if (av_audio_fifo_write(d->fifo, planes, got) < got) {
            broken_ = true;
            return false;
        }
    }
    return encodeFrames(false) && !stopped();
}

// Feeds the encoder from the queue. With frames of 1024, 2500 queued samples make two frames and
// leave 452 for the next call; with `flush` those 452 go out as a short last frame.
bool AacFileEncoder::encodeFrames(bool flush)
{
    while (av_audio_fifo_size(d->fifo) >= kFrameSamples || (flush && av_audio_fifo_size(d->fifo) > 0)) {
        const int count = std::min(av_audio_fifo_size(d->fifo), kFrameSamples);
        // Gives up the old buffer and resets the fields, which is why format, rate and layout are
        // set again for each frame. The encoder may still hold the old samples, so the new ones
        // get a buffer of their own.
        av_frame_unref(d->frame);
        d->frame->nb_samples = count;
        d->frame->format = AV_SAMPLE_FMT_FLTP;
        d->frame->sample_rate = kSampleRate;
        if (av_channel_layout_copy(&d->frame->ch_layout, &d->codec->ch_layout) < 0
            || av_frame_get_buffer(d->frame, 0) < 0) {
            broken_ = true;
            return false;
        }
        if (av_audio_fifo_read(d->fifo, reinterpret_cast<void **>(d->frame->data), count) < count) {
            broken_ = true;
            return false;
        }
        // Time is counted in samples, matching the codec's time base of one over the sample rate:
        // frames of 1024 start at 0, 1024, 2048.
        d->frame->pts = d->pts;
        d->pts += count;
        encoded_ += count;
        if (avcodec_send_frame(d->codec, d->frame) < 0) {
            broken_ = true;
            return false;
        }
        // Emptying the encoder after each frame makes room for the next; otherwise it could refuse
        // one because packets are waiting.
        if (!drainPackets())
            return false;
    }
    return true;
}

bool AacFileEncoder::drainPackets()
{
    for (;;) {
        const int result = avcodec_receive_packet(d->codec, d->packet);
        // Neither is an error: the first means the encoder wants more input, the second that it
        // has been flushed to the end.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0) {
            broken_ = true;
            return false;
        }
        // The muxer may have chosen another time base for the stream when the header was written,
        // so packet times are converted from the codec's.
        av_packet_rescale_ts(d->packet, d->codec->time_base, d->stream->time_base);
        d->packet->stream_index = d->stream->index;
        const int written = av_interleaved_write_frame(d->format, d->packet);
        av_packet_unref(d->packet);
        if (written < 0) {
            broken_ = true;
            return false;
        }
    }
}

// Completes the file and tells whether all of it was encoded and written. Later calls only repeat
// the outcome.
bool AacFileEncoder::finish()
{
    if (finished_)
        return !broken_ && !d->output->failed();
    finished_ = true;
    bool ok = !broken_ && !d->output->failed();
    if (d->headerWritten && !d->output->failed()) {
        // What the resampler still holds, the last short frame, then the
        // encoder's own delay; the index comes after all of it.
        if (!broken_) {
            const int capacity = std::max(0, swr_get_out_samples(d->resampler, 0));
            if (capacity > 0) {
                d->converted.resize(std::size_t(capacity) + 16);
                std::uint8_t *out[] = { reinterpret_cast<std::uint8_t *>(d->converted.data()) };
                // A null input makes the resampler give out the samples it was holding back.
                const int got = swr_convert(d->resampler, out, capacity + 16, nullptr, 0);
                if (got > 0) {
                    void *planes[] = { d->converted.data() };
                    av_audio_fifo_write(d->fifo, planes, got);
                }
            }
            ok = encodeFrames(true) && ok;
        }
        // A null frame tells the encoder that no more input follows, and the packets it delayed
        // can then be drained.
        if (avcodec_send_frame(d->codec, nullptr) >= 0) {
            // Carries an earlier failure across the drain, so broken_ ends up true if either the
            // encoding before or the drain went wrong.
            const bool wasBroken = broken_;
            broken_ = false;
            ok = drainPackets() && ok;
            broken_ = broken_ || wasBroken;
        }
        // Written even if encoding broke, so the audio encoded up to then gets its index; the
        // result stays false in that case.
        if (av_write_trailer(d->format) < 0)
            ok = false;
        // Bytes still in the library's buffer must reach the output before it is closed; an error
        // from the callbacks shows in io->error.
        avio_flush(d->io);
        if (d->io->error < 0)
            ok = false;
    }
    d->output->close();
    // Asked again after close(), because a failed sync is known only now.
    return ok && !d->output->failed();
}

} // namespace pellum
