/*
 * Opens a media file with libavformat and reports the length, sample rate and channel count of its
 * best audio stream. Stream details found on opening are used if they suffice; otherwise packets
 * are examined first. Any result needs a rate and a finite length above 0.
 */
#include "platform/desktop/MediaProbe.h"

#include <QFile>

#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
}

namespace pellum::platform {

std::optional<AudioFileInfo> probeAudioFile(const QString &path)
{
    // The library would print to standard error: this program writes no log.
    av_log_set_level(AV_LOG_QUIET);
    // Kept in a variable because the pointer passed below must stay valid during the call.
    const QByteArray native = QFile::encodeName(path);
    AVFormatContext *context = nullptr;
    if (avformat_open_input(&context, native.constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    std::optional<AudioFileInfo> info;
    // An MPEG-4 file names its streams, rates and lengths in its index: only
    // other files need packets read to learn them.
    const auto described = [context] {
        // One audio stream with both a rate and a length is enough.
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVStream *s = context->streams[i];
            if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && s->codecpar->sample_rate > 0
                && s->duration != AV_NOPTS_VALUE && s->duration > 0)
                return true;
        }
        return false;
    };
    if (described() || avformat_find_stream_info(context, nullptr) >= 0) {
        const int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0) {
            const AVStream *stream = context->streams[index];
            // Prefers the stream's length, in its own time base, to the container's, in
            // microseconds. If neither is known it stays 0 and no info is returned.
            double seconds = 0;
            if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
                seconds = double(stream->duration) * av_q2d(stream->time_base);
            else if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
                seconds = double(context->duration) / AV_TIME_BASE;
            const int rate = stream->codecpar->sample_rate;
            if (rate > 0 && std::isfinite(seconds) && seconds > 0)
                info = AudioFileInfo { seconds, rate, stream->codecpar->ch_layout.nb_channels };
        }
    }
    // Every path after a successful open passes here, so the context is closed once.
    avformat_close_input(&context);
    return info;
}

} // namespace pellum::platform
