#include "ondevice/WhisperKitTranscriptionEngine.h"

#include "ondevice/InstalledModelLookup.h"
#include "ondevice/OnDeviceWork.h"
#include "ondevice/options/OnDeviceModelOptions.h"
#include "ondevice/whisper/WhisperPipeline.h"

#include <QFileInfo>

VELKA_DEFINE_LOG(velka::lcWhisperKit, "WhisperKit")

namespace velka {

WhisperRecognizer::~WhisperRecognizer() = default;

namespace {

class PipelineRecognizer : public WhisperRecognizer {
public:
    explicit PipelineRecognizer(std::unique_ptr<whisper::WhisperPipeline> pipeline) : m_pipeline(std::move(pipeline)) {}
    std::vector<int> promptTokens(const std::optional<QString>& prompt) const override
    {
        return m_pipeline->promptTokens(prompt);
    }
    std::vector<whisper::WhisperResult> transcribeFile(const QString& path, const whisper::WhisperDecodingOptions& options,
                                                       const CancelToken& cancel) override
    {
        return m_pipeline->transcribeFile(path, options, cancel);
    }
    void releaseWorkingMemory() override { m_pipeline->releaseWorkingMemory(); }

private:
    std::unique_ptr<whisper::WhisperPipeline> m_pipeline;
};

std::shared_ptr<WhisperRecognizer> loadPipeline(const QString& folder, bool prewarm)
{
    whisper::WhisperLoadOptions options;
    options.threads = 0; // the worker-count rule for this machine
    options.prewarm = true; // always: the first dictation then finds weights and buffers touched
    return std::make_shared<PipelineRecognizer>(whisper::WhisperPipeline::load(folder, options));
}

} // namespace

WhisperKitTranscriptionEngine::WhisperKitTranscriptionEngine(Loader loader, Clock& clock)
    : m_loader(loader ? std::move(loader) : Loader(&loadPipeline)), m_clock(clock)
{
}

WhisperKitTranscriptionEngine::~WhisperKitTranscriptionEngine()
{
    *m_alive = false;
}

QString WhisperKitTranscriptionEngine::engineName() const
{
    return engineDisplayName(LocalTranscriptionEngine::whisperKit);
}

std::optional<QString> WhisperKitTranscriptionEngine::resolveLocalModelFolderPath(const QString& localModelId)
{
    return InstalledModelLookup::installedWhisperKitPath(localModelId);
}

bool WhisperKitTranscriptionEngine::isWhisperKitModelPresent(const QString& folder)
{
    return InstalledModelLookup::isWhisperKitModelPresent(folder);
}

whisper::WhisperDecodingOptions WhisperKitTranscriptionEngine::decodingOptions(const std::optional<QString>& languageCode,
                                                                               std::vector<int> promptTokens)
{
    whisper::WhisperDecodingOptions options;
    options.language = languageCode; // absent: detected per window
    options.promptTokens = std::move(promptTokens);
    options.temperature = 0.0;
    options.temperatureIncrement = 0.2;
    options.temperatureFallbackCount = 5;
    options.sampleLength = 224;
    options.topK = 5;
    options.suppressBlank = false;
    options.compressionRatioThreshold = 2.4;
    options.logProbThreshold = -1.0;
    options.firstTokenLogProbThreshold = -1.5;
    options.noSpeechThreshold = 0.6;
    return options;
}

QCoro::Task<std::shared_ptr<WhisperRecognizer>> WhisperKitTranscriptionEngine::load(Loader loader, QString folder,
                                                                                    bool prewarm)
{
    std::function<std::shared_ptr<WhisperRecognizer>()> work = [loader, folder, prewarm] { return loader(folder, prewarm); };
    co_return co_await ondevice::onWorker(work);
}

QCoro::Task<std::shared_ptr<WhisperRecognizer>> WhisperKitTranscriptionEngine::loadWhisperKitIfNeeded(QString localModelId,
                                                                                                     bool prewarm)
{
    if (m_pipeline && m_loadedModelId == localModelId) {
        // A copy: co_return may move from an lvalue it is given.
        std::shared_ptr<WhisperRecognizer> held = m_pipeline;
        co_return held;
    }
    SharedTask<std::shared_ptr<WhisperRecognizer>> loading = m_loading.value(localModelId);
    if (!loading.isValid()) {
        const auto folder = resolveLocalModelFolderPath(localModelId);
        if (!folder) {
            throw TranscriptionEngineError::engineUnavailable(kNotInstalledMessage);
        }
        qCDebug(lcWhisperKit).noquote() << "[Transcription] initializing WhisperKit model=" + localModelId;
        loading = SharedTask<std::shared_ptr<WhisperRecognizer>>(load(m_loader, *folder, prewarm));
        m_loading.insert(localModelId, loading);
    }
    auto alive = m_alive;
    std::shared_ptr<WhisperRecognizer> pipeline;
    try {
        pipeline = co_await loading;
    } catch (...) {
        if (*alive && m_loading.value(localModelId).isFinished()) {
            m_loading.remove(localModelId);
        }
        throw;
    }
    if (*alive) {
        if (m_loading.value(localModelId).isFinished()) {
            m_loading.remove(localModelId);
        }
        // The load that finishes last is the one held; a running transcription keeps its own.
        m_pipeline = pipeline;
        m_loadedModelId = localModelId;
    }
    co_return pipeline;
}

QCoro::Task<void> WhisperKitTranscriptionEngine::prewarm(QString localModelId)
{
    const ondevice::IdleRelease::Work busy(m_idle);
    co_await loadWhisperKitIfNeeded(localModelId, true);
}

QCoro::Task<TranscriptionOutput> WhisperKitTranscriptionEngine::transcribe(QString audioPath, TranscriptionOptions options,
                                                                          CancelToken cancel,
                                                                          std::optional<TelemetryContext> trace)
{
    const ondevice::IdleRelease::Work busy(m_idle);
    std::shared_ptr<WhisperRecognizer> pipeline = co_await loadWhisperKitIfNeeded(options.modelId, false);
    cancel.throwIfCancelled();
    const whisper::WhisperDecodingOptions decoding = decodingOptions(options.languageCode, pipeline->promptTokens(options.prompt));
    const auto started = m_clock.monotonic();
    std::function<std::vector<whisper::WhisperResult>()> work = [pipeline, audioPath, decoding, cancel] {
        return pipeline->transcribeFile(audioPath, decoding, cancel);
    };
    const std::vector<whisper::WhisperResult> results = co_await ondevice::onInferenceThread(work);
    const double elapsed = toSeconds(m_clock.monotonic() - started);
    cancel.throwIfCancelled();
    if (results.empty()) {
        qCDebug(lcWhisperKit).noquote() << "[Transcription] empty result for" << QFileInfo(audioPath).fileName();
        throw TranscriptionEngineError::emptyResult();
    }
    const whisper::WhisperResult merged = whisper::mergeResults(results);
    TranscriptionOutput output;
    output.text = merged.text.trimmed();
    output.engineName = engineName();
    if (!merged.language.isEmpty()) {
        output.languageCode = merged.language;
    }
    output.transcriptionDuration = elapsed;
    co_return output;
}

} // namespace velka
