#include "audio/FfmpegMedia.h"
#include "audio/RecordingPlayer.h"
#include "audio/WavFile.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

namespace velka {

namespace {

class QtPlaybackBackend final : public AudioPlaybackBackend {
public:
    QtPlaybackBackend()
    {
        m_player.setAudioOutput(&m_output);
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_player, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia && onFinished) {
                onFinished(true);
            }
        });
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player, [this](QMediaPlayer::Error error, const QString&) {
            if (error != QMediaPlayer::NoError && m_player.playbackState() != QMediaPlayer::StoppedState && onFinished) {
                onFinished(false);
            }
        });
    }

    bool open(const QString& path) override
    {
        if (!QFileInfo(path).isFile()) {
            return false;
        }
        // The length is known up front: our reader for WAV, FFmpeg for the rest.
        const double wav = WavReader::durationOf(path);
        if (wav >= 0) {
            m_duration = wav;
        } else if (auto probed = probeMediaDuration(path)) {
            m_duration = *probed;
        } else {
            return false;
        }
        m_player.setSource(QUrl::fromLocalFile(path));
        return m_player.error() == QMediaPlayer::NoError;
    }
    void prepareToPlay() override {}
    bool play() override
    {
        m_player.play();
        return m_player.error() == QMediaPlayer::NoError;
    }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    double duration() const override { return m_duration; }
    double currentTime() const override { return static_cast<double>(m_player.position()) / 1000.0; }
    void setCurrentTime(double seconds) override { m_player.setPosition(static_cast<qint64>(seconds * 1000.0 + 0.5)); }

private:
    QMediaPlayer m_player;
    QAudioOutput m_output;
    double m_duration = 0;
};

} // namespace

std::unique_ptr<AudioPlaybackBackend> makeSystemPlaybackBackend()
{
    return std::make_unique<QtPlaybackBackend>();
}

} // namespace velka
