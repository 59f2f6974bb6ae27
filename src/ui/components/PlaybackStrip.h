#pragma once

// The playback strip of a detail pane over the shared player: the play button's title and symbol,
// the slider and the two time labels. While the user drags the slider it holds the dragged time
// instead of following the player, and the player seeks there once the drag ends.

#include <QString>

namespace velka {
class RecordingPlayer;
}

namespace velka::ui {

class PlaybackStrip {
public:
    explicit PlaybackStrip(RecordingPlayer& player);

    QString playTitle() const;  // "Pause" while playing, else "Play"
    QString playSymbol() const; // "pause.fill" / "play.fill"
    double sliderMaximum() const;
    double sliderValue() const;
    QString currentTimeText() const;
    QString durationTimeText() const;
    bool isScrubbing() const { return m_scrubbing; }
    double scrubTime() const { return m_scrubTime; }

    void beginScrub();
    void scrub(double seconds);
    void endScrub();
    // The player moved: the slider follows unless the user holds it.
    void followPlayer();
    // Another item is shown: the slider starts again from the player's position.
    void restartFromPlayer();

private:
    RecordingPlayer& m_player;
    bool m_scrubbing = false;
    double m_scrubTime = 0;
};

} // namespace velka::ui
