#pragma once

#include "core/runtime/Error.h"

namespace velka::inference {

// A model folder or one of its files cannot be used: missing, unreadable, malformed or of an
// unsupported layout. The message names the file and what is wrong with it.
class ModelFileError : public Error {
public:
    explicit ModelFileError(QString message);
};

// An audio file cannot be read or converted for recognition.
class AudioFileError : public Error {
public:
    explicit AudioFileError(QString message);
};

} // namespace velka::inference
