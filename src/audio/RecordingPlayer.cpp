#include "audio/RecordingPlayer.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace velka {

RecordingPlayer::RecordingPlayer(AudioPlaybackBackendFactory factory, Clock& clock, QObject* parent)
    : QObject(parent), m_factory(factory ? std::move(factory) : AudioPlaybackBackendFactory(makeSystemPlaybackBackend)), m_clock(clock)
{
}

RecordingPlayer::~RecordingPlayer()
{
    *m_alive = false;
    m_timer.cancel();
    if (m_player) {
        m_player->onFinished = nullptr;
        m_player->stop();
    }
}

void RecordingPlayer::load(const QString& url)
{
    if (m_url && *m_url == url) {
        return;
    }
    stop();
    setUrl(url);
    std::unique_ptr<AudioPlaybackBackend> player = m_factory();
    if (!player || !player->open(url)) {
        setUrl(std::nullopt);
        m_player.reset();
        setDuration(0);
        setCurrentTime(0);
        setPlaying(false);
        return;
    }
    QPointer<RecordingPlayer> self(this);
    const std::uint64_t generation = ++m_playerGeneration;
    player->onFinished = [self, generation](bool) {
        // May arrive on another thread: state changes only on ours. A finish queued by a player
        // that has been replaced since must not end the playback of the new one.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, generation] {
            if (self && self->m_player && self->m_playerGeneration == generation) {
                self->finished();
            }
        }, Qt::QueuedConnection);
    };
    player->prepareToPlay();
    m_player = std::move(player);
    setDuration(m_player->duration());
    setCurrentTime(0);
    setPlaying(false);
}

void RecordingPlayer::unload()
{
    stop();
    setUrl(std::nullopt);
    setDuration(0);
    setCurrentTime(0);
}

void RecordingPlayer::togglePlayPause()
{
    if (m_isPlaying) {
        pause();
        return;
    }
    if (!m_player) {
        return;
    }
    if (m_player->play()) {
        setPlaying(true);
        startTimer();
    }
}

void RecordingPlayer::pause()
{
    if (!m_player) {
        return;
    }
    m_player->pause();
    setPlaying(false);
    m_timer.cancel();
}

void RecordingPlayer::seek(double time)
{
    if (!m_player) {
        return;
    }
    m_player->setCurrentTime(std::max(0.0, std::min(time, m_duration)));
    setCurrentTime(m_player->currentTime());
}

void RecordingPlayer::stop()
{
    if (m_player) {
        m_player->onFinished = nullptr;
        m_player->stop();
        m_player.reset();
    }
    setPlaying(false);
    m_timer.cancel();
}

void RecordingPlayer::startTimer()
{
    m_timer.cancel();
    std::weak_ptr<bool> alive = m_alive;
    m_timer = m_clock.repeating(kTickInterval, [this, alive] {
        if (auto a = alive.lock(); a && *a) {
            tick();
        }
    });
}

void RecordingPlayer::tick()
{
    if (m_player) {
        setCurrentTime(m_player->currentTime());
    }
}

void RecordingPlayer::finished()
{
    setPlaying(false);
    setCurrentTime(m_duration);
    m_timer.cancel();
}

void RecordingPlayer::setUrl(std::optional<QString> url)
{
    if (m_url != url) {
        m_url = std::move(url);
        emit urlChanged();
    }
}

void RecordingPlayer::setPlaying(bool playing)
{
    if (m_isPlaying != playing) {
        m_isPlaying = playing;
        emit isPlayingChanged();
    }
}

void RecordingPlayer::setCurrentTime(double time)
{
    if (m_currentTime != time) {
        m_currentTime = time;
        emit currentTimeChanged();
    }
}

void RecordingPlayer::setDuration(double duration)
{
    if (m_duration != duration) {
        m_duration = duration;
        emit durationChanged();
    }
}

} // namespace velka
