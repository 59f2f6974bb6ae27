#include "dictation/RecordingSounds.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

namespace velka {

RecordingSounds::RecordingSounds(QString themeFolder, QObject* parent)
    : QObject(parent), m_themeFolder(std::move(themeFolder))
{
}

RecordingSounds::~RecordingSounds() = default;

QString RecordingSounds::soundFile(const QString& name) const
{
    QString file;
    if (name == QLatin1String("Tink")) {
        file = QStringLiteral("message.oga");
    } else if (name == QLatin1String("Basso")) {
        file = QStringLiteral("dialog-warning.oga");
    } else {
        return {};
    }
    const QFileInfo info(m_themeFolder + QLatin1Char('/') + file);
    return info.isFile() ? info.absoluteFilePath() : QString();
}

void RecordingSounds::play(const QString& name)
{
    const QString file = soundFile(name);
    if (file.isEmpty()) {
        return;
    }
    // Created on first use: most recordings never reach a limit.
    if (!m_player) {
        m_player = new QMediaPlayer(this);
        m_output = new QAudioOutput(this);
        m_player->setAudioOutput(m_output);
    }
    m_player->stop();
    m_player->setSource(QUrl::fromLocalFile(file));
    m_player->play();
}

} // namespace velka
