#pragma once

// The recording engine of this system: PCM from an audio capture, encoded
// to AAC in an m4a file on a worker thread, with the system kept from idle
// sleep while it records. The recording is limited by samples; when the
// limit is reached, the device goes away or the file cannot be written, the
// engine finishes what was encoded, becomes idle and then reports why.

#include "platform/desktop/AudioCapture.h"
#include "platform/desktop/SleepInhibitor.h"
#include "voice/VoiceRecordingEngine.h"

#include <QObject>

#include <functional>
#include <memory>

namespace pellum {

class EncodedOutput;

class CaptureVoiceRecorder final : public QObject, public VoiceRecordingEngine {
    Q_OBJECT

public:
    struct Parts {
        // A new capture per recording; none when there is no input device.
        std::function<std::unique_ptr<platform::AudioCapture>()> capture;
        std::unique_ptr<platform::SleepInhibitor> inhibitor;
        // The encoded file's output; the standard one when empty.
        std::function<std::unique_ptr<EncodedOutput>(const QString &path)> output;
    };

    // The default input device and logind.
    CaptureVoiceRecorder();
    explicit CaptureVoiceRecorder(Parts parts);
    ~CaptureVoiceRecorder() override;

    MicrophonePermission microphonePermission() const override;
    QCoro::Task<bool> requestMicrophoneAccess() override;
    void start(const QString &path, double limitSeconds) override;
    double currentTime() const override;
    void stop() override;
    std::optional<double> duration(const QString &path) const override;

private:
    friend struct VoiceTestAccess;

    bool isRecording() const { return session_ != nullptr; }
    bool holdsActivity() const { return parts_.inhibitor && parts_.inhibitor->held(); }

    struct Session;
    void takeSamples(QByteArrayView pcm);
    void endedByItself(quint64 serial, VoiceEngineStop reason);
    // Stops capturing, lets the worker finish the file and ends the activity.
    void tearDown();

    Parts parts_;
    std::unique_ptr<Session> session_;
    quint64 serial_ = 0;
};

} // namespace pellum
