#pragma once

// What the Parakeet engine needs of the Parakeet recognition library: a completeness test of a
// model folder and a loaded recognizer that turns a WAV file into text. Blocking calls, made on
// workers; a loaded recognizer may be used by several transcriptions one after another.

#include "core/runtime/CancelToken.h"
#include "ondevice/LocalModelCatalog.h"

#include <QString>

#include <memory>

namespace velka {

class ParakeetRecognizerSession {
public:
    virtual ~ParakeetRecognizerSession();
    // The transcript of a 16 kHz-or-other WAV file; throws an Error, or CancelledError.
    virtual QString transcribeFile(const QString& wavPath, const CancelToken& cancel) = 0;
};

class ParakeetRecognizerBackend {
public:
    virtual ~ParakeetRecognizerBackend();
    virtual bool isModelFolderComplete(const QString& folder, ParakeetVersion version) const = 0;
    // Loads the models of a folder; throws an Error when they cannot be used.
    virtual std::shared_ptr<ParakeetRecognizerSession> load(const QString& folder, ParakeetVersion version) = 0;
};

} // namespace velka
