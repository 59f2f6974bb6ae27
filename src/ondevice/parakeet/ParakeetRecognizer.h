#pragma once

#include "core/runtime/CancelToken.h"
#include "core/runtime/Logging.h"
#include "ondevice/inference/InferenceError.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velka::parakeet {

// True when `folder` holds a Parakeet TDT model in its safetensors conversion: config.json
// decodes as a Parakeet configuration, and model.safetensors has a complete header whose tensors
// all lie inside the file and include every tensor the configuration calls for, in its shape.
// Cheap (reads config.json and the weights' header only); an empty or missing folder is not
// complete.
bool isParakeetModelFolderComplete(const QString& folder);

// Removes the packed-weight cache of the model in `folder` (its weights' cache file and any
// unfinished one), stopping this process's writing of it. For when the model is deleted or
// replaced; blocking, so call it from a worker.
void removeParakeetWeightCache(const QString& folder);

class ParakeetModel;
class ParakeetFrontEnd;
class ParakeetVocabulary;
} // namespace velka::parakeet

namespace velka::inference {
class PackedWeightMapping;
class PackedWeightWriter;
} // namespace velka::inference

namespace velka::parakeet {

VELKA_DECLARE_LOG(lcParakeet)

// A loaded Parakeet TDT model (FastConformer encoder, LSTM prediction network, TDT joint), ready
// to transcribe 16 kHz speech. Blocking: call it from a worker thread. Calls are serialised; the
// engine keeps shared ownership while it transcribes, so releasing the recognizer elsewhere never
// frees what a running call uses.
//
// Errors: inference::ModelFileError (naming the file) when the folder cannot be loaded,
// inference::AudioFileError for an unreadable recording, CancelledError when `cancel` fires
// (checked between encoder layers and between windows).
class ParakeetRecognizer : public std::enable_shared_from_this<ParakeetRecognizer> {
public:
    // Audio longer than this is recognised in windows cut at quiet points.
    static constexpr double kDefaultWindowSeconds = 60.0;

    // Weights files at least this large are packed into a file of the user's cache folder and
    // mapped (a released model's gigabytes); smaller ones stay in memory.
    static constexpr qint64 kCachedWeightsBytes = 64ll * 1024 * 1024;

    struct LoadOptions {
        int threads = 0; // 0 applies the shared worker rule to the machine's cores
        qint64 cachedWeightsBytes = kCachedWeightsBytes; // tests and benchmarks move the line
    };
    // A load that finds the weights' cache file complete maps it. Otherwise it packs the weights
    // into memory and has the cache file written in the background; once that file is in place the
    // model moves onto its pages between two transcriptions, and the memory goes.
    static std::shared_ptr<ParakeetRecognizer> load(const QString& folder, const LoadOptions& options);
    static std::shared_ptr<ParakeetRecognizer> load(const QString& folder, int threads = 0);
    ~ParakeetRecognizer();

    // Brings the loaded model to full speed for the first transcription: touches every page of its
    // weights (a fresh mapping pays for each page's first touch) and then, unless a transcription
    // wants the recognizer, recognises a moment of silence, running every stage once. Never
    // holds up a transcription: one that starts meanwhile runs at once, and the silence is
    // abandoned at its next layer. Blocking; returns whether it went through.
    bool warmUp(const CancelToken& cancel = CancelToken::none());

    // The recognised text of a WAV file (any PCM layout or rate; resampled to 16 kHz mono).
    QString transcribeFile(const QString& wavPath, const CancelToken& cancel = CancelToken::none());
    QString transcribeSamples(const std::vector<float>& samples16k, const CancelToken& cancel = CancelToken::none());

    // True until cleanUp(). Never blocks.
    bool isAvailable() const;
    // Makes the recognizer unavailable and releases the model: at once when idle, else when the
    // running transcription ends (it finishes normally). Never blocks. Later transcriptions fail
    // with inference::ModelFileError; the object itself lives while anyone holds it.
    void cleanUp();

    // Frees the model's working buffers and the inference threads' idle scratch (the next
    // transcription makes them again). Never blocks: false, doing nothing, while a call runs.
    bool releaseWorkingMemory();

    // "v2" or "v3" for the published releases (from the folder name, else the vocabulary size),
    // for logging.
    QString versionText() const;

    // The window length for long audio, in seconds (tests and benchmarks use other values).
    void setWindowSeconds(double seconds);
    // The inference threads of later calls (benchmarks compare counts on one loaded model).
    void setThreads(int threads);
    // The loaded network, for benchmarks timing its stages; valid until cleanUp().
    const ParakeetModel& model() const { return *m_model; }

    // The write of the weights' cache file the load started, or null (tests and benchmarks wait
    // for it).
    std::shared_ptr<inference::PackedWeightWriter> cacheWriter() const { return m_cacheWriter; }
    // Whether every weight matrix lives in the cache file's pages: after a load that mapped the
    // cache, or once the load's write is in place and the model moved onto it.
    bool weightsInCacheFile() const { return m_weightsInCacheFile; }

private:
    ParakeetRecognizer();
    void releaseModel();
    // Held by whoever holds the lock (a transcription, the warm-up, the move onto the cache
    // file): a clean-up that came meanwhile releases the model as it ends.
    struct ReleaseIfCleaned {
        ParakeetRecognizer& r;
        ~ReleaseIfCleaned();
    };
    void moveOntoCacheFile(const inference::PackedWeightMapping& mapping);
    // The text of the samples, with the lock held and the thread count set.
    QString recognise(const std::vector<float>& samples16k, const CancelToken& cancel);

    QString m_folder;
    QString m_version;
    int m_threads = 1;
    double m_windowSeconds = kDefaultWindowSeconds;
    std::unique_ptr<ParakeetModel> m_model;
    std::unique_ptr<ParakeetFrontEnd> m_frontEnd;
    std::unique_ptr<ParakeetVocabulary> m_vocabulary;
    std::atomic<bool> m_available{true};
    std::mutex m_mutex; // held for each transcription
    std::shared_ptr<inference::PackedWeightWriter> m_cacheWriter;
    std::atomic<bool> m_weightsInCacheFile{false};
    // A warm-up's silent recognition yields to transcriptions: they count themselves in before
    // waiting for the lock and cancel the warm-up's token.
    std::atomic<int> m_waiting{0};
    std::mutex m_warmingMutex;
    std::optional<CancelToken> m_warming;
};

} // namespace velka::parakeet
