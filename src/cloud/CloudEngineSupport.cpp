#include "cloud/CloudEngineSupport.h"

#include "cloud/CloudProviderEndpoints.h"

#include <QFileInfo>

namespace velka::CloudEngineSupport {

QByteArray readAPIKey(KeychainStore& keychain, const QString& account, const QString& providerName,
                      const QString& missingKeyMessage)
{
    const std::optional<QString> stored = keychain.readPassword(KeychainStore::appService(), account);
    if (!stored || stored->trimmed().isEmpty()) {
        throw TranscriptionEngineError::engineUnavailable(missingKeyMessage);
    }
    const std::optional<QByteArray> key = headerSafeKey(*stored);
    if (!key) {
        throw TranscriptionEngineError::engineUnavailable(
            QStringLiteral("The %1 API key contains a line break or another control character. "
                           "Enter it again in Preferences \u2192 Models.")
                .arg(providerName));
    }
    return *key;
}

QUrl requireURL(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        throw CloudTransportError(CloudTransportErrorCode::badURL);
    }
    return url;
}

std::optional<QString> nonBlank(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

QString uploadFileName(const QString& audioPath)
{
    const QString name = QFileInfo(audioPath).fileName();
    return name.isEmpty() ? QStringLiteral("audio.wav") : name;
}

QCoro::Task<void> addAudioFile(MultipartFormBuilder& builder, QString fieldName, QString audioPath,
                               CancelToken cancel)
{
    // Named before the await: GCC 12 mishandles temporaries inside a co_await expression.
    const QString fileName = uploadFileName(audioPath);
    const QString mimeType = MultipartFormBuilder::mimeType(audioPath);
    co_await builder.addFileField(fieldName, fileName, mimeType, audioPath, cancel);
}

double secondsBetween(std::chrono::milliseconds start, std::chrono::milliseconds end)
{
    return static_cast<double>((end - start).count()) / 1000.0;
}

TranscriptionEngineError statusError(const std::optional<QString>& decoded, const QString& fallback)
{
    return TranscriptionEngineError::engineUnavailable(decoded.value_or(fallback));
}

QCoro::Task<UploadOutcome> uploadMultipart(std::unique_ptr<MultipartFormBuilder> builder, CloudHttpRequest request,
                                           CloudSession& session, CancelToken cancel,
                                           std::optional<TelemetryContext> trace)
{
    // The builder owns the body file and removes it when it goes, on every path out of here.
    const QString bodyPath = builder->finalize();
    const auto start = session.clock().monotonic();
    CloudResponse response = co_await CloudRequest::performUpload(std::move(request), bodyPath, session,
                                                                 CloudRequestPolicy::transcription(), cancel,
                                                                 std::move(trace));
    const auto end = session.clock().monotonic();
    builder->cleanup();
    co_return UploadOutcome{std::move(response), secondsBetween(start, end)};
}

} // namespace velka::CloudEngineSupport
