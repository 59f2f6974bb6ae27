#include "ui/components/DetailPresenterBase.h"

#include "audio/RecordingPlayer.h"

namespace velka::ui {

DetailPresenterBase::DetailPresenterBase(PostTransformPort& transforms, RecordingPlayer& player, QObject* parent)
    : QObject(parent), m_transforms(transforms), m_player(player), m_playback(player)
{
    connect(&m_transforms, &PostTransformPort::statesChanged, this, &DetailPresenterBase::changed);
    connect(&m_player, &RecordingPlayer::isPlayingChanged, this, &DetailPresenterBase::playbackChanged);
    connect(&m_player, &RecordingPlayer::durationChanged, this, &DetailPresenterBase::playbackChanged);
    connect(&m_player, &RecordingPlayer::currentTimeChanged, this, [this] {
        m_playback.followPlayer();
        emit playbackChanged();
    });
}

PostTransformState DetailPresenterBase::transformState() const
{
    const std::optional<PostTransformTarget> target = transformTarget();
    return target ? m_transforms.state(*target) : PostTransformState{};
}

void DetailPresenterBase::beginScrub()
{
    m_playback.beginScrub();
    emit playbackChanged();
}

void DetailPresenterBase::scrub(double seconds)
{
    m_playback.scrub(seconds);
    emit playbackChanged();
}

void DetailPresenterBase::endScrub()
{
    m_playback.endScrub();
    emit playbackChanged();
}

} // namespace velka::ui
