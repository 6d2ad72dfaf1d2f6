/*
 * Gives the voice tests sound to record and a way to measure the resulting file. tone() computes
 * the samples of a sine, feed() cuts such a tone into chunks and hands them to the callback that
 * was passed to FakeCapture::start(), and ffprobe() runs the external tool on a file and returns
 * its format and length. Test and capture share one State, so the test can still feed, refuse or
 * lose the capture after giving the capture object away. Feeding has an effect only between a
 * successful start() and stop().
 */
#pragma once

// Shared helpers of the voice tests: generated tone, a capture that is fed
// by the test, ffprobe's view of a file and the memory files held open.

#include "platform/desktop/AudioCapture.h"
#include "support/PlainScratch.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

#include <sys/stat.h>

namespace pellum::test {

// `seconds` of a 440 Hz tone in the format, interleaved.
inline QByteArray tone(const platform::PcmFormat &format, double seconds, qint64 startFrame = 0)
{
    // A part of a frame is cut off; 0.1 s at 44100 Hz gives 4410 frames.
    const qint64 frames = qint64(seconds * format.sampleRate);
    QByteArray out;
    // The buffer is sized once, so bytesPerFrame() must equal channels times the sample width
    // copied below, or the writes would not match its end.
    out.resize(frames * format.bytesPerFrame());
    char *at = out.data();
    for (qint64 i = 0; i < frames; ++i) {
        // startFrame sets the phase: a chunk that starts at frame 4800 goes on where the first
        // 4800 frames ended, so joined chunks form one unbroken wave.
        const double v = 0.4 * std::sin(2 * M_PI * 440.0 * double(startFrame + i) / format.sampleRate);
        for (int c = 0; c < format.channels; ++c) {
            switch (format.sample) {
            case platform::PcmFormat::Sample::int16: {
                // The amplitude of 0.4 keeps the value within about 13106 either way, far from
                // overflowing. Each channel gets the same value.
                const auto s = static_cast<std::int16_t>(v * 32767);
                std::memcpy(at, &s, 2);
                at += 2;
                break;
            }
            case platform::PcmFormat::Sample::int32: {
                const auto s = static_cast<std::int32_t>(v * 2147483647.0);
                std::memcpy(at, &s, 4);
                at += 4;
                break;
            }
            case platform::PcmFormat::Sample::float32: {
                const auto s = static_cast<float>(v);
                std::memcpy(at, &s, 4);
                at += 4;
                break;
            }
            }
        }
    }
    return out;
}

// A capture the test feeds by hand.
class FakeCapture final : public platform::AudioCapture {
public:
    struct State {
        platform::PcmFormat format;
        bool refuseStart = false;
        bool running = false;
        int starts = 0;
        qint64 fedFrames = 0;
        std::function<void(QByteArrayView)> onData;
        std::function<void()> onLost;

        // Feeds `seconds` of tone in chunks of 0.1 s.
        void feed(double seconds)
        {
            const qint64 total = qint64(seconds * format.sampleRate);
            const qint64 chunk = format.sampleRate / 10;
            // At 48000 Hz, feed(0.25) hands out 4800, 4800 and 2400 frames. running is tested
            // before each chunk, so nothing is fed before start() or after stop().
            for (qint64 done = 0; done < total && running; done += chunk) {
                const qint64 n = std::min(chunk, total - done);
                const QByteArray bytes = tone(format, double(n) / format.sampleRate, fedFrames);
                // Counts across calls and is not reset by start(), so the next feed() continues
                // the same wave.
                fedFrames += n;
                if (onData)
                    onData(QByteArrayView(bytes));
            }
        }
        void lose()
        {
            // This only reports the loss; running and the callbacks stay as they are until stop()
            // is called.
            if (running && onLost)
                onLost();
        }
    };

    explicit FakeCapture(std::shared_ptr<State> state)
        : state_(std::move(state))
    { }
    // State may outlive this object, so the callbacks have to be dropped here; otherwise a later
    // feed() could call a receiver that is gone.
    ~FakeCapture() override { stop(); }
    platform::PcmFormat format() const override { return state_->format; }
    bool start(std::function<void(QByteArrayView)> onData, std::function<void()> onLost) override
    {
        // Refused attempts count as well, but they leave the callbacks and running untouched.
        ++state_->starts;
        if (state_->refuseStart)
            return false;
        state_->onData = std::move(onData);
        state_->onLost = std::move(onLost);
        state_->running = true;
        return true;
    }
    void stop() override
    {
        state_->running = false;
        state_->onData = nullptr;
        state_->onLost = nullptr;
    }

private:
    std::shared_ptr<State> state_;
};

struct ProbeResult {
    bool ok = false;
    QString codec;
    int sampleRate = 0;
    int channels = 0;
    qint64 bitRate = 0;
    double seconds = 0;
};

// What ffprobe reads from the file.
inline ProbeResult ffprobe(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("a:0"),
            QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name,sample_rate,channels,bit_rate,duration"),
            QStringLiteral("-of"), QStringLiteral("json"), path });
    ProbeResult out;
    // waitForFinished() is also false when ffprobe cannot be started or needs more than 30 s. The
    // caller then gets the defaults, with ok false.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return out;
    const QJsonObject stream = QJsonDocument::fromJson(process.readAllStandardOutput())
                                   .object()
                                   .value(QStringLiteral("streams"))[0]
                                   .toObject();
    out.codec = stream.value(QStringLiteral("codec_name")).toString();
    // ffprobe writes the rate, bit rate and duration as JSON strings but the channels as a number,
    // hence the two ways of reading. A missing field ends up as 0.
    out.sampleRate = stream.value(QStringLiteral("sample_rate")).toString().toInt();
    out.channels = stream.value(QStringLiteral("channels")).toInt();
    out.bitRate = stream.value(QStringLiteral("bit_rate")).toString().toLongLong();
    out.seconds = stream.value(QStringLiteral("duration")).toString().toDouble();
    // Output without an audio stream leads to an empty object above and so to an empty codec,
    // which keeps ok false even after exit code 0.
    out.ok = !out.codec.isEmpty();
    return out;
}

} // namespace pellum::test
