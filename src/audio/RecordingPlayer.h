#pragma once

#include "core/runtime/Clock.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velka {

// One platform audio player for one file.
class AudioPlaybackBackend {
public:
    virtual ~AudioPlaybackBackend() = default;
    // False for a file it cannot play.
    virtual bool open(const QString& path) = 0;
    virtual void prepareToPlay() = 0;
    // True when playback started.
    virtual bool play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual double duration() const = 0;
    virtual double currentTime() const = 0;
    virtual void setCurrentTime(double seconds) = 0;
    // Called (on any thread) when playback reaches the end; the flag says whether it ended well.
    std::function<void(bool successfully)> onFinished;
};

using AudioPlaybackBackendFactory = std::function<std::unique_ptr<AudioPlaybackBackend>()>;

// The real player: QMediaPlayer with a QAudioOutput. Lengths of WAV files come from our own
// reader, others from FFmpeg, synchronously, so a file that cannot be read fails to open.
std::unique_ptr<AudioPlaybackBackend> makeSystemPlaybackBackend();

// The object behind the History and Inbox play button, time line and scrubber.
class RecordingPlayer : public QObject {
    Q_OBJECT
public:
    explicit RecordingPlayer(AudioPlaybackBackendFactory factory = {}, Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~RecordingPlayer() override;

    const std::optional<QString>& url() const { return m_url; }
    bool isPlaying() const { return m_isPlaying; }
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    // The views seek through it; none when nothing is loaded.
    AudioPlaybackBackend* player() const { return m_player.get(); }

    void load(const QString& url);
    void unload();
    void togglePlayPause();
    void pause();
    // The scrubber was released at `time`: position the player within 0...duration and show
    // the position it reports.
    void seek(double time);

    static constexpr std::chrono::milliseconds kTickInterval{50};

signals:
    void urlChanged();
    void isPlayingChanged();
    void currentTimeChanged();
    void durationChanged();

private:
    void stop();
    void startTimer();
    void tick();
    void finished();
    void setUrl(std::optional<QString> url);
    void setPlaying(bool playing);
    void setCurrentTime(double time);
    void setDuration(double duration);

    AudioPlaybackBackendFactory m_factory;
    Clock& m_clock;
    std::optional<QString> m_url;
    bool m_isPlaying = false;
    double m_currentTime = 0;
    double m_duration = 0;
    std::unique_ptr<AudioPlaybackBackend> m_player;
    std::uint64_t m_playerGeneration = 0; // which opened player a finish belongs to
    TimerHandle m_timer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velka
