#include "voice/MediaVoicePlayer.h"

#include "platform/ThreadPools.h"
#include "platform/desktop/MediaProbe.h"

#include <QAudioOutput>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace pellum {

MediaVoicePlayer::MediaVoicePlayer(QObject *parent)
    : QObject(parent)
{ }

MediaVoicePlayer::~MediaVoicePlayer()
{
    stop();
}

QCoro::Task<double> MediaVoicePlayer::play(QString path, QString mime)
{
    Q_UNUSED(mime); // the container says what it holds
    stop();
    const quint64 load = loads_;
    // The length at once and from the file itself (the player learns it
    // late), read off the GUI thread: a long file's index takes a while.
    QFuture<std::optional<platform::AudioFileInfo>> probing
        = QtConcurrent::run(platform::jobPool(), [path] { return platform::probeAudioFile(path); });
    QPointer<MediaVoicePlayer> self(this);
    const std::optional<platform::AudioFileInfo> info = co_await probing;
    if (!self || loads_ != load)
        throw VoicePlaybackSuperseded();
    if (!info)
        throw VoicePlaybackFailure();
    auto player = std::make_unique<QMediaPlayer>();
    auto output = std::make_unique<QAudioOutput>();
    player->setAudioOutput(output.get());
    QMediaPlayer *raw = player.get();
    connect(raw, &QMediaPlayer::mediaStatusChanged, this,
        [this, raw](QMediaPlayer::MediaStatus status) { statusChanged(raw, int(status)); });
    connect(raw, &QMediaPlayer::errorOccurred, this, [this, raw] { failed(raw); });
    connect(raw, &QMediaPlayer::seekableChanged, this, [this, raw] {
        if (raw == player_.get())
            applyPendingPosition();
    });
    // Current before its source is set: the player may report on it at once.
    player_ = std::move(player);
    output_ = std::move(output);
    loaded_ = false;
    pendingPosition_.reset();
    playWanted_ = false;
    seekableAwaited_ = false;
    player_->setSource(QUrl::fromLocalFile(path));
    if (player_->error() != QMediaPlayer::NoError) {
        stop();
        throw VoicePlaybackFailure();
    }
    co_return info->seconds;
}

void MediaVoicePlayer::statusChanged(QMediaPlayer *player, int status)
{
    if (player != player_.get())
        return;
    switch (QMediaPlayer::MediaStatus(status)) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
        loaded_ = true;
        applyPendingPosition();
        return;
    case QMediaPlayer::EndOfMedia:
        report(VoicePlaybackEvent::finished);
        return;
    case QMediaPlayer::InvalidMedia:
        failed(player);
        return;
    default:
        return;
    }
}

void MediaVoicePlayer::applyPendingPosition()
{
    // A position set before the media is loaded, or while the player cannot
    // seek yet (it learns that after loading), would be lost. Sound asked
    // for meanwhile starts only once the position is taken: started
    // earlier, it would run from the beginning under the waiting position.
    if (!player_ || !loaded_ || !pendingPosition_)
        return;
    if (!player_->isSeekable()) {
        if (!seekableAwaited_) {
            // Loaded but not (yet) seekable: the report may follow in the
            // same turn. If it does not, the position is given up, so the
            // time shown and the sound heard agree.
            seekableAwaited_ = true;
            const quint64 load = loads_;
            QMetaObject::invokeMethod(
                this,
                [this, load] {
                    if (load != loads_)
                        return;
                    seekableAwaited_ = false;
                    if (!player_ || !pendingPosition_ || player_->isSeekable())
                        return;
                    pendingPosition_.reset();
                    startIfWanted();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    const qint64 ms = *pendingPosition_;
    pendingPosition_.reset();
    player_->setPosition(ms);
    startIfWanted();
}

void MediaVoicePlayer::startIfWanted()
{
    if (!player_ || !playWanted_)
        return;
    playWanted_ = false;
    player_->play();
    if (player_->error() != QMediaPlayer::NoError)
        report(VoicePlaybackEvent::failed);
}

void MediaVoicePlayer::failed(QMediaPlayer *player)
{
    if (player != player_.get())
        return;
    report(VoicePlaybackEvent::failed);
}

void MediaVoicePlayer::report(VoicePlaybackEvent event)
{
    // On the next turn of the event loop, never inside the player's own
    // signal: the handler may stop, and so destroy, that player. Dropped
    // when another file or a stop came in between.
    const quint64 load = loads_;
    QMetaObject::invokeMethod(
        this,
        [this, load, event] {
            if (load == loads_ && player_ && onEvent)
                onEvent(event);
        },
        Qt::QueuedConnection);
}

void MediaVoicePlayer::resume()
{
    if (!player_ || player_->error() != QMediaPlayer::NoError)
        throw VoicePlaybackFailure();
    if (pendingPosition_) {
        // Starts from the waiting position once the player takes it.
        playWanted_ = true;
        return;
    }
    player_->play();
    if (player_->error() != QMediaPlayer::NoError)
        throw VoicePlaybackFailure();
}

void MediaVoicePlayer::pause()
{
    playWanted_ = false;
    if (player_)
        player_->pause();
}

void MediaVoicePlayer::stop()
{
    ++loads_;
    if (!player_)
        return;
    std::unique_ptr<QMediaPlayer> player = std::move(player_);
    std::unique_ptr<QAudioOutput> output = std::move(output_);
    disconnect(player.get(), nullptr, this, nullptr);
    player->stop();
    loaded_ = false;
    pendingPosition_.reset();
    playWanted_ = false;
    seekableAwaited_ = false;
}

double MediaVoicePlayer::currentTime() const
{
    if (!player_)
        return 0;
    if (pendingPosition_)
        return double(*pendingPosition_) / 1000.0;
    return double(player_->position()) / 1000.0;
}

void MediaVoicePlayer::seek(double seconds)
{
    if (!player_ || !std::isfinite(seconds))
        return;
    const qint64 ms = qint64(std::llround(std::max(0.0, seconds) * 1000.0));
    pendingPosition_ = ms;
    applyPendingPosition();
}

} // namespace pellum
