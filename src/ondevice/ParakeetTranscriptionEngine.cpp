#include "ondevice/ParakeetTranscriptionEngine.h"

#include "audio/AudioFilePadder.h"
#include "ondevice/LocalModelPaths.h"
#include "ondevice/OnDeviceWork.h"
#include "ondevice/WhisperKitTranscriptionEngine.h"
#include "ondevice/options/OnDeviceModelOptions.h"

#include <QFile>
#include <QFileInfo>

VELKA_DEFINE_LOG(velka::lcParakeet, "Parakeet")

namespace velka {


namespace {

// Removes the padded copy however the transcription ends.
struct TemporaryFile {
    std::optional<QString> path;
    ~TemporaryFile()
    {
        if (path) {
            QFile::remove(*path);
        }
    }
};

} // namespace

ParakeetTranscriptionEngine::ParakeetTranscriptionEngine(std::shared_ptr<ParakeetRecognizerBackend> backend, Clock& clock)
    : m_backend(backend ? std::move(backend) : ParakeetRecognizerBackend::library()), m_clock(clock)
{
}

ParakeetTranscriptionEngine::~ParakeetTranscriptionEngine()
{
    *m_alive = false;
}

QString ParakeetTranscriptionEngine::engineName() const
{
    return engineDisplayName(LocalTranscriptionEngine::parakeet);
}

QCoro::Task<std::shared_ptr<ParakeetRecognizerSession>> ParakeetTranscriptionEngine::loadAsrManagerIfNeeded(ParakeetVersion version)
{
    if (m_asrManager && m_loadedVersion == version && m_asrManager->isAvailable()) {
        std::shared_ptr<ParakeetRecognizerSession> held = m_asrManager;
        co_return held;
    }
    // The other version's recognizer is let go; a transcription still using it holds its own
    // reference, so it is released only when that transcription ends.
    if (m_asrManager) {
        m_asrManager.reset();
        m_loadedVersion.reset();
    }
    const int key = int(version);
    SharedTask<std::shared_ptr<ParakeetRecognizerSession>> loading = m_loading.value(key);
    if (!loading.isValid()) {
        qCDebug(lcParakeet).noquote() << "[Transcription] initializing Parakeet models version=" + parakeetVersionText(version);
        const QString folder = LocalModelPaths::parakeetModelsDirectory(version);
        if (!m_backend->isModelFolderComplete(folder, version)) {
            throw TranscriptionEngineError::engineUnavailable(WhisperKitTranscriptionEngine::kNotInstalledMessage);
        }
        auto backend = m_backend;
        std::function<std::shared_ptr<ParakeetRecognizerSession>()> work = [backend, folder, version] {
            return backend->load(folder, version);
        };
        loading = SharedTask<std::shared_ptr<ParakeetRecognizerSession>>(ondevice::onWorker(work));
        if (!loading.isFinished()) {
            m_loading.insert(key, loading);
        }
    }
    auto alive = m_alive;
    std::shared_ptr<ParakeetRecognizerSession> recognizer;
    try {
        recognizer = co_await loading;
    } catch (...) {
        if (*alive && m_loading.value(key).isFinished()) {
            m_loading.remove(key);
        }
        throw;
    }
    if (*alive) {
        if (m_loading.value(key).isFinished()) {
            m_loading.remove(key);
        }
        m_asrManager = recognizer;
        m_loadedVersion = version;
    }
    co_return recognizer;
}

QCoro::Task<TranscriptionOutput> ParakeetTranscriptionEngine::transcribe(QString audioPath, TranscriptionOptions options,
                                                                        CancelToken cancel,
                                                                        std::optional<TelemetryContext> trace)
{
    const ondevice::IdleRelease::Work busy(m_idle);
    const ParakeetVersion version = parakeetVersion(options.modelId);
    std::shared_ptr<ParakeetRecognizerSession> recognizer = co_await loadAsrManagerIfNeeded(version);
    cancel.throwIfCancelled();
    std::function<std::optional<QString>()> pad = [audioPath] {
        return AudioFilePadder::padToMinimumDurationIfNeeded(audioPath, kMinimumDuration);
    };
    TemporaryFile padded;
    padded.path = co_await ondevice::onWorker(pad);
    const QString input = padded.path.value_or(audioPath);
    const auto started = m_clock.monotonic();
    std::function<QString()> recognise = [recognizer, input, cancel] { return recognizer->transcribeFile(input, cancel); };
    const QString text = (co_await ondevice::onInferenceThread(recognise)).trimmed();
    const double elapsed = toSeconds(m_clock.monotonic() - started);
    if (text.isEmpty()) {
        qCDebug(lcParakeet).noquote() << "[Transcription] empty result for" << QFileInfo(audioPath).fileName();
        throw TranscriptionEngineError::emptyResult();
    }
    TranscriptionOutput output;
    output.text = text;
    output.engineName = engineName() + u' ' + parakeetVersionText(version);
    output.transcriptionDuration = elapsed;
    co_return output;
}

} // namespace velka
