#include "ui/settings/StorageSettingsPresenter.h"

#include "app/AppModel.h"
#include "core/AppPaths.h"
#include "core/runtime/Error.h"

#include <QDesktopServices>
#include <QUrl>

#include <exception>

namespace velka::ui {

StorageSettingsPresenter::StorageSettingsPresenter(AppModel& model, StorageFolderPorts ports, QObject* parent)
    : QObject(parent), m_model(&model), m_ports(std::move(ports))
{
    if (!m_ports.recordingsDirectory) {
        m_ports.recordingsDirectory = [] { return AppPaths::recordingsDirectory(); };
    }
    if (!m_ports.openFolder) {
        m_ports.openFolder = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    }
    connect(&model, &AppModel::keepRecordingsChanged, this, &StorageSettingsPresenter::changed);
    connect(&model, &AppModel::keepTranscriptsChanged, this, &StorageSettingsPresenter::changed);
    connect(&model, &AppModel::isRecordingChanged, this, &StorageSettingsPresenter::changed);
    locateFolder();
}

bool StorageSettingsPresenter::keepRecordings() const
{
    return m_model && m_model->keepRecordings();
}

bool StorageSettingsPresenter::keepTranscripts() const
{
    return m_model && m_model->keepTranscripts();
}

bool StorageSettingsPresenter::togglesEnabled() const
{
    return m_model && !m_model->isRecording();
}

void StorageSettingsPresenter::setKeepRecordings(bool keep)
{
    if (togglesEnabled()) {
        m_model->setKeepRecordings(keep);
    }
    // A refused flip puts the switch back.
    Q_EMIT changed();
}

void StorageSettingsPresenter::setKeepTranscripts(bool keep)
{
    if (togglesEnabled()) {
        m_model->setKeepTranscripts(keep);
    }
    Q_EMIT changed();
}

QString StorageSettingsPresenter::locateFolder()
{
    try {
        m_path = m_ports.recordingsDirectory();
        m_error.clear();
    } catch (const Error& error) {
        m_path.clear();
        m_error = error.message();
    } catch (const std::exception& error) {
        m_path.clear();
        m_error = QString::fromLocal8Bit(error.what());
    }
    if (m_path.isEmpty() && m_error.isEmpty()) {
        m_error = QStringLiteral("The recordings folder could not be located.");
    }
    return m_path;
}

void StorageSettingsPresenter::openFolder()
{
    const QString path = locateFolder();
    if (!path.isEmpty() && !m_ports.openFolder(path)) {
        m_error = QStringLiteral("Couldn't open the folder in the file manager.");
    }
    Q_EMIT changed();
}

} // namespace velka::ui
