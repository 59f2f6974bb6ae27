#pragma once

#include "cloud/CloudRequest.h"
#include "core/TextTransform.h"
#include "core/runtime/CancelToken.h"
#include "core/runtime/Error.h"
#include "telemetry/AppTelemetry.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace velka {

// The failure of an AI text transform; message() is what the user sees.
class AITextTransformError : public Error {
public:
    enum class Kind { missingAPIKey, requestFailed, emptyResult };

    // "Add an OpenAI API key in Preferences → Models to enable AI transforms."
    static AITextTransformError missingAPIKey();
    static AITextTransformError requestFailed(QString message);
    // "AI transform returned empty text."
    static AITextTransformError emptyResult();

    Kind kind() const noexcept { return m_kind; }

private:
    AITextTransformError(Kind kind, QString message);
    Kind m_kind;
};

// Performs one AI text transform through the OpenAI Responses API: one request per call (the
// request runner's aiTransform policy repeats it where that helps), a strict structured answer,
// checked and cleaned into a TextTransformResult. Transforms that need no model return at once.
// Lives on the main thread; calls may overlap.
class OpenAITextTransformService final : public TextTransformProvider {
public:
    // Reads the OpenAI key; may throw (keychain errors pass through unchanged).
    using APIKeyProvider = std::function<std::optional<QString>()>;

    static constexpr const char* kDefaultModelId = "gpt-4o-mini";

    // `session` must outlive the service. Without a key provider the key is read from the
    // keychain (service "com.velka.Velka", account "openai.apiKey"). `baseUrl` is the API host;
    // tests point it at a loopback server.
    explicit OpenAITextTransformService(CloudSession& session, QString defaultModelId = QString::fromLatin1(kDefaultModelId),
                                        APIKeyProvider apiKeyProvider = {}, QUrl baseUrl = defaultBaseUrl());

    QString providerIdentifier() const override { return QStringLiteral("openai"); }

    QCoro::Task<TextTransformResult> transform(TextTransformRequest request, std::optional<QString> modelId,
                                               CancelToken cancel) override;
    // The same, with the span "velka.text_transform.provider" opened under `trace` (the request
    // runner's span becomes its child).
    QCoro::Task<TextTransformResult> transform(TextTransformRequest request, std::optional<QString> modelId,
                                               CancelToken cancel, std::optional<TelemetryContext> trace);

    static QUrl defaultBaseUrl();
    static APIKeyProvider keychainAPIKeyProvider();

    // Building blocks, public for tests.
    static QString httpErrorCategory(int statusCode);
    static QString transformErrorCategory(const std::exception_ptr& error);
    // The error body's trimmed "error.message", else the whole body as trimmed UTF-8 text.
    static std::optional<QString> decodeErrorMessage(const QByteArray& body);

private:
    QCoro::Task<TextTransformResult> performTransform(QString input, QString modelId, AITextTransform transform,
                                                      QString customInstruction, TelemetrySpan span, CancelToken cancel,
                                                      std::optional<QString>* httpCategory);

    CloudSession& m_session;
    QString m_defaultModelId;
    APIKeyProvider m_apiKeyProvider;
    QUrl m_baseUrl;
};

} // namespace velka
