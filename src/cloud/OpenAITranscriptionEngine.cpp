#include "cloud/OpenAITranscriptionEngine.h"

#include "cloud/CloudErrorMessages.h"
#include "cloud/CloudJSON.h"
#include "cloud/OpenAIAPI.h"

namespace velka {

namespace OpenAIStyleTranscription {

QCoro::Task<std::unique_ptr<MultipartFormBuilder>> makeMultipartBody(QString boundary, QString tempFilePrefix,
                                                                     QString audioPath,
                                                                     TranscriptionOptions options,
                                                                     CancelToken cancel)
{
    auto builder = MultipartFormBuilder::create(std::move(boundary), tempFilePrefix);
    builder->addField(QStringLiteral("model"), options.modelId);
    builder->addField(QStringLiteral("response_format"), QStringLiteral("json"));
    if (const auto language = CloudEngineSupport::nonBlank(options.languageCode)) {
        builder->addField(QStringLiteral("language"), *language);
    }
    if (const auto prompt = CloudEngineSupport::nonBlank(options.prompt)) {
        builder->addField(QStringLiteral("prompt"), *prompt);
    }
    const QString fieldName = QStringLiteral("file");
    co_await CloudEngineSupport::addAudioFile(*builder, fieldName, audioPath, cancel);
    co_return builder;
}

std::optional<QString> decodeErrorMessage(const QByteArray& body)
{
    return CloudErrorMessages::openAIStyle(body);
}

QCoro::Task<TranscriptionOutput> transcribe(OpenAIStyleTranscriptionProvider provider, CloudSession& session,
                                            KeychainStore& keychain, QUrl baseURL, QString audioPath,
                                            TranscriptionOptions options, CancelToken cancel,
                                            std::optional<TelemetryContext> trace)
{
    const QByteArray key = CloudEngineSupport::readAPIKey(keychain, provider.keychainAccount, provider.engineName,
                                                          provider.missingKeyMessage);
    const QUrl url = CloudEngineSupport::requireURL(cloudURL(baseURL, provider.path));
    const QString boundary = MultipartFormBuilder::makeBoundary();
    auto builder = co_await makeMultipartBody(boundary, provider.tempFilePrefix, audioPath, options, cancel);

    CloudHttpRequest request(url, "POST");
    request.setHeader("Authorization", "Bearer " + key);
    request.setHeader("Content-Type", builder->contentType());
    request.setHeader("Accept", "application/json");
    request.timeout = OpenAIAPI::transcriptionTimeout;

    const auto outcome = co_await CloudEngineSupport::uploadMultipart(std::move(builder), std::move(request),
                                                                     session, cancel, std::move(trace));
    const CloudResponse& response = outcome.response;
    if (!response.isSuccess()) {
        throw CloudEngineSupport::statusError(decodeErrorMessage(response.body),
                                              CloudErrorMessages::requestFailed(response.statusCode));
    }
    const QString text = JSONRead::requiredString(JSONRead::object(response.body), QStringLiteral("text")).trimmed();
    if (text.isEmpty()) {
        throw TranscriptionEngineError::emptyResult();
    }
    co_return TranscriptionOutput{text, provider.engineLabel(options.modelId),
                                  CloudEngineSupport::nonBlank(options.languageCode), outcome.duration};
}

} // namespace OpenAIStyleTranscription

OpenAITranscriptionEngine::OpenAITranscriptionEngine(CloudSession& session, KeychainStore& keychain, QUrl baseURL)
    : m_session(session), m_keychain(keychain), m_baseURL(std::move(baseURL))
{
}

QCoro::Task<TranscriptionOutput> OpenAITranscriptionEngine::transcribe(QString audioPath, TranscriptionOptions options,
                                                                       CancelToken cancel,
                                                                       std::optional<TelemetryContext> trace)
{
    return OpenAIStyleTranscription::transcribe(provider(), m_session, m_keychain, m_baseURL, std::move(audioPath),
                                                std::move(options), std::move(cancel), std::move(trace));
}

QString OpenAITranscriptionEngine::engineLabel(const QString& modelId)
{
    return CloudEngineSupport::engineLabel<OpenAITranscriptionModelOption>(QStringLiteral("OpenAI"), modelId);
}

OpenAIStyleTranscriptionProvider OpenAITranscriptionEngine::provider()
{
    return {QStringLiteral("OpenAI"), OpenAIAPI::keychainAccount(),
            QStringLiteral("Add an OpenAI API key in Preferences \u2192 Models to enable cloud transcription."),
            OpenAIAPI::transcriptionPath(), QStringLiteral("velka-openai"), &OpenAITranscriptionEngine::engineLabel};
}

} // namespace velka
