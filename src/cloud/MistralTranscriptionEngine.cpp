#include "cloud/MistralTranscriptionEngine.h"

#include "cloud/CloudErrorMessages.h"
#include "cloud/CloudJSON.h"
#include "telemetry/OperationalEventStore.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace velka {

VELKA_DEFINE_LOG(lcMistral, "Mistral")

MistralTranscriptionEngine::MistralTranscriptionEngine(CloudSession& session, KeychainStore& keychain, QUrl baseURL)
    : m_session(session), m_keychain(keychain), m_baseURL(std::move(baseURL))
{
}

QString MistralTranscriptionEngine::engineLabel(const QString& modelId)
{
    return CloudEngineSupport::engineLabel<MistralTranscriptionModelOption>(QStringLiteral("Mistral"), modelId);
}

std::optional<QString> MistralTranscriptionEngine::normalizedLanguageCode(const std::optional<QString>& code)
{
    if (!code) {
        return std::nullopt;
    }
    const QString normalized = code->trimmed().toLower();
    if (normalized.size() == 2 && normalized[0].isLetter() && normalized[1].isLetter()) {
        return normalized;
    }
    return std::nullopt;
}

QStringList MistralTranscriptionEngine::sanitizedContextBiasTerms(const std::optional<QStringList>& hints, int limit)
{
    QStringList terms;
    if (!hints || limit <= 0) {
        return terms;
    }
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QSet<QString> seen;
    for (const QString& hint : *hints) {
        QString term = hint.trimmed();
        if (term.isEmpty()) {
            continue;
        }
        term.remove(QLatin1Char(','));
        term.replace(whitespace, QStringLiteral("_"));
        term = term.trimmed();
        if (term.isEmpty() || seen.contains(term)) {
            continue;
        }
        seen.insert(term);
        terms.append(term);
        if (terms.size() >= limit) {
            break;
        }
    }
    return terms;
}

std::optional<QString> MistralTranscriptionEngine::decodeErrorMessage(const QByteArray& body)
{
    return CloudErrorMessages::mistral(body);
}

QCoro::Task<std::unique_ptr<MultipartFormBuilder>> MistralTranscriptionEngine::makeMultipartBody(
    QString boundary, QString audioPath, TranscriptionOptions options, CancelToken cancel)
{
    auto builder = MultipartFormBuilder::create(std::move(boundary), QStringLiteral("velka-mistral"));
    builder->addField(QStringLiteral("model"), options.modelId);
    if (const auto language = normalizedLanguageCode(options.languageCode)) {
        builder->addField(QStringLiteral("language"), *language);
    }
    for (const QString& term : sanitizedContextBiasTerms(options.vocabularyHints, 100)) {
        builder->addField(QStringLiteral("context_bias"), term);
    }
    const QString fieldName = QStringLiteral("file");
    co_await CloudEngineSupport::addAudioFile(*builder, fieldName, audioPath, cancel);
    co_return builder;
}

QCoro::Task<TranscriptionOutput> MistralTranscriptionEngine::transcribe(QString audioPath, TranscriptionOptions options,
                                                                        CancelToken cancel,
                                                                        std::optional<TelemetryContext> trace)
{
    const QByteArray key = CloudEngineSupport::readAPIKey(
        m_keychain, QStringLiteral("mistral.apiKey"), QStringLiteral("Mistral"),
        QStringLiteral("Add a Mistral API key in Preferences \u2192 Models to enable cloud transcription."));
    const QUrl url = CloudEngineSupport::requireURL(cloudURL(m_baseURL, QStringLiteral("/v1/audio/transcriptions")));
    const QFileInfo audioInfo(audioPath);
    const qint64 audioBytes = audioInfo.exists() ? audioInfo.size() : 0;
    const qint64 hintCount = options.vocabularyHints ? options.vocabularyHints->size() : 0;
    qCInfo(lcMistral).noquote() << QStringLiteral("[Mistral] batch transcription started model=%1 audioBytes=%2 "
                                                  "language=%3 hints=%4")
                                       .arg(options.modelId)
                                       .arg(audioBytes)
                                       .arg(normalizedLanguageCode(options.languageCode).value_or(QStringLiteral("auto")))
                                       .arg(hintCount);

    const QString boundary = MultipartFormBuilder::makeBoundary();
    auto builder = co_await makeMultipartBody(boundary, audioPath, options, cancel);
    CloudHttpRequest request(url, "POST");
    request.setHeader("Authorization", "Bearer " + key);
    request.setHeader("Content-Type", builder->contentType());
    request.setHeader("Accept", "application/json");
    request.timeout = std::chrono::seconds(180);

    const auto outcome = co_await CloudEngineSupport::uploadMultipart(std::move(builder), std::move(request),
                                                                     m_session, cancel, std::move(trace));
    const CloudResponse& response = outcome.response;
    if (!response.isSuccess()) {
        const QString message =
            decodeErrorMessage(response.body).value_or(CloudErrorMessages::requestFailed(response.statusCode));
        qCCritical(lcMistral).noquote() << QStringLiteral("[Mistral] batch transcription failed model=%1 status=%2 "
                                                          "message=%3")
                                               .arg(options.modelId)
                                               .arg(response.statusCode)
                                               .arg(message);
        m_session.recordEvent(OperationalEvent::make(
            OperationalEventKind::cloudFailure, OperationalEventSeverity::error,
            QStringLiteral("Mistral batch transcription failed"), QStringLiteral("Mistral"),
            QStringLiteral("model=%1\nstatus=%2\n%3").arg(options.modelId).arg(response.statusCode).arg(message),
            m_session.clock()));
        throw TranscriptionEngineError::engineUnavailable(message);
    }
    const QJsonObject reply = JSONRead::object(response.body);
    const QString text = JSONRead::requiredString(reply, QStringLiteral("text")).trimmed();
    const auto replyLanguage = CloudEngineSupport::nonBlank(JSONRead::optionalString(reply, QStringLiteral("language")));
    if (text.isEmpty()) {
        throw TranscriptionEngineError::emptyResult();
    }
    qCInfo(lcMistral).noquote() << QStringLiteral("[Mistral] batch transcription completed model=%1 chars=%2 "
                                                  "duration=%3")
                                       .arg(options.modelId)
                                       .arg(text.size())
                                       .arg(outcome.duration, 0, 'f', 6);
    co_return TranscriptionOutput{text, engineLabel(options.modelId),
                                  replyLanguage ? replyLanguage : CloudEngineSupport::nonBlank(options.languageCode),
                                  outcome.duration};
}

} // namespace velka
