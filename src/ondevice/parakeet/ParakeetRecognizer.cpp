#include "ondevice/parakeet/ParakeetRecognizer.h"

namespace velka::parakeet {

class ParakeetModel {};

bool isParakeetModelFolderComplete(const QString& folder)
{
    return false;
}

ParakeetRecognizer::~ParakeetRecognizer() = default;

std::shared_ptr<ParakeetRecognizer> ParakeetRecognizer::load(const QString& folder, int threads)
{
    throw inference::ModelFileError(QStringLiteral("The Parakeet recognizer is not implemented yet."));
}

QString ParakeetRecognizer::transcribeFile(const QString& wavPath, const CancelToken& cancel)
{
    throw inference::ModelFileError(QStringLiteral("The Parakeet recognizer is not implemented yet."));
}

QString ParakeetRecognizer::transcribeSamples(const std::vector<float>& samples16k, const CancelToken& cancel)
{
    throw inference::ModelFileError(QStringLiteral("The Parakeet recognizer is not implemented yet."));
}

QString ParakeetRecognizer::versionText() const
{
    return m_version;
}

} // namespace velka::parakeet
