/*
 * Decodes a recording held in memory to mono float samples at one output rate, on demand. The
 * constructor feeds the bytes to a demuxer through custom I/O callbacks, picks an audio stream and
 * opens its decoder. After that, read() calls pump() until enough samples wait in a queue: packets
 * go to the decoder, its frames to the resampler, and the resampler's output to the queue. At the
 * end of the input the decoder is drained first and the resampler after it, so that the last
 * samples are not lost. Failures are thrown as AudioDecodeError.
 */
#include "platform/desktop/InMemoryAudioDecoder.h"

#include "platform/SecretText.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <openssl/crypto.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

namespace pellum::platform {

namespace {

// Used both for the allocation and for the size told to the I/O context; the two must agree.
constexpr int kIOBufferBytes = 64 * 1024;

// The demuxers that may read a recording when the type names none. Only
// audio containers; what is inside them is limited by the codec list.
constexpr const char *kAudioFormats = "mov,mp4,m4a,3gp,3g2,mj2,wav,w64,mp3,aac,flac,ogg,matroska,webm,aiff,caf";
// The whole list of names under which libavformat registers its one MPEG-4 demuxer. With a named
// container the whitelist holds only that container's demuxer.
constexpr const char *kMpeg4Formats = "mov,mp4,m4a,3gp,3g2,mj2";
constexpr const char *kWaveFormats = "wav";
// Audio decoders only: a picture or video stream inside the container is
// never decoded, not even while its streams are examined.
constexpr const char *kAudioCodecs = "aac,aac_fixed,aac_latm,mp3,mp3float,mp2,mp2float,flac,alac,vorbis,opus,"
                                     "pcm_u8,pcm_s8,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be,pcm_s32le,pcm_s32be,"
                                     "pcm_f32le,pcm_f32be,pcm_f64le,pcm_f64be,pcm_alaw,pcm_mulaw,"
                                     "adpcm_ima_wav,adpcm_ms,gsm_ms";

// A container that names another file or address (an MPEG-4 data
// reference, a playlist) gets nothing: only the bytes given are read.
int refuseOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    // A negative result makes the demuxer's attempt to open something else fail.
    return AVERROR(EPERM);
}

} // namespace

// Owns every library object of one decoder. Its address is handed to the I/O callbacks, so it must
// stay where it is for as long as `io` lives.
struct InMemoryAudioDecoder::Private {
    QByteArray bytes;
    // Next byte to read; seekBytes keeps it between 0 and the length, both included.
    std::int64_t position = 0;
    int outputRate = 0;

    AVIOContext *io = nullptr;
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwrContext *resampler = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    // Index of the chosen stream in `format`; packets of other streams are dropped.
    int stream = -1;

    // What the resampler was set up for.
    AVChannelLayout inLayout {};
    int inRate = 0;
    int inFormat = -1;

    // Converted samples not handed out yet, from `pendingAt` on.
    std::vector<float> pending;
    std::size_t pendingAt = 0;

    // These three flags turn true in this order and never go back: no more packets, no more frames
    // from the decoder, nothing left in the resampler.
    bool inputEnded = false;
    bool decoderDrained = false;
    bool finished = false;

    // Also runs when the constructor throws halfway, so any pointer here may still be null; the
    // free functions accept that. The format context refers to `io` and is therefore closed before
    // it.
    ~Private()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        swr_free(&resampler);
        av_channel_layout_uninit(&inLayout);
        avcodec_free_context(&codec);
        // With our own I/O the context leaves it to us.
        avformat_close_input(&format);
        if (io) {
            if (io->buffer)
                OPENSSL_cleanse(io->buffer, std::size_t(std::max(io->buffer_size, 0)));
            // The library may have replaced the buffer first allocated, so the one the context
            // holds now is freed. avio_context_free does not free it.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        // The recording is plain: its bytes and the sound decoded from them
        // are overwritten before they are freed.
        wipeBytes(bytes);
        OPENSSL_cleanse(pending.data(), pending.size() * sizeof(float));
    }

