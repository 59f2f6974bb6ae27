#include "cloud/DeepgramTranscriptionEngine.h"

#include "cloud/CloudErrorMessages.h"
#include "cloud/CloudJSON.h"

namespace velka {

DeepgramTranscriptionEngine::DeepgramTranscriptionEngine(CloudSession& session, KeychainStore& keychain, QUrl baseURL)
    : m_session(session), m_keychain(keychain), m_baseURL(std::move(baseURL))
{
}

QUrl DeepgramTranscriptionEngine::buildListenURL(const QUrl& baseURL, const TranscriptionOptions& options)
{
    QList<std::pair<QString, QString>> query{
        {QStringLiteral("model"), options.modelId},
        {QStringLiteral("smart_format"), QStringLiteral("true")},
        {QStringLiteral("punctuate"), QStringLiteral("true")},
    };
    if (const auto language = CloudEngineSupport::nonBlank(options.languageCode)) {
        query.append({QStringLiteral("language"), *language});
    }
    if (options.vocabularyHints && !options.vocabularyHints->isEmpty()) {
        const QString name = options.modelId.trimmed().toLower().startsWith(QLatin1String("nova-3"))
                                 ? QStringLiteral("keyterm")
                                 : QStringLiteral("keywords");
        for (const QString& hint : options.vocabularyHints->mid(0, 100)) {
            query.append({name, hint});
        }
    }
    return cloudURL(baseURL, QStringLiteral("/v1/listen"), std::nullopt, query);
}

QString DeepgramTranscriptionEngine::engineLabel(const QString& modelId)
{
    return CloudEngineSupport::engineLabel<DeepgramTranscriptionModelOption>(QStringLiteral("Deepgram"), modelId);
}

std::optional<QString> DeepgramTranscriptionEngine::decodeErrorMessage(const QByteArray& body)
{
    try {
        const auto message =
            CloudEngineSupport::nonBlank(JSONRead::optionalString(JSONRead::object(body), QStringLiteral("err_msg")));
        if (message) {
            return message;
        }
    } catch (const JSONDecodingError&) {
    }
    return CloudErrorMessages::bodyText(body);
}

QCoro::Task<TranscriptionOutput> DeepgramTranscriptionEngine::transcribe(QString audioPath, TranscriptionOptions options,
                                                                         CancelToken cancel,
                                                                         std::optional<TelemetryContext> trace)
{
    const QByteArray key = CloudEngineSupport::readAPIKey(
        m_keychain, QStringLiteral("deepgram.apiKey"), QStringLiteral("Deepgram"),
        QStringLiteral("Add a Deepgram API key in Preferences \u2192 Models to enable cloud transcription."));
    const QUrl url = CloudEngineSupport::requireURL(buildListenURL(m_baseURL, options));
    CloudHttpRequest request(url, "POST");
    request.setHeader("Authorization", "Token " + key);
    request.setHeader("Content-Type", MultipartFormBuilder::mimeType(audioPath).toUtf8());
    request.timeout = std::chrono::seconds(180);

    const auto start = m_session.clock().monotonic();
    const CloudRequestPolicy policy = CloudRequestPolicy::transcription();
    const CloudResponse response =
        co_await CloudRequest::performUpload(std::move(request), audioPath, m_session, policy, cancel, std::move(trace));
    const double duration = CloudEngineSupport::secondsBetween(start, m_session.clock().monotonic());
    if (!response.isSuccess()) {
        throw CloudEngineSupport::statusError(decodeErrorMessage(response.body),
                                              CloudErrorMessages::requestFailed(response.statusCode));
    }

    // {"results": {"channels": [{"alternatives": [{"transcript": text, "confidence": number}]}]}}
    const QJsonObject reply = JSONRead::object(response.body);
    const QJsonObject results = JSONRead::requiredObject(reply, QStringLiteral("results"));
    const QJsonArray channels = JSONRead::requiredArray(results, QStringLiteral("channels"), QStringLiteral("results"));
    std::optional<QString> transcript;
    for (qsizetype c = 0; c < channels.size(); ++c) {
        const QString channelPath = QStringLiteral("results.channels.%1").arg(c);
        if (!channels[c].isObject()) {
            throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, channelPath,
                                    QStringLiteral("Expected an object."));
        }
        const QJsonArray alternatives =
            JSONRead::requiredArray(channels[c].toObject(), QStringLiteral("alternatives"), channelPath);
        for (qsizetype a = 0; a < alternatives.size(); ++a) {
            const QString altPath = JSONRead::path(channelPath, QStringLiteral("alternatives.%1").arg(a));
            if (!alternatives[a].isObject()) {
                throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, altPath,
                                        QStringLiteral("Expected an object."));
            }
            const QJsonObject alternative = alternatives[a].toObject();
            const QString text = JSONRead::requiredString(alternative, QStringLiteral("transcript"), altPath);
            JSONRead::optionalDouble(alternative, QStringLiteral("confidence"), altPath);
            if (c == 0 && a == 0) {
                transcript = text;
            }
        }
    }
    const QString text = transcript.value_or(QString()).trimmed();
    if (text.isEmpty()) {
        throw TranscriptionEngineError::emptyResult();
    }
    co_return TranscriptionOutput{text, engineLabel(options.modelId), CloudEngineSupport::nonBlank(options.languageCode),
                                  duration};
}

} // namespace velka
