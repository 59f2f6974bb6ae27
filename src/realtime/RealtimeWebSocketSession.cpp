#include "realtime/RealtimeWebSocketSession.h"

#include <QLoggingCategory>
#include <QMetaObject>

namespace velka {

RealtimeWebSocketSession::RealtimeWebSocketSession(Clock& clock, KeychainStore& keychain,
                                                   RealtimeAudioBuffer::Logger logger, QString bufferLabel,
                                                   QString logTag, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_keychain(keychain)
    , m_logTag(std::move(logTag))
    , m_audioBuffer(kMaxBufferedBytes, logger, std::move(bufferLabel))
    , m_logger(logger)
{
}

RealtimeWebSocketSession::~RealtimeWebSocketSession()
{
    *m_alive = false;
    if (m_socket) {
        delete m_socket.data();
    }
}

RealtimeTranscriptionStream RealtimeWebSocketSession::makeStream()
{
    QPointer<RealtimeWebSocketSession> self(this);
    auto made = RealtimeTranscriptionStream::make([self] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) {
                    self->cancelFromStreamEnd();
                }
            },
            Qt::QueuedConnection);
    });
    m_continuation = made.second;
    return std::move(made.first);
}

void RealtimeWebSocketSession::openSocket(const QNetworkRequest& request, std::function<void()> onConnected)
{
    auto* socket = new RealtimeSocketConnection(m_clock, this);
    socket->setOnConnected(std::move(onConnected));
    m_socket = socket;
    m_finalResultTimeoutArmed = false;
    socket->open(request);
}

void RealtimeWebSocketSession::closeSocket(QWebSocketProtocol::CloseCode code)
{
    RealtimeSocketConnection* socket = m_socket.data();
    m_socket = nullptr;
    if (!socket) {
        return;
    }
    socket->close(code);
    socket->deleteLater();
}

QCoro::Task<RealtimeFrame> RealtimeWebSocketSession::receiveFrame()
{
    QPointer<RealtimeSocketConnection> socket = m_socket;
    if (!socket) {
        throwNoSocket();
    }
    co_return co_await socket->receive();
}

QCoro::Task<void> RealtimeWebSocketSession::sendTextWithRetry(QString text, std::chrono::milliseconds timeout)
{
    auto alive = m_alive;
    const auto deadline = m_clock.monotonic() + timeout;
    qint64 attempt = 1;
    for (;;) {
        QPointer<RealtimeSocketConnection> socket = m_socket;
        if (!socket) {
            throwNoSocket();
        }
        std::exception_ptr failure;
        bool retry = false;
        try {
            co_await socket->sendText(text);
            co_return;
        } catch (const RealtimeConnectionError& error) {
            failure = std::current_exception();
            retry = *alive && error.kind() == RealtimeConnectionError::Kind::notConnected && socket
                && m_clock.monotonic() < deadline;
        } catch (...) {
            failure = std::current_exception();
        }
        if (retry) {
            const auto left = deadline - m_clock.monotonic();
            if (socket) {
                co_await socket->waitUntilConnected(std::min(kSendRetryInterval, left));
            }
            if (!*alive) {
                std::rethrow_exception(failure);
            }
            ++attempt;
            continue;
        }
        if (attempt > 1 && *alive) {
            qCDebug(m_logger).nospace() << qPrintable(m_logTag) << " send retry failed after " << attempt << " attempts";
        }
        std::rethrow_exception(failure);
    }
}

void RealtimeWebSocketSession::bufferAudio(const QByteArray& chunk)
{
    const qsizetype before = m_audioBuffer.bufferedBytes();
    m_audioBuffer.append(chunk);
    if (m_audioBuffer.bufferedBytes() < before + chunk.size()) {
        m_audioDropped = true;
    }
}

void RealtimeWebSocketSession::emptyAudioBuffer()
{
    m_audioBuffer.drain();
}

void RealtimeWebSocketSession::armFinalResultTimeout()
{
    if (m_socket && !m_finalResultTimeoutArmed) {
        m_finalResultTimeoutArmed = true;
        m_socket->setIdleTimeout(kFinalResultTimeout);
    }
}

void RealtimeWebSocketSession::finishStream(std::exception_ptr error)
{
    m_continuation.finish(std::move(error));
    m_continuation = {};
}

} // namespace velka
