#pragma once

// Where on-device models live, below the application's models folder:
//   Models/HuggingFace/models/<owner>/<name>/<folder>   Whisper-family models, one repository each
//   Models/ParakeetModels/parakeet-tdt-0.6b-v2|v3        the Parakeet versions
// Stateless; any thread.

#include "core/runtime/Error.h"
#include "ondevice/LocalModelCatalog.h"

#include <QString>

namespace velka {

// A repository id that is not exactly "<owner>/<name>" with two usable pieces.
class LocalModelPathsError : public Error {
public:
    explicit LocalModelPathsError(const QString& repoId);
    static QString domain() { return QStringLiteral("Velka.LocalModelPaths"); }
    int code() const noexcept { return 1; }
};

namespace LocalModelPaths {

// Models/HuggingFace, created with any missing parents. Throws AppPathsError.
QString huggingFaceDownloadBase();
// HuggingFace/models/<owner>/<name>; creates the hub base, not the repository folder. Empty
// pieces ("a//b", "/a/b/") are dropped; a count other than two, or a piece that is "." or "..",
// or holds a backslash or NUL, throws LocalModelPathsError.
QString huggingFaceRepoDirectory(const QString& repoId);
// Models/ParakeetModels/<version folder>; creates ParakeetModels, not the version folder.
QString parakeetModelsDirectory(ParakeetVersion version);
// "parakeet-tdt-0.6b-v2" or "parakeet-tdt-0.6b-v3".
QString parakeetFolderName(ParakeetVersion version);
// "mlx-community/parakeet-tdt-0.6b-v2" or "...-v3".
QString parakeetRepoId(ParakeetVersion version);

} // namespace LocalModelPaths

} // namespace velka
