#include "realtime/AzureSpeechRealtimeTranscriptionSession.h"

#include "cloud/AzureSpeechSettings.h"
#include "cloud/AzureSpeechTranscriptionEngine.h"
#include "core/runtime/TextCount.h"
#include "realtime/RealtimeLogging.h"
#include "telemetry/TelemetryRedactor.h"
#include "telemetry/TelemetryVocabulary.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>

namespace velka {

namespace {
const QString kAccount = QStringLiteral("azureSpeech.apiKey");
}

AzureSpeechRealtimeTranscriptionSession::AzureSpeechRealtimeTranscriptionSession(
    std::shared_ptr<AzureSpeechSDKSessionControllerFactory> controllerFactory, KeychainStore& keychain,
    const UserDefaults* defaults, QObject* parent)
    : QObject(parent)
    , m_controllerFactory(std::move(controllerFactory))
    , m_keychain(keychain)
    , m_defaults(defaults)
    , m_audioBuffer(kMaxBufferedBytes, &lcAzureSpeechRealtime, QStringLiteral("AzureRealtime"))
{
}

AzureSpeechRealtimeTranscriptionSession::~AzureSpeechRealtimeTranscriptionSession() = default;

QString AzureSpeechRealtimeTranscriptionSession::recognitionLocale(const std::optional<QString>& languageCode,
                                                                   const QStringList& preferredLanguages)
{
    if (const auto normalized = AzureSpeechTranscriptionEngine::normalizedLocale(languageCode)) {
        return *normalized;
    }
    if (!preferredLanguages.isEmpty()) {
        const QString first = QString(preferredLanguages.first()).replace(QLatin1Char('_'), QLatin1Char('-'));
        if (!first.trimmed().isEmpty()) {
            return first;
        }
    }
    return QStringLiteral("en-US");
}

AzureSpeechSDKCallbacks AzureSpeechRealtimeTranscriptionSession::makeCallbacks()
{
    // Each event is handed to the session through the event loop, in the order the recognizer
    // reported it, and only while the session exists.
    QPointer<AzureSpeechRealtimeTranscriptionSession> self(this);
    const auto post = [self](std::function<void(AzureSpeechRealtimeTranscriptionSession&)> handler) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, handler = std::move(handler)] {
                if (self) {
                    handler(*self);
                }
            },
            Qt::QueuedConnection);
    };
    AzureSpeechSDKCallbacks callbacks;
    callbacks.onSessionStarted = [post] { post([](auto& s) { s.handleSessionStarted(); }); };
    callbacks.onRecognizing = [post](const QString& text) { post([text](auto& s) { s.handleRecognizing(text); }); };
    callbacks.onRecognized = [post](const QString& text) { post([text](auto& s) { s.handleRecognized(text); }); };
    callbacks.onCanceled = [post](int reason, int code, const std::optional<QString>& details) {
        post([reason, code, details](auto& s) { s.handleCanceled(reason, code, details); });
    };
    callbacks.onSessionStopped = [post] { post([](auto& s) { s.handleSessionStopped(); }); };
    return callbacks;
}

