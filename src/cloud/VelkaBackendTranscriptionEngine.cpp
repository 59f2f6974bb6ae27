#include "cloud/VelkaBackendTranscriptionEngine.h"

#include "cloud/CloudEngineSupport.h"

namespace velka {

VelkaBackendTranscriptionEngine::VelkaBackendTranscriptionEngine(VelkaBackendClient& backend) : m_backend(backend) {}

QString VelkaBackendTranscriptionEngine::modelKey(const QString& modelId)
{
    return modelId.trimmed().toLower();
}

QString VelkaBackendTranscriptionEngine::mode(const QString& modelKey)
{
    return modelKey == QLatin1String("fast") ? QStringLiteral("fast") : QStringLiteral("quality");
}

QCoro::Task<TranscriptionOutput> VelkaBackendTranscriptionEngine::transcribe(QString audioPath,
                                                                             TranscriptionOptions options,
                                                                             CancelToken cancel,
                                                                             std::optional<TelemetryContext> trace)
{
    const QString key = modelKey(options.modelId);
    const auto start = std::chrono::steady_clock::now();
    std::exception_ptr failure;
    QString text;
    try {
        const QString uploadMode = mode(key);
        const BackendTranscriptionResponse reply =
            co_await m_backend.transcribe(audioPath, uploadMode, options, cancel, std::move(trace));
        text = reply.text.trimmed();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A cancelled dictation is not an unavailable engine: the caller must see it as cancelled.
        if (isCancellation(failure)) {
            std::rethrow_exception(failure);
        }
        throw TranscriptionEngineError::engineUnavailable(errorMessage(failure));
    }
    if (text.isEmpty()) {
        throw TranscriptionEngineError::engineUnavailable(TranscriptionEngineError::emptyResult().message());
    }
    const double duration =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    co_return TranscriptionOutput{text, CloudEngineSupport::engineLabel<VelkaBackendTranscriptionModelOption>(
                                            engineName(), key),
                                  CloudEngineSupport::nonBlank(options.languageCode), duration};
}

} // namespace velka
