#pragma once

// The one mapping from a Whisper model identifier to its hub repository and local folder names,
// shared by downloading, size lookup, installed-model lookup and loading.

#include <QString>
#include <QStringList>

#include <optional>

namespace velka {

struct WhisperKitModelSpec {
    QString localModelId;
    // The model identifier the pipeline is created for.
    QString whisperKitVariant;
    // "<owner>/<name>" on the model hub.
    QString repoId;
    std::optional<QString> hfToken;
    // The folder inside the repository's local directory that holds the model's files.
    std::optional<QString> preferredFolderName;
    QStringList alternateFolderNames;
    QString downloadSearchVariant;

    // The preferred folder name (when present and not empty), then the alternates.
    QStringList folderCandidates() const;
    // Whether a folder of this name holds this model: a candidate in any letter case, or the
    // preferred name followed by "_" and a size with its unit ("_954MB", "_1.5gb").
    bool matchesLocalFolderName(const QString& name) const;
};

namespace WhisperKitModelSpecResolver {
WhisperKitModelSpec resolve(const QString& localModelId);
}

} // namespace velka
