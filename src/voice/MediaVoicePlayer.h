#pragma once

// The playback engine of this system: Qt Multimedia's player with an audio
// output, a fresh player per file (so a replaced file's late signals never
// reach the new one). The length comes from the file itself at once; a
// position asked for before the media is loaded is applied when it is.

#include "voice/VoicePlaybackEngine.h"

#include <QObject>

#include <memory>
#include <optional>

class QAudioOutput;
class QMediaPlayer;

namespace pellum {

class MediaVoicePlayer final : public QObject, public VoicePlaybackEngine {
    Q_OBJECT

public:
    explicit MediaVoicePlayer(QObject *parent = nullptr);
    ~MediaVoicePlayer() override;

    double play(const QString &path, const QString &mime) override;
    void resume() override;
    void pause() override;
    void stop() override;
    double currentTime() const override;
    void seek(double seconds) override;

    bool isLoaded() const { return player_ != nullptr; }

private:
    void statusChanged(QMediaPlayer *player, int status);
    void failed(QMediaPlayer *player);

    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QAudioOutput> output_;
    bool loaded_ = false;
    std::optional<qint64> pendingPosition_;
};

} // namespace pellum
