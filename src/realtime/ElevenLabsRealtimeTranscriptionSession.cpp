#include "realtime/ElevenLabsRealtimeTranscriptionSession.h"

#include "core/runtime/Tasks.h"
#include "core/runtime/TextCount.h"
#include "realtime/RealtimeLogging.h"
#include "telemetry/TelemetryVocabulary.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace velka {

namespace {
const QString kAccount = QStringLiteral("elevenlabs.apiKey");
}

ElevenLabsRealtimeTranscriptionSession::ElevenLabsRealtimeTranscriptionSession(KeychainStore& keychain, QUrl baseURL,
                                                                               Clock& clock, QObject* parent)
    : RealtimeWebSocketSession(clock, keychain, &lcElevenLabsRealtime, QStringLiteral("Realtime"),
                               QStringLiteral("[ElevenLabsRealtime]"), parent)
    , m_baseURL(std::move(baseURL))
{
}

void ElevenLabsRealtimeTranscriptionSession::throwNoSocket() const
{
    throw ElevenLabsRealtimeTranscriptionError::protocolError(QStringLiteral("ElevenLabs Realtime socket is not available."));
}

QUrl ElevenLabsRealtimeTranscriptionSession::connectionURL(const QUrl& baseURL, const std::optional<QString>& languageCode)
{
    QList<std::pair<QString, QString>> query = {
        {QStringLiteral("model_id"), modelId()},
        {QStringLiteral("audio_format"), QStringLiteral("pcm_16000")},
        {QStringLiteral("sample_rate"), QStringLiteral("16000")},
        {QStringLiteral("commit_strategy"), QStringLiteral("manual")},
    };
    if (languageCode && !isBlank(*languageCode)) {
        query.append({QStringLiteral("language_code"), *languageCode});
    }
    return webSocketURL(cloudURL(baseURL, QStringLiteral("/v1/speech-to-text/realtime"), std::nullopt, query));
}

QCoro::Task<RealtimeTranscriptionStream> ElevenLabsRealtimeTranscriptionSession::start(
    std::optional<QString> languageCode, std::optional<TelemetryContext> context)
{
    if (m_state != State::idle) {
        throw ElevenLabsRealtimeTranscriptionError::protocolError(
            QStringLiteral("ElevenLabs Realtime session is already running."));
    }
    m_span.open(context, {{TelemetryAttributeKey::provider, QStringLiteral("elevenlabs")},
                          {TelemetryAttributeKey::modelID, modelId()},
                          {TelemetryAttributeKey::languageRequested, requestedLanguageForTelemetry(languageCode)}});
    m_audioBuffer.telemetryContext = m_span.context();

    const QByteArray key =
        requireAPIKey(kAccount, [] { throw ElevenLabsRealtimeTranscriptionError::missingAPIKey(); });

    m_state = State::connecting;
    RealtimeTranscriptionStream stream = makeStream();
    detach(runConnectionLoop(key, languageCode));
    co_return stream;
}

QCoro::Task<void> ElevenLabsRealtimeTranscriptionSession::appendAudio(QByteArray data)
{
    if (m_state == State::finished) {
        co_return;
    }
    adoptAudioTelemetryContext();
    if (isLive()) {
        co_await sendAudioChunk(data, false);
        co_return;
    }
    bufferUntilReady(data);
}

QCoro::Task<void> ElevenLabsRealtimeTranscriptionSession::commit()
{
    if (m_state == State::finished) {
        co_return;
    }
    recordCommitRequested();
    armFinalResultTimeout();
    if (isLive()) {
        co_await sendAudioChunk(QByteArray(), true);
        co_return;
    }
    m_commitRequested = true;
}

void ElevenLabsRealtimeTranscriptionSession::cancel()
{
    cancelSession();
    m_commitRequested = false;
}

QCoro::Task<void> ElevenLabsRealtimeTranscriptionSession::runConnectionLoop(QByteArray apiKey,
                                                                            std::optional<QString> languageCode)
{
    auto alive = m_alive;
    try {
        const QUrl url = connectionURL(m_baseURL, languageCode);
        if (!url.isValid()) {
            throw ElevenLabsRealtimeTranscriptionError::invalidURL();
        }
        QNetworkRequest request(url);
        request.setRawHeader("xi-api-key", apiKey);
        // Ready once the handshake has completed: audio sent earlier would only wait in the
        // send retry.
        openSocket(request, [this, alive] {
            if (*alive && m_state == State::connecting) {
                detach(becomeReady());
            }
        });
        while (m_state != State::finished) {
            RealtimeFrame frame = co_await receiveFrame();
            if (!*alive || m_state == State::finished) {
                co_return;
            }
            if (handleMessage(frame)) {
                co_return;
            }
        }
    } catch (...) {
        if (*alive) {
            fail(std::current_exception());
        }
    }
}

