#include "ui/components/PlaybackStrip.h"

#include "audio/RecordingPlayer.h"
#include "ui/components/DisplayFormat.h"

#include <algorithm>

namespace velka::ui {

PlaybackStrip::PlaybackStrip(RecordingPlayer& player) : m_player(player), m_scrubTime(player.currentTime()) {}

QString PlaybackStrip::playTitle() const
{
    return m_player.isPlaying() ? QStringLiteral("Pause") : QStringLiteral("Play");
}

QString PlaybackStrip::playSymbol() const
{
    return m_player.isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

double PlaybackStrip::sliderMaximum() const
{
    // A slider of zero length cannot be drawn or dragged.
    return std::max(m_player.duration(), 0.01);
}

double PlaybackStrip::sliderValue() const
{
    return m_scrubbing ? m_scrubTime : m_player.currentTime();
}

QString PlaybackStrip::currentTimeText() const
{
    return minuteSecondText(m_player.currentTime());
}

QString PlaybackStrip::durationTimeText() const
{
    return minuteSecondText(m_player.duration());
}

void PlaybackStrip::beginScrub()
{
    m_scrubbing = true;
    m_scrubTime = m_player.currentTime();
}

void PlaybackStrip::scrub(double seconds)
{
    m_scrubTime = seconds;
}

void PlaybackStrip::endScrub()
{
    m_scrubbing = false;
    if (m_player.player()) {
        m_player.seek(m_scrubTime);
    }
    m_scrubTime = m_player.currentTime();
}

void PlaybackStrip::followPlayer()
{
    if (!m_scrubbing) {
        m_scrubTime = m_player.currentTime();
    }
}

void PlaybackStrip::restartFromPlayer()
{
    m_scrubTime = m_player.currentTime();
}

} // namespace velka::ui
