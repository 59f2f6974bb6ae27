#pragma once

// The engine of the product's own cloud service: no user key, two models ("fast", "quality")
// chosen by the model id, authorisation and upload by VelkaBackendClient. Every failure reaches
// the caller as an engine-unavailable error with the failure's own text, except cancellation,
// which stays a cancellation.

#include "cloud/VelkaBackendClient.h"
#include "core/TranscriptionEngine.h"

namespace velka {

class VelkaBackendTranscriptionEngine final : public TranscriptionEngine {
public:
    // `backend` must outlive the engine (the application passes VelkaBackendClient::shared()).
    explicit VelkaBackendTranscriptionEngine(VelkaBackendClient& backend);

    TranscriptionEngineKind kind() const override { return TranscriptionEngineKind::cloud; }
    QString engineName() const override { return QStringLiteral("Velka Cloud"); }

    QCoro::Task<TranscriptionOutput> transcribe(QString audioPath, TranscriptionOptions options, CancelToken cancel,
                                                std::optional<TelemetryContext> trace) override;

    // The model id trimmed and lower-cased.
    static QString modelKey(const QString& modelId);
    // "fast" for the key "fast", "quality" for every other key.
    static QString mode(const QString& modelKey);

private:
    VelkaBackendClient& m_backend;
};

} // namespace velka
