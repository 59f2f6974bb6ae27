#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QAudioOutput;
class QMediaPlayer;

namespace velka {

// The short alerts of the recording watches, from the desktop's sound theme: "Tink" is the
// freedesktop "message" sound, "Basso" its "dialog-warning". A sound that is not installed is
// skipped silently. Main thread.
class RecordingSounds : public QObject {
    Q_OBJECT
public:
    // `themeFolder` holds the theme's sounds (tests point it elsewhere).
    explicit RecordingSounds(QString themeFolder = QStringLiteral("/usr/share/sounds/freedesktop/stereo"),
                             QObject* parent = nullptr);
    ~RecordingSounds() override;

    // The file of a named alert, or empty when it is unknown or not installed.
    QString soundFile(const QString& name) const;
    void play(const QString& name);

private:
    QString m_themeFolder;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
};

} // namespace velka
