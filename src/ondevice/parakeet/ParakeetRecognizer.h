#pragma once

#include "core/runtime/CancelToken.h"
#include "ondevice/inference/InferenceError.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace velka::parakeet {

// True when `folder` holds a Parakeet TDT model in its safetensors conversion: config.json
// decodes as a Parakeet configuration and model.safetensors has a complete header whose tensors
// all lie inside the file. Cheap (reads config.json and the weights' header only); an empty or
// missing folder is not complete.
bool isParakeetModelFolderComplete(const QString& folder);

class ParakeetModel;

// A loaded Parakeet TDT model (FastConformer encoder, LSTM prediction network, TDT joint), ready
// to transcribe 16 kHz speech. Blocking: call it from a worker thread. Calls are serialised; the
// engine keeps shared ownership while it transcribes, so releasing the recognizer elsewhere never
// frees what a running call uses.
//
// Errors: inference::ModelFileError (naming the file) when the folder cannot be loaded,
// inference::AudioFileError for an unreadable recording, CancelledError when `cancel` fires
// (checked between encoder layers and between windows).
class ParakeetRecognizer {
public:
    // `threads` 0 applies the shared worker rule to the machine's cores.
    static std::shared_ptr<ParakeetRecognizer> load(const QString& folder, int threads = 0);
    ~ParakeetRecognizer();

    QString transcribeFile(const QString& wavPath, const CancelToken& cancel = CancelToken::none());
    QString transcribeSamples(const std::vector<float>& samples16k, const CancelToken& cancel = CancelToken::none());

    // A short description of the loaded model for logs and diagnostics.
    QString versionText() const;

private:
    ParakeetRecognizer() = default;

    QString m_folder;
    QString m_version;
    int m_threads = 1;
    std::unique_ptr<ParakeetModel> m_model;
    std::mutex m_mutex;
};

} // namespace velka::parakeet
