#pragma once

// What a media file says about itself, read synchronously with libavformat.

#include <QString>

#include <optional>

namespace pellum::platform {

struct AudioFileInfo {
    double seconds = 0; // the first audio stream's length
    int sampleRate = 0;
    int channels = 0;
};

// None when the file cannot be opened, holds no audio stream, or its sample
// rate or length is not above 0 (or not finite).
std::optional<AudioFileInfo> probeAudioFile(const QString &path);

} // namespace pellum::platform
