#include "cloud/ElevenLabsTranscriptionEngine.h"

#include "core/runtime/TextCount.h"
#include "cloud/CloudErrorMessages.h"
#include "cloud/CloudJSON.h"

#include <QHash>
#include <QRegularExpression>

namespace velka {

ElevenLabsTranscriptionEngine::ElevenLabsTranscriptionEngine(CloudSession& session, KeychainStore& keychain,
                                                             QUrl baseURL)
    : m_session(session), m_keychain(keychain), m_baseURL(std::move(baseURL))
{
}

QStringList ElevenLabsTranscriptionEngine::sanitizeElevenLabsKeyterms(const QStringList& hints)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QStringList terms;
    for (const QString& hint : hints) {
        const QString term = hint.trimmed();
        if (term.isEmpty() || graphemeCount(term) > 50) {
            continue;
        }
        if (term.split(whitespace, Qt::SkipEmptyParts).size() > 5) {
            continue;
        }
        terms.append(term);
        if (terms.size() == 100) {
            break;
        }
    }
    return terms;
}

QString ElevenLabsTranscriptionEngine::normalizeLanguageCode(const QString& code)
{
    if (code.size() == 2) {
        return code;
    }
    static const QHash<QString, QString> table{
        {QStringLiteral("eng"), QStringLiteral("en")}, {QStringLiteral("spa"), QStringLiteral("es")},
        {QStringLiteral("fra"), QStringLiteral("fr")}, {QStringLiteral("fre"), QStringLiteral("fr")},
        {QStringLiteral("deu"), QStringLiteral("de")}, {QStringLiteral("ger"), QStringLiteral("de")},
        {QStringLiteral("ita"), QStringLiteral("it")}, {QStringLiteral("por"), QStringLiteral("pt")},
        {QStringLiteral("nld"), QStringLiteral("nl")}, {QStringLiteral("dut"), QStringLiteral("nl")},
        {QStringLiteral("rus"), QStringLiteral("ru")}, {QStringLiteral("zho"), QStringLiteral("zh")},
        {QStringLiteral("chi"), QStringLiteral("zh")}, {QStringLiteral("jpn"), QStringLiteral("ja")},
        {QStringLiteral("kor"), QStringLiteral("ko")},
    };
    return table.value(code.toLower(), code);
}

std::optional<QString> ElevenLabsTranscriptionEngine::decodeErrorMessage(const QByteArray& body)
{
    return CloudErrorMessages::elevenLabs(body);
}

QString ElevenLabsTranscriptionEngine::engineLabel(const QString& modelId)
{
    return CloudEngineSupport::engineLabel<ElevenLabsTranscriptionModelOption>(QStringLiteral("ElevenLabs"), modelId);
}

QString ElevenLabsTranscriptionEngine::joinedText(const QByteArray& replyBody, std::optional<QString>* languageCode)
{
    const QJsonObject reply = JSONRead::object(replyBody);
    const auto language = JSONRead::optionalString(reply, QStringLiteral("language_code"));
    const auto text = JSONRead::optionalString(reply, QStringLiteral("text"));
    QStringList transcripts;
    if (const auto list = JSONRead::optionalArray(reply, QStringLiteral("transcripts"))) {
        for (qsizetype i = 0; i < list->size(); ++i) {
            const QString path = QStringLiteral("transcripts.%1").arg(i);
            if (!(*list)[i].isObject()) {
                throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, path, QStringLiteral("Expected an object."));
            }
            transcripts.append(JSONRead::requiredString((*list)[i].toObject(), QStringLiteral("text"), path));
        }
    }
    if (languageCode) {
        *languageCode = language;
    }
    if (text && !text->isEmpty()) {
        return *text;
    }
    QStringList kept;
    for (const QString& t : transcripts) {
        if (!t.trimmed().isEmpty()) {
            kept.append(t);
        }
    }
    return kept.join(QLatin1Char('\n'));
}

QCoro::Task<std::unique_ptr<MultipartFormBuilder>> ElevenLabsTranscriptionEngine::makeMultipartBody(
    QString boundary, QString audioPath, TranscriptionOptions options, CancelToken cancel)
{
    auto builder = MultipartFormBuilder::create(std::move(boundary), QStringLiteral("velka-elevenlabs"));
    builder->addField(QStringLiteral("model_id"), options.modelId);
    builder->addField(QStringLiteral("timestamps_granularity"), QStringLiteral("none"));
    if (const auto language = CloudEngineSupport::nonBlank(options.languageCode)) {
        builder->addField(QStringLiteral("language_code"), *language);
    }
    if (options.modelId.contains(QLatin1String("v2")) && options.vocabularyHints && !options.vocabularyHints->isEmpty()) {
        for (const QString& term : sanitizeElevenLabsKeyterms(*options.vocabularyHints)) {
            builder->addField(QStringLiteral("keyterms"), term);
        }
    }
    const QString fieldName = QStringLiteral("file");
    co_await CloudEngineSupport::addAudioFile(*builder, fieldName, audioPath, cancel);
    co_return builder;
}

QCoro::Task<TranscriptionOutput> ElevenLabsTranscriptionEngine::transcribe(QString audioPath,
                                                                           TranscriptionOptions options,
                                                                           CancelToken cancel,
                                                                           std::optional<TelemetryContext> trace)
{
    const QByteArray key = CloudEngineSupport::readAPIKey(
        m_keychain, QStringLiteral("elevenlabs.apiKey"), QStringLiteral("ElevenLabs"),
        QStringLiteral("Add an ElevenLabs API key in Preferences \u2192 Models to enable cloud transcription."));
    const QUrl url = CloudEngineSupport::requireURL(cloudURL(m_baseURL, QStringLiteral("/v1/speech-to-text")));
    const QString boundary = MultipartFormBuilder::makeBoundary();
    auto builder = co_await makeMultipartBody(boundary, audioPath, options, cancel);

    CloudHttpRequest request(url, "POST");
    request.setHeader("xi-api-key", key);
    request.setHeader("Content-Type", builder->contentType());
    request.setHeader("Accept", "application/json");
    request.timeout = std::chrono::seconds(180);

    const auto outcome = co_await CloudEngineSupport::uploadMultipart(std::move(builder), std::move(request),
                                                                     m_session, cancel, std::move(trace));
    const CloudResponse& response = outcome.response;
    if (!response.isSuccess()) {
        throw CloudEngineSupport::statusError(decodeErrorMessage(response.body),
                                              CloudErrorMessages::requestFailed(response.statusCode));
    }
    std::optional<QString> replyLanguage;
    const QString text = joinedText(response.body, &replyLanguage).trimmed();
    if (text.isEmpty()) {
        throw TranscriptionEngineError::emptyResult();
    }
    std::optional<QString> language = CloudEngineSupport::nonBlank(options.languageCode);
    if (!language) {
        if (const auto reported = CloudEngineSupport::nonBlank(replyLanguage)) {
            language = normalizeLanguageCode(*reported);
        }
    }
    co_return TranscriptionOutput{text, engineLabel(options.modelId), language, outcome.duration};
}

} // namespace velka
