#include "cloud/AzureSpeechTranscriptionEngine.h"

#include "cloud/CloudErrorMessages.h"
#include "cloud/CloudJSON.h"
#include "core/runtime/UserDefaults.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace velka {

namespace {

TranscriptionEngineError invalidEndpointError(const QString& text)
{
    return TranscriptionEngineError::engineUnavailable(
        QStringLiteral("Azure Speech endpoint is invalid: %1. Check it in Preferences \u2192 Models.").arg(text));
}

QStringList requiredTexts(const QJsonArray& list, const QString& key)
{
    QStringList out;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString path = QStringLiteral("%1.%2").arg(key).arg(i);
        if (!list[i].isObject()) {
            throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, path, QStringLiteral("Expected an object."));
        }
        out.append(JSONRead::requiredString(list[i].toObject(), QStringLiteral("text"), path));
    }
    return out;
}

} // namespace

AzureSpeechTranscriptionEngine::AzureSpeechTranscriptionEngine(CloudSession& session, KeychainStore& keychain,
                                                               UserDefaults& defaults)
    : m_session(session), m_keychain(keychain), m_defaults(defaults)
{
}

QUrl AzureSpeechTranscriptionEngine::endpointURL(const QString& baseURL)
{
    return QUrl(baseURL.trimmed() + QStringLiteral("/speechtotext/transcriptions:transcribe?api-version=") + apiVersion(),
                QUrl::StrictMode);
}

std::optional<QString> AzureSpeechTranscriptionEngine::normalizedLocale(const std::optional<QString>& languageCode)
{
    const auto code = CloudEngineSupport::nonBlank(languageCode);
    if (!code) {
        return std::nullopt;
    }
    if (code->contains(QLatin1Char('-')) || code->contains(QLatin1Char('_'))) {
        return QString(*code).replace(QLatin1Char('_'), QLatin1Char('-'));
    }
    static const QHash<QString, QString> table{
        {QStringLiteral("da"), QStringLiteral("da-DK")}, {QStringLiteral("en"), QStringLiteral("en-US")},
        {QStringLiteral("es"), QStringLiteral("es-ES")}, {QStringLiteral("fr"), QStringLiteral("fr-FR")},
        {QStringLiteral("de"), QStringLiteral("de-DE")}, {QStringLiteral("it"), QStringLiteral("it-IT")},
        {QStringLiteral("pt"), QStringLiteral("pt-BR")}, {QStringLiteral("nl"), QStringLiteral("nl-NL")},
        {QStringLiteral("ru"), QStringLiteral("ru-RU")}, {QStringLiteral("zh"), QStringLiteral("zh-CN")},
        {QStringLiteral("ja"), QStringLiteral("ja-JP")}, {QStringLiteral("ko"), QStringLiteral("ko-KR")},
    };
    return table.value(code->toLower(), *code);
}

std::optional<QStringList> AzureSpeechTranscriptionEngine::phraseList(const std::optional<QString>& prompt)
{
    const auto text = CloudEngineSupport::nonBlank(prompt);
    if (!text) {
        return std::nullopt;
    }
    static const QRegularExpression separators(QStringLiteral("[,\\n]"));
    QStringList out;
    for (const QString& piece : text->split(separators)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) {
            out.append(trimmed);
        }
    }
    if (out.isEmpty()) {
        return std::nullopt;
    }
    return out;
}

std::optional<QStringList> AzureSpeechTranscriptionEngine::phrases(const TranscriptionOptions& options)
{
    // The prompt the engines receive is the user's prompt combined with the hints; splitting it
    // would turn the user's sentences into "phrases". The hints are the phrases; the prompt is
    // split only when there are no hints at all.
    QStringList hints;
    if (options.vocabularyHints) {
        for (const QString& hint : *options.vocabularyHints) {
            const QString trimmed = hint.trimmed();
            if (!trimmed.isEmpty()) {
                hints.append(trimmed);
            }
        }
    }
    if (!hints.isEmpty()) {
        return hints;
    }
    return phraseList(options.prompt);
}

QByteArray AzureSpeechTranscriptionEngine::buildDefinitionPayload(const TranscriptionOptions& options)
{
    QJsonObject definition;
    if (const auto locale = normalizedLocale(options.languageCode)) {
        definition.insert(QStringLiteral("locales"), QJsonArray{*locale});
    }
    if (const auto list = phrases(options)) {
        definition.insert(QStringLiteral("phraseList"),
                          QJsonObject{{QStringLiteral("phrases"), QJsonArray::fromStringList(*list)}});
    }
    return QJsonDocument(definition).toJson(QJsonDocument::Compact);
}