QCoro::Task<RealtimeTranscriptionStream> AzureSpeechRealtimeTranscriptionSession::start(
    std::optional<QString> languageCode, std::optional<TelemetryContext> context)
{
    if (m_state != State::idle) {
        throw AzureSpeechRealtimeTranscriptionError::protocolError(
            QStringLiteral("Azure Speech Realtime session is already running."));
    }
    m_span.open(context, {{TelemetryAttributeKey::provider, QStringLiteral("azure_speech")},
                          {TelemetryAttributeKey::modelID, QStringLiteral("azure_speech_realtime")},
                          {TelemetryAttributeKey::languageRequested, requestedLanguageForTelemetry(languageCode)}});
    m_audioBuffer.telemetryContext = m_span.context();

    std::optional<QByteArray> key;
    try {
        key = readRealtimeAPIKey(m_keychain, kAccount);
    } catch (...) {
        endSpanWithError(std::current_exception());
        throw;
    }
    if (!key) {
        m_span.endWithCategory(TelemetryRedactor::auth);
        m_audioBuffer.telemetryContext.reset();
        m_appendedAudioChunkCount = 0;
        m_appendedAudioByteCount = 0;
        throw AzureSpeechRealtimeTranscriptionError::missingAPIKey();
    }

    const std::optional<QString> region = AzureSpeechSettings::loadRegion(m_defaults);
    const AzureSpeechEndpointResolution resolution =
        AzureSpeechSettings::resolveEndpoint(region, AzureSpeechSettings::loadEndpoint(m_defaults));
    if (const auto* invalid = resolution.asInvalidEndpoint()) {
        m_span.endWithCategory(TelemetryRedactor::validation);
        m_audioBuffer.telemetryContext.reset();
        throw AzureSpeechRealtimeTranscriptionError::invalidEndpoint(invalid->text);
    }
    if (resolution.isMissingRegion()) {
        m_span.endWithCategory(TelemetryRedactor::validation);
        m_audioBuffer.telemetryContext.reset();
        throw AzureSpeechRealtimeTranscriptionError::missingRegion();
    }

    m_state = State::starting;
    QPointer<AzureSpeechRealtimeTranscriptionSession> self(this);
    auto made = RealtimeTranscriptionStream::make([self] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) {
                    self->cancel();
                }
            },
            Qt::QueuedConnection);
    });
    m_continuation = made.second;

    const QString trimmedRegion = region.value_or(QString()).trimmed();
    const AzureSpeechRealtimeSDKConfiguration configuration{
        QString::fromUtf8(*key), trimmedRegion.isEmpty() ? std::nullopt : std::optional<QString>(trimmedRegion),
        resolution, recognitionLocale(languageCode, QLocale::system().uiLanguages())};
    try {
        m_controller = m_controllerFactory->makeController(configuration, makeCallbacks());
        m_controller->startContinuousRecognition();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        m_continuation = {};
        cleanupAfterFinish();
        m_state = State::idle;
        endSpanWithError(error);
        throw;
    }
    co_return std::move(made.first);
}

QCoro::Task<void> AzureSpeechRealtimeTranscriptionSession::appendAudio(QByteArray data)
{
    if (m_state == State::finished) {
        co_return;
    }
    if (!m_audioBuffer.telemetryContext) {
        m_audioBuffer.telemetryContext = m_span.context();
    }
    if (m_state == State::streaming && m_controller) {
        writeToController(data);
        co_return;
    }
    if (m_state == State::stopping) {
        co_return;
    }
    m_span.addAttributes({{TelemetryAttributeKey::audioBufferedBytes, qint64(m_audioBuffer.bufferedBytes() + data.size())}});
    const qsizetype before = m_audioBuffer.bufferedBytes();
    m_audioBuffer.append(data);
    if (m_audioBuffer.bufferedBytes() < before + data.size()) {
        m_audioDropped = true;
    }
}

void AzureSpeechRealtimeTranscriptionSession::writeToController(const QByteArray& chunk)
{
    m_controller->writeAudio(chunk);
    ++m_appendedAudioChunkCount;
    m_appendedAudioByteCount += chunk.size();
}

QCoro::Task<void> AzureSpeechRealtimeTranscriptionSession::commit()
{
    if (m_state == State::finished) {
        co_return;
    }
    m_commitRequested = true;
    m_span.addAttributes({{TelemetryAttributeKey::audioBufferedBytes, qint64(m_audioBuffer.bufferedBytes())}});
    if (m_state == State::streaming) {
        beginStopIfNeeded();
    }
}

void AzureSpeechRealtimeTranscriptionSession::beginStopIfNeeded()
{
    if (!m_controller) {
        throw AzureSpeechRealtimeTranscriptionError::protocolError(
            QStringLiteral("Azure Speech Realtime recognizer is not available."));
    }
    if (m_state == State::stopping) {
        return;
    }
    m_state = State::stopping;
    m_controller->closeAudioInput();
    m_controller->stopContinuousRecognition();
    m_span.addAttributes({{TelemetryAttributeKey::audioChunkCount, m_appendedAudioChunkCount},
                          {TelemetryAttributeKey::audioBufferedBytes, m_appendedAudioByteCount}});
}

void AzureSpeechRealtimeTranscriptionSession::cancel()
{
    if (m_state == State::finished) {
        return;
    }
    m_state = State::finished;
    if (m_controller) {
        m_controller->closeAudioInput();
        try {
            m_controller->stopContinuousRecognition();
        } catch (...) {
        }
    }
    m_continuation.finish();
    cleanupAfterFinish();
    m_span.endCancelled();
    m_appendedAudioChunkCount = 0;
    m_appendedAudioByteCount = 0;
}

