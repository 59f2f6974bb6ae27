#include "text/OpenAITextTransformService.h"

#include "core/runtime/TextCount.h"
#include "cloud/CloudProviderEndpoints.h"
#include "cloud/OpenAIAPI.h"
#include "core/KeychainStore.h"
#include "telemetry/TelemetryRedactor.h"
#include "text/AITextTransformInstructions.h"
#include "text/OpenAIResponses.h"
#include "text/TextUtilities.h"

#include <QStringDecoder>

namespace velka {

namespace {

QString normalizedOutput(QString text)
{
    return text::normalizeLineEndings(std::move(text)).trimmed();
}

} // namespace

AITextTransformError::AITextTransformError(Kind kind, QString message)
    : Error(std::move(message), QStringLiteral("AITextTransformError")), m_kind(kind)
{
}

AITextTransformError AITextTransformError::missingAPIKey()
{
    return AITextTransformError(Kind::missingAPIKey,
                                QStringLiteral("Add an OpenAI API key in Preferences → Models to enable AI transforms."));
}

AITextTransformError AITextTransformError::requestFailed(QString message)
{
    return AITextTransformError(Kind::requestFailed, std::move(message));
}

AITextTransformError AITextTransformError::emptyResult()
{
    return AITextTransformError(Kind::emptyResult, QStringLiteral("AI transform returned empty text."));
}

OpenAITextTransformService::OpenAITextTransformService(CloudSession& session, QString defaultModelId,
                                                       APIKeyProvider apiKeyProvider, QUrl baseUrl)
    : m_session(session),
      m_defaultModelId(std::move(defaultModelId)),
      m_apiKeyProvider(apiKeyProvider ? std::move(apiKeyProvider) : keychainAPIKeyProvider()),
      m_baseUrl(std::move(baseUrl))
{
}

QUrl OpenAITextTransformService::defaultBaseUrl()
{
    return CloudProviderEndpoints{}.openAI;
}

OpenAITextTransformService::APIKeyProvider OpenAITextTransformService::keychainAPIKeyProvider()
{
    return [] {
        return KeychainStore::shared()->readPassword(OpenAIAPI::keyStore());
    };
}

QString OpenAITextTransformService::httpErrorCategory(int statusCode)
{
    switch (statusCode) {
    case 401:
    case 403:
        return TelemetryRedactor::auth;
    case 408:
        return TelemetryRedactor::timeout;
    case 429:
        return TelemetryRedactor::quota;
    default:
        return TelemetryRedactor::provider;
    }
}

QString OpenAITextTransformService::transformErrorCategory(const std::exception_ptr& error)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const AITextTransformError& e) {
        switch (e.kind()) {
        case AITextTransformError::Kind::missingAPIKey:
            return TelemetryRedactor::auth;
        case AITextTransformError::Kind::requestFailed:
            return TelemetryRedactor::provider;
        case AITextTransformError::Kind::emptyResult:
            return TelemetryRedactor::validation;
        }
    } catch (...) {
    }
    return TelemetryRedactor::errorCategory(error);
}