QString AzureSpeechTranscriptionEngine::resolvedTranscriptText(const QByteArray& replyBody)
{
    const QJsonObject reply = JSONRead::object(replyBody);
    const auto combined = JSONRead::optionalArray(reply, QStringLiteral("combinedPhrases"));
    const auto phrasesList = JSONRead::optionalArray(reply, QStringLiteral("phrases"));
    const QStringList combinedTexts =
        combined ? requiredTexts(*combined, QStringLiteral("combinedPhrases")) : QStringList();
    const QStringList phraseTexts = phrasesList ? requiredTexts(*phrasesList, QStringLiteral("phrases")) : QStringList();
    if (!combinedTexts.isEmpty() && !combinedTexts.first().trimmed().isEmpty()) {
        return combinedTexts.first();
    }
    QStringList kept;
    for (const QString& t : phraseTexts) {
        if (!t.trimmed().isEmpty()) {
            kept.append(t);
        }
    }
    return kept.join(QLatin1Char(' '));
}

std::optional<QString> AzureSpeechTranscriptionEngine::decodeErrorMessage(const QByteArray& body)
{
    return CloudErrorMessages::azureSpeech(body);
}

QString AzureSpeechTranscriptionEngine::engineLabel(const QString& modelId)
{
    return CloudEngineSupport::engineLabel<AzureSpeechTranscriptionModelOption>(QStringLiteral("Azure Speech"),
                                                                               modelId);
}

QCoro::Task<TranscriptionOutput> AzureSpeechTranscriptionEngine::transcribe(QString audioPath,
                                                                            TranscriptionOptions options,
                                                                            CancelToken cancel,
                                                                            std::optional<TelemetryContext> trace)
{
    const QByteArray key = CloudEngineSupport::readAPIKey(
        m_keychain, QStringLiteral("azureSpeech.apiKey"), QStringLiteral("Azure Speech"),
        QStringLiteral("Add an Azure Speech API key in Preferences \u2192 Models to enable cloud transcription."));
    const auto resolution = AzureSpeechSettings::resolveEndpoint(AzureSpeechSettings::loadRegion(&m_defaults),
                                                                 AzureSpeechSettings::loadEndpoint(&m_defaults));
    if (resolution.isMissingRegion()) {
        throw TranscriptionEngineError::engineUnavailable(
            QStringLiteral("Add an Azure Speech region in Preferences \u2192 Models to enable cloud transcription."));
    }
    if (const auto* invalid = resolution.asInvalidEndpoint()) {
        throw invalidEndpointError(invalid->text);
    }
    const QString baseURL = resolution.asResolved()->baseURL;
    const QUrl url = endpointURL(baseURL);
    if (!url.isValid()) {
        throw invalidEndpointError(baseURL);
    }

    auto builder = MultipartFormBuilder::create(MultipartFormBuilder::makeBoundary(), QStringLiteral("velka-azure"));
    builder->addField(QStringLiteral("definition"), QString::fromUtf8(buildDefinitionPayload(options)));
    const QString fieldName = QStringLiteral("audio");
    co_await CloudEngineSupport::addAudioFile(*builder, fieldName, audioPath, cancel);

    CloudHttpRequest request(url, "POST");
    request.setHeader("Content-Type", builder->contentType());
    request.setHeader("Accept", "application/json");
    request.setHeader("Ocp-Apim-Subscription-Key", key);
    request.timeout = std::chrono::hours(3);

    const auto outcome = co_await CloudEngineSupport::uploadMultipart(std::move(builder), std::move(request),
                                                                     m_session, cancel, std::move(trace));
    const CloudResponse& response = outcome.response;
    if (!response.isSuccess()) {
        throw CloudEngineSupport::statusError(decodeErrorMessage(response.body),
                                              CloudErrorMessages::requestFailed(response.statusCode));
    }
    const QString text = resolvedTranscriptText(response.body).trimmed();
    if (text.isEmpty()) {
        throw TranscriptionEngineError::emptyResult();
    }
    co_return TranscriptionOutput{text, engineLabel(options.modelId), CloudEngineSupport::nonBlank(options.languageCode),
                                  outcome.duration};
}

} // namespace velka