// ---------------------------------------------------------------------------------------------
// Recognizer events

void AzureSpeechRealtimeTranscriptionSession::handleSessionStarted()
{
    if (m_state != State::starting || !m_controller) {
        return;
    }
    m_state = State::streaming;
    m_span.recordEvent(RealtimeSpanEvent::sessionReady);
    m_continuation.yield(RealtimeTranscriptionEvent::sessionReady());
    if (m_audioBuffer.bufferedBytes() > 0 && m_audioBuffer.liveChunkCount() > 0) {
        for (const QByteArray& chunk : m_audioBuffer.drain()) {
            writeToController(chunk);
        }
    }
    if (m_commitRequested) {
        try {
            beginStopIfNeeded();
        } catch (...) {
            finish(std::current_exception());
        }
    }
}

void AzureSpeechRealtimeTranscriptionSession::handleRecognizing(const QString& text)
{
    if (m_state == State::finished) {
        return;
    }
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    m_span.markFirstText();
    m_continuation.yield(RealtimeTranscriptionEvent::delta(trimmed));
}

void AzureSpeechRealtimeTranscriptionSession::handleRecognized(const QString& text)
{
    if (m_state == State::finished) {
        return;
    }
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    m_span.markFirstText();
    m_span.addAttributes({{TelemetryAttributeKey::textOutputChars, graphemeCount(trimmed)}});
    m_continuation.yield(RealtimeTranscriptionEvent::completed(trimmed));
}

void AzureSpeechRealtimeTranscriptionSession::handleCanceled(int reason, int errorCode,
                                                             const std::optional<QString>& errorDetails)
{
    if (m_state == State::finished) {
        return;
    }
    if (m_commitRequested
        && (reason == AzureSpeechCancellation::reasonEndOfStream || reason == AzureSpeechCancellation::reasonCancelledByUser
            || errorCode == AzureSpeechCancellation::noError)) {
        return; // the expected end of a committed session
    }
    QString message = errorDetails.value_or(QString()).trimmed();
    if (message.isEmpty()) {
        message = QStringLiteral("Azure Speech Realtime returned an error.");
    }
    finish(std::make_exception_ptr(AzureSpeechRealtimeTranscriptionError::serverError(message)));
}

void AzureSpeechRealtimeTranscriptionSession::handleSessionStopped()
{
    if (m_state == State::finished) {
        return;
    }
    // Stopped without a commit, or before recognition ever started (no audio went out, whatever
    // was committed): the pass did not do its work and must not look like a normal end.
    if (m_state == State::starting || (m_state != State::stopping && !m_commitRequested)) {
        finish(std::make_exception_ptr(AzureSpeechRealtimeTranscriptionError::protocolError(
            QStringLiteral("Azure Speech Realtime stopped unexpectedly."))));
        return;
    }
    m_state = State::finished;
    m_continuation.finish();
    cleanupAfterFinish();
    endSpanOk();
}

void AzureSpeechRealtimeTranscriptionSession::finish(std::exception_ptr error)
{
    if (m_state == State::finished) {
        return;
    }
    m_state = State::finished;
    m_continuation.finish(error);
    cleanupAfterFinish();
    endSpanWithError(error);
}

void AzureSpeechRealtimeTranscriptionSession::cleanupAfterFinish()
{
    m_controller.reset();
    m_continuation = {};
    m_audioBuffer.drain();
    m_audioBuffer.telemetryContext.reset();
    m_commitRequested = false;
    m_appendedAudioChunkCount = 0;
    m_appendedAudioByteCount = 0;
}

void AzureSpeechRealtimeTranscriptionSession::endSpanOk()
{
    m_span.endOk();
    m_audioBuffer.telemetryContext.reset();
    m_appendedAudioChunkCount = 0;
    m_appendedAudioByteCount = 0;
}

void AzureSpeechRealtimeTranscriptionSession::endSpanWithError(std::exception_ptr error)
{
    m_span.endWithError(error);
    m_audioBuffer.telemetryContext.reset();
    m_appendedAudioChunkCount = 0;
    m_appendedAudioByteCount = 0;
}

} // namespace velka