QCoro::Task<void> ElevenLabsRealtimeTranscriptionSession::becomeReady()
{
    auto alive = m_alive;
    m_state = State::ready;
    m_span.recordEvent(RealtimeSpanEvent::sessionReady);
    yield(RealtimeTranscriptionEvent::sessionReady());
    try {
        // Every buffered chunk, then a pending commit, takes its turn in the sender now, ahead
        // of anything appended or committed while they go out.
        std::vector<QCoro::Task<void>> sends;
        for (QByteArray& chunk : m_audioBuffer.drain()) {
            sends.push_back(sendAudioChunk(std::move(chunk), false));
        }
        if (m_commitRequested) {
            m_commitRequested = false;
            sends.push_back(sendAudioChunk(QByteArray(), true));
        }
        for (auto& send : sends) {
            co_await send;
            if (!*alive) {
                co_return;
            }
        }
    } catch (...) {
        if (*alive) {
            fail(std::current_exception());
        }
    }
}

QCoro::Task<void> ElevenLabsRealtimeTranscriptionSession::sendAudioChunk(QByteArray chunk, bool commit)
{
    auto alive = m_alive;
    const QJsonObject message{{QStringLiteral("message_type"), QStringLiteral("input_audio_chunk")},
                              {QStringLiteral("audio_base_64"), QString::fromLatin1(chunk.toBase64())},
                              {QStringLiteral("sample_rate"), 16000},
                              {QStringLiteral("commit"), commit},
                              {QStringLiteral("flush"), commit}};
    const QString text = compactJSON(message);
    auto turn = co_await m_sender.acquire();
    if (!*alive) {
        co_return;
    }
    co_await sendTextWithRetry(text);
    if (!*alive) {
        co_return;
    }
    if (commit) {
        m_span.recordEvent(RealtimeSpanEvent::commitSent,
                           {{TelemetryAttributeKey::audioChunkCount, m_appendedAudioChunkCount},
                            {TelemetryAttributeKey::audioBufferedBytes, m_appendedAudioByteCount}});
    } else {
        ++m_appendedAudioChunkCount;
        m_appendedAudioByteCount += chunk.size();
    }
}

bool ElevenLabsRealtimeTranscriptionSession::handleMessage(const RealtimeFrame& frame)
{
    QString parseError;
    const std::optional<QJsonValue> document = parseJSONValue(frame.data, &parseError);
    if (!document) {
        throw ElevenLabsRealtimeTranscriptionError::protocolError(
            QStringLiteral("ElevenLabs Realtime sent a message that is not valid JSON (%1).").arg(parseError));
    }
    if (!document->isObject()) {
        return false;
    }
    const QJsonObject message = document->toObject();
    const QJsonValue typeValue = message.value(QStringLiteral("message_type"));
    if (!typeValue.isString()) {
        return false;
    }
    const QString type = typeValue.toString();
    QString text;
    if (message.value(QStringLiteral("text")).isString()) {
        text = message.value(QStringLiteral("text")).toString();
    } else if (message.value(QStringLiteral("transcript")).isString()) {
        text = message.value(QStringLiteral("transcript")).toString();
    }

    if (type == QLatin1String("partial_transcript")) {
        if (!text.isEmpty()) {
            m_span.markFirstText();
            yield(RealtimeTranscriptionEvent::delta(text));
        }
        return false;
    }
    if (type == QLatin1String("committed_transcript") || type == QLatin1String("committed_transcript_with_timestamps")
        || type == QLatin1String("final_transcript") || type == QLatin1String("final_transcript_with_timestamps")) {
        if (!isBlank(text)) {
            m_span.markFirstText();
        }
        m_span.recordEvent(RealtimeSpanEvent::completed, {{TelemetryAttributeKey::textOutputChars, graphemeCount(text)}});
        yield(RealtimeTranscriptionEvent::completed(text));
        endSession(QWebSocketProtocol::CloseCodeNormal);
        return true;
    }
    if (type == QLatin1String("auth_error")) {
        throw ElevenLabsRealtimeTranscriptionError::serverError(
            QStringLiteral("Authentication failed. Check your ElevenLabs API key."));
    }
    if (type == QLatin1String("quota_exceeded")) {
        throw ElevenLabsRealtimeTranscriptionError::serverError(QStringLiteral("ElevenLabs quota exceeded."));
    }
    if (type == QLatin1String("rate_limited")) {
        throw ElevenLabsRealtimeTranscriptionError::serverError(
            QStringLiteral("ElevenLabs rate limit reached. Please try again later."));
    }
    if (type == QLatin1String("error")) {
        const QJsonValue error = message.value(QStringLiteral("message"));
        if (error.isString() && !isBlank(error.toString())) {
            throw ElevenLabsRealtimeTranscriptionError::serverError(error.toString());
        }
        throw ElevenLabsRealtimeTranscriptionError::serverError(
            QStringLiteral("ElevenLabs Realtime returned an unknown error."));
    }
    return false;
}

void ElevenLabsRealtimeTranscriptionSession::fail(std::exception_ptr error)
{
    if (m_state == State::finished) {
        return;
    }
    qCWarning(lcElevenLabsRealtime) << "[ElevenLabsRealtime] session failed:" << errorMessage(error);
    endSession(QWebSocketProtocol::CloseCodeBadOperation, error);
}

} // namespace velka