    // Copies the next bytes and moves on. A recording of 100000 bytes, asked for 65536 at a time,
    // gives 65536, then 34464, then the end-of-file code; libavformat expects that code at the
    // end, not 0.
    static int readBytes(void *opaque, std::uint8_t *buffer, int size)
    {
        auto *self = static_cast<Private *>(opaque);
        const std::int64_t length = self->bytes.size();
        if (self->position >= length || size <= 0)
            return AVERROR_EOF;
        const int count = int(std::min<std::int64_t>(size, length - self->position));
        std::memcpy(buffer, self->bytes.constData() + self->position, std::size_t(count));
        self->position += count;
        return count;
    }

    static std::int64_t seekBytes(void *opaque, std::int64_t offset, int whence)
    {
        auto *self = static_cast<Private *>(opaque);
        const std::int64_t length = self->bytes.size();
        // A question about the total size, not a move: the position stays as it is.
        if (whence & AVSEEK_SIZE)
            return length;
        std::int64_t target = 0;
        // The force flag is only a hint that may be combined with the mode, so it is masked off
        // before comparing.
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = self->position + offset;
            break;
        case SEEK_END:
            target = length + offset;
            break;
        default:
            return AVERROR(EINVAL);
        }
        // The end itself is a valid target, and the next read there reports end of file. A refused
        // seek leaves the position unchanged.
        if (target < 0 || target > length)
            return AVERROR(EINVAL);
        self->position = target;
        return target;
    }

    std::size_t available() const { return pending.size() - pendingAt; }

    // Appends the resampler's output for `count` input frames (none: what it
    // still holds).
    void resample(const std::uint8_t **input, int count)
    {
        for (;;) {
            // An upper bound that counts what the resampler has buffered as well as the new input.
            const int room = swr_get_out_samples(resampler, count);
            if (room < 0)
                throw AudioDecodeError("resampler");
            if (room == 0 && !input)
                return;
            const std::size_t old = pending.size();
            // Room for one sample more than the bound, so that the output pointer is valid even
            // when the bound is 0. Output is mono packed float: one frame is one element and a
            // single plane pointer is enough.
            pending.resize(old + std::size_t(room) + 1);
            auto *out = reinterpret_cast<std::uint8_t *>(pending.data() + old);
            const int got = swr_convert(resampler, &out, room + 1, input, count);
            if (got < 0) {
                pending.resize(old);
                throw AudioDecodeError("resampler");
            }
            // Cut back to what was really written, since the bound is usually higher.
            pending.resize(old + std::size_t(got));
            // Input is taken whole in one call; a drain goes on until empty.
            if (input || got == 0)
                return;
        }
    }

    // Resamples one decoded frame, building the resampler at the first frame and again whenever
    // rate, sample format or channel layout differ from the last set-up.
    void convert(const AVFrame *decoded)
    {
        if (decoded->nb_samples <= 0)
            return;
        if (decoded->sample_rate <= 0 || decoded->ch_layout.nb_channels <= 0)
            throw AudioDecodeError("frame without rate or channels");
        AVChannelLayout layout {};
        // A layout that gives only a channel count gets the library's default for that count, for
        // example stereo for 2, so the mix to mono knows which channels it has.
        if (decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&layout, decoded->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&layout, &decoded->ch_layout) < 0)
            throw AudioDecodeError("channel layout");
        const bool same = resampler && inRate == decoded->sample_rate && inFormat == decoded->format
            && av_channel_layout_compare(&inLayout, &layout) == 0;
        if (!same) {
            // A stream that changes its format midway: what the old set-up
            // still holds comes first.
            if (resampler)
                resample(nullptr, 0);
            swr_free(&resampler);
            av_channel_layout_uninit(&inLayout);
            // The struct assignment hands over what the layout owns, so `layout` is not released
            // in this branch; the other branch releases it.
            inLayout = layout;
            inRate = decoded->sample_rate;
            inFormat = decoded->format;
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            if (swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_FLT, outputRate, &inLayout,
                    AVSampleFormat(inFormat), inRate, 0, nullptr)
                    < 0
                || swr_init(resampler) < 0)
                throw AudioDecodeError("resampler set-up");
        } else {
            av_channel_layout_uninit(&layout);
        }
        resample(const_cast<const std::uint8_t **>(decoded->extended_data), decoded->nb_samples);
    }

    // Takes frames until the decoder wants more input or has ended. send() relies on this: after
    // it, a packet refused before is accepted.
    void receiveFrames()
    {
        for (;;) {
            const int rc = avcodec_receive_frame(codec, frame);
            if (rc == AVERROR(EAGAIN))
                return;
            if (rc == AVERROR_EOF) {
                decoderDrained = true;
                return;
            }
            if (rc < 0)
                throw AudioDecodeError("decoding");
            try {
                convert(frame);
            } catch (...) {
                // Not handled here: thrown on unchanged once the frame is let go.
                av_frame_unref(frame);
                throw;
            }
            av_frame_unref(frame);
        }
    }

    // Gives the decoder one packet, or null to start its drain, and converts what comes out. When
    // the decoder is full its frames are taken first and the same packet is offered again, so none
    // is skipped.
    void send(const AVPacket *input)
    {
        for (;;) {
            const int rc = avcodec_send_packet(codec, input);
            if (rc == AVERROR(EAGAIN)) {
                receiveFrames();
                continue;
            }
            if (rc < 0 && rc != AVERROR_EOF)
                throw AudioDecodeError("decoding");
            receiveFrames();
            return;
        }
    }

    // One step further: a packet, the decoder's drain, or the resampler's.
    void pump()
    {
        if (!inputEnded) {
            const int rc = av_read_frame(format, packet);
            if (rc == AVERROR_EOF) {
                // The null packet puts the decoder in drain mode. Its remaining frames are usually
                // all taken in this same call, and the next step then goes straight to the
                // resampler.
                inputEnded = true;
                send(nullptr);
                return;
            }
            if (rc < 0)
                throw AudioDecodeError("reading");
            // Discarding a stream is a request to the demuxer, so the index is still checked here.
            if (packet->stream_index != stream) {
                av_packet_unref(packet);
                return;
            }
            try {
                send(packet);
            } catch (...) {
                // Not handled here: thrown on unchanged once the packet is let go.
                av_packet_unref(packet);
                throw;
            }
            av_packet_unref(packet);
            return;
        }
        if (!decoderDrained) {
            receiveFrames();
            // Set even if the decoder did not report its end, so that this stage runs at most once
            // and pump() always gets to `finished`.
            decoderDrained = true;
            return;
        }
        // There is no resampler when no frame with samples was ever decoded.
        if (resampler)
            resample(nullptr, 0);
        finished = true;
    }
};

