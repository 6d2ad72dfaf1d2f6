#pragma once

// The recording engine as the recorder controller sees it: permission,
// start with a limit, the running time, stop and the length of a finished
// file, and a report when the recording ended by itself.

#include <QString>

#include <functional>
#include <optional>

namespace QCoro {
template <typename T> class Task;
} // namespace QCoro

namespace pellum {

// Why the engine stopped without being asked to.
enum class VoiceEngineStop { limitReached, interrupted, failed };

enum class MicrophonePermission { notDetermined, restricted, denied, authorized };

class VoiceRecordingEngine {
public:
    virtual ~VoiceRecordingEngine() = default;
    virtual MicrophonePermission microphonePermission() const = 0;
    virtual QCoro::Task<bool> requestMicrophoneAccess() = 0;
    // Records into a new file at the path for at most the limit. Throws
    // when it cannot start; then nothing is held.
    virtual void start(const QString &path, double limitSeconds) = 0;
    // Seconds recorded so far; 0 when nothing records.
    virtual double currentTime() const = 0;
    // Ends the recording and finishes its file; reports nothing.
    virtual void stop() = 0;
    // The length of a finished file; none when it cannot be read.
    virtual std::optional<double> duration(const QString &path) const = 0;

    // Runs on the main thread after the engine stopped by itself (and is
    // already idle).
    std::function<void(VoiceEngineStop)> onStoppedItself;
};

} // namespace pellum
