#pragma once

// The playback engine as the player controller sees it: load one plain
// audio file and learn its length, resume, pause, stop, the position and a
// move to another one, and a report of the end or a failure.

#include <QString>

#include <functional>

namespace QCoro {
template <typename T> class Task;
} // namespace QCoro

namespace pellum {

enum class VoicePlaybackEvent { finished, pausedBySystem, failed };

class VoicePlaybackEngine {
public:
    virtual ~VoicePlaybackEngine() = default;
    // Drops any previous file, loads this one without starting sound and
    // returns its length in seconds. Fails when it cannot be played, and
    // with VoicePlaybackSuperseded when another `play` or a `stop` came
    // before it was ready (nothing of it is kept then).
    virtual QCoro::Task<double> play(QString path, QString mime) = 0;
    // Starts or continues sound; throws when nothing is loaded or it does
    // not begin.
    virtual void resume() = 0;
    virtual void pause() = 0;
    // Unloads; no event is reported for the old file afterwards.
    virtual void stop() = 0;
    // Seconds; 0 when nothing is loaded.
    virtual double currentTime() const = 0;
    // Ignored when nothing is loaded; not clamped here.
    virtual void seek(double seconds) = 0;

    // Runs on the main thread, for the current file only.
    std::function<void(VoicePlaybackEvent)> onEvent;
};

class VoicePlaybackFailure : public std::exception {
public:
    const char *what() const noexcept override { return "the recording cannot be played"; }
};

// A load overtaken by another file or by a stop before it was ready.
class VoicePlaybackSuperseded final : public VoicePlaybackFailure {
public:
    const char *what() const noexcept override { return "another recording was loaded meanwhile"; }
};

} // namespace pellum
