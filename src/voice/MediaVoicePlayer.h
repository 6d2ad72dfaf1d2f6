#pragma once

// The playback engine of this system: Qt Multimedia's player with an audio
// output, a fresh player per file (so a replaced file's late signals never
// reach the new one). The length is read from the file itself on a worker
// thread before the player is made; a position asked for before the media
// is loaded and seekable is applied when it is, and sound asked for
// meanwhile starts from there.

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

    QCoro::Task<double> play(QString path, QString mime) override;
    void resume() override;
    void pause() override;
    void stop() override;
    double currentTime() const override;
    void seek(double seconds) override;

private:
    friend struct VoiceTestAccess;

    bool isLoaded() const { return player_ != nullptr; }
    // The player has the media loaded and took any position asked for.
    bool isReady() const { return player_ != nullptr && loaded_ && !pendingPosition_; }

    void statusChanged(QMediaPlayer *player, int status);
    void failed(QMediaPlayer *player);
    void report(VoicePlaybackEvent event);
    void applyPendingPosition();
    void startIfWanted();

    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QAudioOutput> output_;
    bool loaded_ = false;
    std::optional<qint64> pendingPosition_;
    // Sound asked for while a position waits.
    bool playWanted_ = false;
    // Loaded without being seekable: the waiting position's last chance is
    // on its way.
    bool seekableAwaited_ = false;
    // Counts loads and stops: a length read for an older one is dropped.
    quint64 loads_ = 0;
};

} // namespace pellum