std::optional<QString> OpenAITextTransformService::decodeErrorMessage(const QByteArray& body)
{
    if (const auto decoded = OpenAIErrorResponse::decode(body); decoded && decoded->message) {
        const QString message = decoded->message->trimmed();
        if (!message.isEmpty()) {
            return message;
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(body);
    if (utf8.hasError()) {
        return std::nullopt;
    }
    const QString trimmedText = text.trimmed();
    if (trimmedText.isEmpty()) {
        return std::nullopt;
    }
    return trimmedText;
}

QCoro::Task<TextTransformResult> OpenAITextTransformService::transform(TextTransformRequest request,
                                                                      std::optional<QString> modelId,
                                                                      CancelToken cancel)
{
    return transform(std::move(request), std::move(modelId), std::move(cancel), std::nullopt);
}

QCoro::Task<TextTransformResult> OpenAITextTransformService::transform(TextTransformRequest request,
                                                                      std::optional<QString> modelIdArgument,
                                                                      CancelToken cancel,
                                                                      std::optional<TelemetryContext> trace)
{
    const QString input = request.inputText.trimmed();
    QString modelId = modelIdArgument ? modelIdArgument->trimmed() : QString();
    if (modelId.isEmpty()) {
        modelId = m_defaultModelId;
    }
    const QString customInstruction = request.customInstruction ? request.customInstruction->trimmed() : QString();

    auto skipped = [&](QString output) {
        TextTransformResult result;
        result.outputText = std::move(output);
        result.provider = providerIdentifier();
        result.modelId = modelId;
        return result;
    };
    if (input.isEmpty()) {
        co_return skipped(QString());
    }
    if (request.transform == AITextTransform::none) {
        co_return skipped(input);
    }
    if (request.transform == AITextTransform::custom && customInstruction.isEmpty()) {
        co_return skipped(input);
    }

    namespace Key = TelemetryAttributeKey;
    const TelemetrySpan span = AppTelemetry::startSpan(
        TelemetrySpanName::textTransformProvider, trace,
        TelemetryAttributes{
            {Key::phase, TelemetryPhase::transform},
            {Key::provider, providerIdentifier()},
            {Key::modelID, modelId},
            {Key::transform, rawValue(request.transform)},
            {Key::destination,
             request.destination == TextTransformDestination::inbox ? QStringLiteral("inbox") : QStringLiteral("insert")},
            {Key::textInputChars, qint64(graphemeCount(input))},
        });

    std::optional<QString> httpCategory;
    std::exception_ptr failure;
    try {
        TextTransformResult result =
            co_await performTransform(input, modelId, request.transform, customInstruction, span, cancel, &httpCategory);
        span.end(TelemetryStatus::ok());
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }

    if (isCancellation(failure)) {
        span.end(TelemetryStatus::cancelled());
        throw CancelledError();
    }
    const QString category = httpCategory ? *httpCategory : transformErrorCategory(failure);
    span.end(TelemetryStatus::error(category),
             TelemetryAttributes{{Key::errorCategory, category}, {Key::errorType, errorTypeName(failure)}});
    std::rethrow_exception(failure);
}

QCoro::Task<TextTransformResult> OpenAITextTransformService::performTransform(
    QString input, QString modelId, AITextTransform transform, QString customInstruction, TelemetrySpan span,
    CancelToken cancel, std::optional<QString>* httpCategory)
{
    cancel.throwIfCancelled();

    const std::optional<QString> storedKey = m_apiKeyProvider();
    if (!storedKey || storedKey->trimmed().isEmpty()) {
        throw AITextTransformError::missingAPIKey();
    }
    // A key holding a line break or another control character would break the header.
    const std::optional<QByteArray> key = headerSafeKey(*storedKey);
    if (!key) {
        throw AITextTransformError::requestFailed(
            QStringLiteral("The OpenAI API key contains a line break or another control character. "
                           "Enter it again in Preferences \u2192 Models."));
    }

    const QUrl url = cloudURL(m_baseUrl, OpenAIAPI::responsesPath());
    if (!url.isValid() || url.host().isEmpty()) {
        throw CloudTransportError(CloudTransportErrorCode::badURL);
    }

    OpenAIResponsesRequest body;
    body.model = modelId;
    body.instructions = openAITextTransformSystemPrompt();
    body.input = transformInstruction(transform, input, customInstruction);

    CloudHttpRequest request(url, "POST");
    request.timeout = OpenAIAPI::transformTimeout;
    request.setHeader("Authorization", "Bearer " + *key);
    request.setHeader("Accept", "application/json");
    request.setHeader("Content-Type", "application/json");
    request.body = body.encode();

    // Arguments of an awaited coroutine are named locals: GCC 12 may destroy temporaries of an
    // awaited expression twice.
    std::optional<TelemetryContext> trace = span.childContext();
    const CloudResponse response = co_await CloudRequest::perform(std::move(request), m_session,
                                                                  CloudRequestPolicy::aiTransform(), cancel,
                                                                  std::move(trace));
    cancel.throwIfCancelled();

    if (!response.isSuccess()) {
        *httpCategory = httpErrorCategory(response.statusCode);
        span.addAttributes(TelemetryAttributes{{TelemetryAttributeKey::httpResponseStatusCode, qint64(response.statusCode)}});
        const auto message = decodeErrorMessage(response.body);
        throw AITextTransformError::requestFailed(
            message ? *message : QStringLiteral("Request failed with status %1.").arg(response.statusCode));
    }

    const auto decoded = OpenAIResponsesResponse::decode(response.body);
    if (!decoded) {
        throw AITextTransformError::requestFailed(QStringLiteral("AI transform returned an unexpected response."));
    }
    if (decoded->error && decoded->error->message) {
        const QString message = decoded->error->message->trimmed();
        if (!message.isEmpty()) {
            throw AITextTransformError::requestFailed(message);
        }
    }
    if (decoded->status && *decoded->status == QLatin1String("failed")) {
        throw AITextTransformError::requestFailed(QStringLiteral("AI transform failed."));
    }

    const QString outputText = decoded->firstOutputText().value_or(QString());
    const std::optional<QString> reason =
        decoded->incompleteDetails ? decoded->incompleteDetails->reason : std::optional<QString>();
    const QString trimmedReason = reason ? reason->trimmed() : QString();

    if (outputText.trimmed().isEmpty() && !trimmedReason.isEmpty()) {
        if (trimmedReason == QLatin1String("max_output_tokens")) {
            throw AITextTransformError::requestFailed(QStringLiteral("AI transform exceeded the output token limit."));
        }
        throw AITextTransformError::requestFailed(QStringLiteral("AI transform response incomplete: %1.").arg(trimmedReason));
    }

    const QString structuredText = outputText.trimmed();
    const auto structured =
        structuredText.isEmpty() ? std::nullopt : OpenAIStructuredTransformOutput::decode(structuredText.toUtf8());
    if (!structured) {
        if (reason && *reason == QLatin1String("max_output_tokens")) {
            throw AITextTransformError::requestFailed(QStringLiteral("AI transform exceeded the output token limit."));
        }
        throw AITextTransformError::requestFailed(QStringLiteral("AI transform returned malformed structured output."));
    }

    TextTransformResult result;
    result.outputText = normalizedOutput(structured->transformedText);
    if (result.outputText.isEmpty()) {
        throw AITextTransformError::emptyResult();
    }
    for (const QString& warning : structured->warnings) {
        const QString w = warning.trimmed();
        if (!w.isEmpty()) {
            result.warnings.append(w);
        }
    }
    if (!trimmedReason.isEmpty()) {
        result.warnings.append(QStringLiteral("Response incomplete: ") + trimmedReason);
    }
    result.inferredIntent = text::nilIfBlank(structured->inferredIntent);
    TextTransformMetadata metadata;
    metadata.detectedLanguage = text::nilIfBlank(structured->detectedLanguage);
    metadata.targetLanguage = text::nilIfBlank(structured->targetLanguage);
    metadata.tone = text::nilIfBlank(structured->tone);
    result.metadata = metadata;
    result.provider = providerIdentifier();
    result.modelId = modelId;

    span.addAttributes(TelemetryAttributes{
        {TelemetryAttributeKey::textOutputChars, qint64(graphemeCount(result.outputText))},
        {TelemetryAttributeKey::warningCount, qint64(result.warnings.size())},
    });
    co_return result;
}

} // namespace velka