InMemoryAudioDecoder::InMemoryAudioDecoder(QByteArray bytes, AudioContainer container, int outputRate)
    : d(std::make_unique<Private>())
{
    // The libraries would print to standard error: this program writes no log.
    av_log_set_level(AV_LOG_QUIET);
    if (bytes.isEmpty())
        throw AudioDecodeError("no bytes");
    if (outputRate <= 0)
        throw AudioDecodeError("output rate");
    // Must be in place before the container is opened, because opening already reads through the
    // callbacks.
    d->bytes = std::move(bytes);
    d->outputRate = outputRate;

    auto *buffer = static_cast<std::uint8_t *>(av_malloc(kIOBufferBytes));
    if (!buffer)
        throw AudioDecodeError("memory");
    d->io = avio_alloc_context(buffer, kIOBufferBytes, 0, d.get(), &Private::readBytes, nullptr, &Private::seekBytes);
    if (!d->io) {
        // Until the context exists nothing else owns the buffer; afterwards the destructor of
        // Private frees it.
        av_free(buffer);
        throw AudioDecodeError("memory");
    }
    d->format = avformat_alloc_context();
    if (!d->format)
        throw AudioDecodeError("memory");
    d->format->pb = d->io;
    // Tells libavformat that the I/O belongs to the caller, so closing the format context leaves
    // it alone.
    d->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    d->format->io_open = &refuseOpen;

    // Stays null when probing, which lets libavformat pick the demuxer from the bytes, within the
    // whitelist.
    const AVInputFormat *input = nullptr;
    const char *formats = kAudioFormats;
    if (container == AudioContainer::mpeg4) {
        input = av_find_input_format("mp4");
        formats = kMpeg4Formats;
    } else if (container == AudioContainer::wave) {
        input = av_find_input_format("wav");
        formats = kWaveFormats;
    }
    AVDictionary *options = nullptr;
    av_dict_set(&options, "format_whitelist", formats, 0);
    // Covers the decoders libavformat may open itself while examining streams. The codec context
    // opened below does not inherit it and gets the list again.
    av_dict_set(&options, "codec_whitelist", kAudioCodecs, 0);
    // On failure the context is freed (and set to null); our I/O stays ours.
    const int opened = avformat_open_input(&d->format, nullptr, input, &options);
    av_dict_free(&options);
    if (opened < 0)
        throw AudioDecodeError("container");
    // A named container carries its streams' parameters in its header; a
    // probed one may need packets looked at.
    if (container == AudioContainer::probe && avformat_find_stream_info(d->format, nullptr) < 0)
        throw AudioDecodeError("stream info");

    const AVCodec *decoder = nullptr;
    d->stream = av_find_best_stream(d->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (d->stream < 0 || !decoder)
        throw AudioDecodeError("no audio stream");
    for (unsigned i = 0; i < d->format->nb_streams; ++i)
        if (int(i) != d->stream)
            d->format->streams[i]->discard = AVDISCARD_ALL;
    const AVStream *stream = d->format->streams[d->stream];

    d->codec = avcodec_alloc_context3(decoder);
    if (!d->codec || avcodec_parameters_to_context(d->codec, stream->codecpar) < 0)
        throw AudioDecodeError("decoder");
    // Lets the decoder interpret packet timestamps, which count in the stream's own unit.
    d->codec->pkt_timebase = stream->time_base;
    AVDictionary *codecOptions = nullptr;
    av_dict_set(&codecOptions, "codec_whitelist", kAudioCodecs, 0);
    const int ready = avcodec_open2(d->codec, decoder, &codecOptions);
    av_dict_free(&codecOptions);
    if (ready < 0)
        throw AudioDecodeError("decoder");

    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (!d->packet || !d->frame)
        throw AudioDecodeError("memory");

    // The stream's length counts in its time base, the container's in microseconds. A length of
    // 441000 at 1/44100 is 10 seconds, which at an output rate of 16000 gives an estimate of
    // 160000. Without a length the estimate stays 0, and it is capped at the largest 32-bit
    // integer.
    double seconds = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        seconds = double(stream->duration) * av_q2d(stream->time_base);
    else if (d->format->duration != AV_NOPTS_VALUE && d->format->duration > 0)
        seconds = double(d->format->duration) / AV_TIME_BASE;
    const double estimate = seconds * outputRate;
    if (std::isfinite(estimate) && estimate > 0)
        estimate_ = estimate > double(std::numeric_limits<std::int32_t>::max())
            ? std::numeric_limits<std::int32_t>::max()
            : std::int64_t(estimate);
}

InMemoryAudioDecoder::~InMemoryAudioDecoder() = default;

std::int64_t InMemoryAudioDecoder::read(std::vector<float> &out, std::int64_t maxFrames)
{
    if (maxFrames <= 0)
        return 0;
    // One step may yield nothing, for example a packet of another stream, hence the loop. If a
    // step throws, `out` has not been touched yet.
    while (d->available() < std::size_t(maxFrames) && !d->finished)
        d->pump();
    const std::size_t count = std::min(d->available(), std::size_t(maxFrames));
    const auto begin = d->pending.begin() + std::ptrdiff_t(d->pendingAt);
    out.insert(out.end(), begin, begin + std::ptrdiff_t(count));
    d->pendingAt += count;
    if (d->pendingAt == d->pending.size()) {
        d->pending.clear();
        d->pendingAt = 0;
    } else if (d->pendingAt >= 64 * 1024) {
        // Moving the rest to the front at every read would be slow, so it waits until 65536
        // samples have been handed out. With 100000 queued and 70000 read, the last 30000 move to
        // the front.
        d->pending.erase(d->pending.begin(), d->pending.begin() + std::ptrdiff_t(d->pendingAt));
        d->pendingAt = 0;
    }
    return std::int64_t(count);
}

} // namespace pellum::platform
