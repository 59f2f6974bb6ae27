#include "ondevice/inference/InferenceError.h"

namespace velka::inference {

ModelFileError::ModelFileError(QString message)
    : Error(std::move(message), QStringLiteral("ModelFileError"))
{
}

AudioFileError::AudioFileError(QString message)
    : Error(std::move(message), QStringLiteral("AudioFileError"))
{
}

} // namespace velka::inference
