#pragma once

// Microphone input as raw PCM: the default input device through Qt
// Multimedia, behind a small interface so the recording engine can be fed
// from anything (tests feed it generated tone). Main thread only.

#include <QByteArrayView>

#include <functional>
#include <memory>

namespace pellum::platform {

struct PcmFormat {
    enum class Sample { int16, int32, float32 };
    int sampleRate = 44100;
    int channels = 1;
    Sample sample = Sample::int16;

    int bytesPerFrame() const { return channels * (sample == Sample::int16 ? 2 : 4); }
    friend bool operator==(const PcmFormat &, const PcmFormat &) = default;
};

class AudioCapture {
public:
    virtual ~AudioCapture();
    // The format of the bytes handed to onData; fixed once started.
    virtual PcmFormat format() const = 0;
    // Starts delivering interleaved frames on the main thread; onLost runs
    // once when the device goes away or fails. False when it cannot start.
    virtual bool start(std::function<void(QByteArrayView)> onData, std::function<void()> onLost) = 0;
    // Stops delivering; no callback runs afterwards. Idempotent.
    virtual void stop() = 0;
};

// The default input device, asked for 16-bit mono at 44.1 kHz and otherwise
// its own preferred format. None when the system has no input device.
std::unique_ptr<AudioCapture> defaultAudioCapture();

} // namespace pellum::platform
