#pragma once

// Steps the batch transcription engines share: reading a provider key, labelling a model,
// forming the output, and uploading a finished multipart body whose file is removed however the
// call ends.

#include "cloud/CloudRequest.h"
#include "cloud/MultipartFormBuilder.h"
#include "cloud/options/CloudModelOptions.h"
#include "core/KeychainStore.h"
#include "core/TranscriptionEngine.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace velka::CloudEngineSupport {

// The provider key of `account` (service "com.velka.Velka") as it goes into a header: trimmed
// of white space and line breaks. A keychain failure passes unchanged; no key, or a blank one,
// fails with engineUnavailable(missingKeyMessage); a key holding a line break or another control
// character (it would break the header) fails with engineUnavailable and a message naming
// `providerName`.
QByteArray readAPIKey(KeychainStore& keychain, const QString& account, const QString& providerName,
                      const QString& missingKeyMessage);

// `url` when it is an absolute address with a host; otherwise the bad-URL transport error, thrown
// before any body is written or request sent.
QUrl requireURL(const QUrl& url);

// The text trimmed of white space and line breaks; none when absent or blank.
std::optional<QString> nonBlank(const std::optional<QString>& text);

// The last path component of the audio file, or "audio.wav" when it has none.
QString uploadFileName(const QString& audioPath);

// Appends the audio file as the file part `fieldName` of `builder`, named by uploadFileName() and
// typed by its extension. `builder` must outlive the awaited call.
QCoro::Task<void> addAudioFile(MultipartFormBuilder& builder, QString fieldName, QString audioPath,
                               CancelToken cancel);

// `engineName`, a space, and the display name of the option whose raw value is exactly
// `modelId`, or `modelId` itself when none is.
template<typename Option>
QString engineLabel(const QString& engineName, const QString& modelId)
{
    const auto option = enumFromRaw<Option>(modelId);
    return engineName + QLatin1Char(' ') + (option ? displayName(*option) : modelId);
}

// Seconds between two monotonic readings.
double secondsBetween(std::chrono::milliseconds start, std::chrono::milliseconds end);

// The message of a reply outside 200-299: `decoded` when present, else `fallback`.
TranscriptionEngineError statusError(const std::optional<QString>& decoded, const QString& fallback);

struct UploadOutcome {
    CloudResponse response;
    double duration = 0; // seconds, from just before sending to the runner's return
};

// Finalizes `builder`, uploads the body with the transcription preset and removes the body file
// before returning or throwing. The runner's errors pass unchanged.
QCoro::Task<UploadOutcome> uploadMultipart(std::unique_ptr<MultipartFormBuilder> builder, CloudHttpRequest request,
                                           CloudSession& session, CancelToken cancel,
                                           std::optional<TelemetryContext> trace);

} // namespace velka::CloudEngineSupport
