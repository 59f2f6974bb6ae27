#include "ondevice/LocalModelPaths.h"

#include "core/AppPaths.h"

#include <QDir>

#include <filesystem>
#include <system_error>

namespace velka {

LocalModelPathsError::LocalModelPathsError(const QString& repoId)
    : Error(QStringLiteral("Invalid Hugging Face repo id: ") + repoId, QStringLiteral("LocalModelPathsError"))
{
}

namespace LocalModelPaths {

namespace {

// Creates the folder with its parents; a failure throws the file system's error.
QString ensureFolder(const QString& path)
{
    std::error_code error;
    const std::filesystem::path native(path.toStdString());
    std::filesystem::create_directories(native, error);
    if (!error && !std::filesystem::is_directory(native, error)) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) {
        throw AppPathsError(error.value(), QStringLiteral("The folder “%1” could not be created: %2.")
                                               .arg(path, QString::fromLocal8Bit(error.message().c_str())));
    }
    return path;
}

} // namespace

QString huggingFaceDownloadBase()
{
    return ensureFolder(AppPaths::modelsDirectory() + QStringLiteral("/HuggingFace"));
}

QString huggingFaceRepoDirectory(const QString& repoId)
{
    const QStringList pieces = repoId.split(u'/', Qt::SkipEmptyParts);
    bool valid = pieces.size() == 2;
    for (const QString& piece : pieces) {
        if (piece == u"." || piece == u".." || piece.contains(u'\\') || piece.contains(QChar(0))) {
            valid = false;
        }
    }
    if (!valid) {
        throw LocalModelPathsError(repoId);
    }
    return huggingFaceDownloadBase() + QStringLiteral("/models/") + pieces[0] + u'/' + pieces[1];
}

QString parakeetModelsDirectory(ParakeetVersion version)
{
    return ensureFolder(AppPaths::modelsDirectory() + QStringLiteral("/ParakeetModels")) + u'/'
        + parakeetFolderName(version);
}

QString parakeetFolderName(ParakeetVersion version)
{
    return QStringLiteral("parakeet-tdt-0.6b-") + parakeetVersionText(version);
}

QString parakeetRepoId(ParakeetVersion version)
{
    return QStringLiteral("mlx-community/") + parakeetFolderName(version);
}

} // namespace LocalModelPaths

} // namespace velka
