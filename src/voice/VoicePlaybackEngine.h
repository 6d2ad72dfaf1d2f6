#pragma once

// The playback engine as the player controller sees it: load one plain
// audio file and learn its length, resume, pause, stop, the position and a
// move to another one, and a report of the end or a failure.

#include <QString>

#include <functional>

namespace pellum {

enum class VoicePlaybackEvent { finished, pausedBySystem, failed };

class VoicePlaybackEngine {
public:
    virtual ~VoicePlaybackEngine() = default;
    // Drops any previous file, loads this one without starting sound and
    // returns its length in seconds. Throws when it cannot be played.
    virtual double play(const QString &path, const QString &mime) = 0;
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

} // namespace pellum
