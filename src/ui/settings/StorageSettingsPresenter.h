#pragma once

// The Storage pane: whether the audio and the transcript of each dictation are kept, and where
// recordings live. The two choices are the application model's; the pane stores nothing. The
// folder's path is shown (selectable) with a line saying why, when it cannot be created or opened.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace velka {
class AppModel;
}

namespace velka::ui {

struct StorageFolderPorts {
    // The recordings folder, created when missing; throws when it cannot be located or created.
    // Unset: the application's own folder.
    std::function<QString()> recordingsDirectory;
    // Shows the folder in the file manager; false when nothing could open it. Unset: the
    // desktop's default handler.
    std::function<bool(const QString& path)> openFolder;
};

class StorageSettingsPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Settings window")
    Q_PROPERTY(bool keepRecordings READ keepRecordings NOTIFY changed)
    Q_PROPERTY(bool keepTranscripts READ keepTranscripts NOTIFY changed)
    Q_PROPERTY(bool togglesEnabled READ togglesEnabled NOTIFY changed)
    Q_PROPERTY(QString recordingsPath READ recordingsPath NOTIFY changed)
    Q_PROPERTY(QString folderError READ folderError NOTIFY changed)
public:
    StorageSettingsPresenter(AppModel& model, StorageFolderPorts ports = {}, QObject* parent = nullptr);

    bool keepRecordings() const;
    bool keepTranscripts() const;
    bool togglesEnabled() const;
    QString recordingsPath() const { return m_path; }
    QString folderError() const { return m_error; }

    // Refused while a recording runs (a click queued before it started included).
    Q_INVOKABLE void setKeepRecordings(bool keep);
    Q_INVOKABLE void setKeepTranscripts(bool keep);
    // Locates (creating when missing) and opens the folder; a failure shows in `folderError`.
    Q_INVOKABLE void openFolder();

Q_SIGNALS:
    void changed();

private:
    // Locates the folder again; the path on success, else empty with the error set.
    QString locateFolder();

    QPointer<AppModel> m_model;
    StorageFolderPorts m_ports;
    QString m_path;
    QString m_error;
};

} // namespace velka::ui
