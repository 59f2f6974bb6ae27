#include "cloud/AssemblyAITranscriptionEngine.h"

#include "cloud/CloudErrorMessages.h"
#include "cloud/CloudJSON.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velka {

namespace {

[[noreturn]] void failWithStatus(const CloudResponse& response, const char* what)
{
    throw CloudEngineSupport::statusError(
        AssemblyAITranscriptionEngine::decodeErrorMessage(response.body),
        QStringLiteral("%1 failed with status %2.").arg(QLatin1String(what)).arg(response.statusCode));
}

} // namespace

AssemblyAITranscriptionEngine::AssemblyAITranscriptionEngine(CloudSession& session, KeychainStore& keychain,
                                                             QUrl baseURL, std::chrono::milliseconds pollingInterval)
    : m_session(session), m_keychain(keychain), m_baseURL(std::move(baseURL)), m_pollingInterval(pollingInterval)
{
}

QJsonObject AssemblyAITranscriptionEngine::buildTranscriptSubmissionBody(const QString& uploadURL,
                                                                         const TranscriptionOptions& options)
{
    QJsonObject body{{QStringLiteral("audio_url"), uploadURL}};
    const QString model = options.modelId.trimmed();
    if (!model.isEmpty() && model != QLatin1String("custom")) {
        body.insert(QStringLiteral("speech_model"), model);
    }
    if (const auto language = CloudEngineSupport::nonBlank(options.languageCode)) {
        body.insert(QStringLiteral("language_code"), *language);
    }
    if (options.vocabularyHints && !options.vocabularyHints->isEmpty()) {
        body.insert(QStringLiteral("word_boost"), QJsonArray::fromStringList(options.vocabularyHints->mid(0, 100)));
        body.insert(QStringLiteral("boost_param"), QStringLiteral("default"));
    }
    return body;
}

QString AssemblyAITranscriptionEngine::engineLabel(const QString& modelId)
{
    return CloudEngineSupport::engineLabel<AssemblyAITranscriptionModelOption>(QStringLiteral("AssemblyAI"), modelId);
}

std::optional<QString> AssemblyAITranscriptionEngine::decodeErrorMessage(const QByteArray& body)
{
    try {
        if (auto message =
                CloudEngineSupport::nonBlank(JSONRead::optionalString(JSONRead::object(body), QStringLiteral("error")))) {
            return message;
        }
    } catch (const JSONDecodingError&) {
    }
    return CloudErrorMessages::bodyText(body);
}

AssemblyAITranscriptionEngine::Transcript AssemblyAITranscriptionEngine::decodeTranscript(const QByteArray& body)
{
    const QJsonObject o = JSONRead::object(body);
    Transcript t;
    t.id = JSONRead::requiredString(o, QStringLiteral("id"));
    t.status = JSONRead::requiredString(o, QStringLiteral("status"));
    t.text = JSONRead::optionalString(o, QStringLiteral("text"));
    t.error = JSONRead::optionalString(o, QStringLiteral("error"));
    t.languageCode = JSONRead::optionalString(o, QStringLiteral("language_code"));
    return t;
}

QCoro::Task<TranscriptionOutput> AssemblyAITranscriptionEngine::transcribe(QString audioPath,
                                                                           TranscriptionOptions options,
                                                                           CancelToken cancel,
                                                                           std::optional<TelemetryContext> trace)
{
    const QByteArray key = CloudEngineSupport::readAPIKey(
        m_keychain, QStringLiteral("assemblyai.apiKey"), QStringLiteral("AssemblyAI"),
        QStringLiteral("Add an AssemblyAI API key in Preferences \u2192 Models to enable cloud transcription."));
    const auto start = m_session.clock().monotonic();
    const QString uploadURL = co_await uploadAudio(audioPath, key, cancel, trace);
    const QString transcriptID = co_await submitTranscript(uploadURL, key, options, cancel, trace);
    const PollResult result = co_await pollForResult(transcriptID, key, cancel, trace);
    const double duration = CloudEngineSupport::secondsBetween(start, m_session.clock().monotonic());

    const QString text = result.text.trimmed();
    if (text.isEmpty()) {
        throw TranscriptionEngineError::emptyResult();
    }
    auto language = CloudEngineSupport::nonBlank(options.languageCode);
    if (!language) {
        language = CloudEngineSupport::nonBlank(result.languageCode);
    }
    co_return TranscriptionOutput{text, engineLabel(options.modelId), language, duration};
}

QCoro::Task<QString> AssemblyAITranscriptionEngine::uploadAudio(QString audioPath, QByteArray key, CancelToken cancel,
                                                                std::optional<TelemetryContext> trace)
{
    CloudHttpRequest request(CloudEngineSupport::requireURL(cloudURL(m_baseURL, QStringLiteral("/v2/upload"))), "POST");
    request.setHeader("Authorization", key);
    request.setHeader("Content-Type", MultipartFormBuilder::mimeType(audioPath).toUtf8());
    request.timeout = std::chrono::seconds(300);
    const CloudRequestPolicy policy = CloudRequestPolicy::transcription();
    const CloudResponse response =
        co_await CloudRequest::performUpload(std::move(request), audioPath, m_session, policy, cancel, std::move(trace));
    if (!response.isSuccess()) {
        failWithStatus(response, "Upload");
    }
    co_return JSONRead::requiredString(JSONRead::object(response.body), QStringLiteral("upload_url"));
}

QCoro::Task<QString> AssemblyAITranscriptionEngine::submitTranscript(QString uploadURL, QByteArray key,
                                                                     TranscriptionOptions options, CancelToken cancel,
                                                                     std::optional<TelemetryContext> trace)
{
    CloudHttpRequest request(CloudEngineSupport::requireURL(cloudURL(m_baseURL, QStringLiteral("/v2/transcript"))), "POST");
    request.setHeader("Authorization", key);
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(buildTranscriptSubmissionBody(uploadURL, options)).toJson(QJsonDocument::Compact);
    request.timeout = std::chrono::seconds(60);
    const CloudRequestPolicy policy = CloudRequestPolicy::transcription();
    const CloudResponse response =
        co_await CloudRequest::perform(std::move(request), m_session, policy, cancel, std::move(trace));
    if (!response.isSuccess()) {
        failWithStatus(response, "Transcript submission");
    }
    co_return decodeTranscript(response.body).id;
}

QCoro::Task<AssemblyAITranscriptionEngine::PollResult> AssemblyAITranscriptionEngine::pollForResult(
    QString transcriptID, QByteArray key, CancelToken cancel, std::optional<TelemetryContext> trace)
{
    // The id comes from the service: it is one path segment, whatever it holds.
    CloudHttpRequest request(
        CloudEngineSupport::requireURL(cloudURL(m_baseURL, QStringLiteral("/v2/transcript/"), transcriptID)), "GET");
    request.setHeader("Authorization", key);
    request.timeout = std::chrono::seconds(30);
    Clock& clock = m_session.clock();
    const auto pollingStart = clock.monotonic();
    const CloudRequestPolicy policy = CloudRequestPolicy::transcription();
    while (true) {
        cancel.throwIfCancelled();
        const CloudResponse response = co_await CloudRequest::perform(request, m_session, policy, cancel, trace);
        if (!response.isSuccess()) {
            failWithStatus(response, "Polling");
        }
        Transcript transcript = decodeTranscript(response.body);
        if (transcript.status == QLatin1String("completed")) {
            if (!transcript.text) {
                throw TranscriptionEngineError::emptyResult();
            }
            co_return PollResult{*transcript.text, transcript.languageCode};
        }
        if (transcript.status == QLatin1String("error")) {
            // The job's own words as given; a blank one would leave the user with no message at all.
            const bool hasText = transcript.error && !transcript.error->trimmed().isEmpty();
            throw TranscriptionEngineError::engineUnavailable(hasText ? *transcript.error
                                                                      : QStringLiteral("Transcription failed."));
        }
        co_await clock.sleep(m_pollingInterval, cancel);
        if (clock.monotonic() - pollingStart > kPollingLimit) {
            throw TranscriptionEngineError::engineUnavailable(QStringLiteral("Transcription timed out."));
        }
    }
}

} // namespace velka
