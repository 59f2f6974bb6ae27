#include "support/realtime/FakeWebSocketServer.h"

#include "core/runtime/Clock.h"

#include <QHostAddress>
#include <QPointer>

#include <algorithm>
#include <QWebSocket>
#include <QWebSocketServer>

namespace velka::test {

FakeWebSocketScript& FakeWebSocketScript::sendText(const QByteArray& text)
{
    FakeWebSocketStep step;
    step.kind = FakeWebSocketStep::Kind::sendText;
    step.payload = text;
    m_steps.append(step);
    return *this;
}

FakeWebSocketScript& FakeWebSocketScript::sendBinary(const QByteArray& data)
{
    FakeWebSocketStep step;
    step.kind = FakeWebSocketStep::Kind::sendBinary;
    step.payload = data;
    m_steps.append(step);
    return *this;
}

FakeWebSocketScript& FakeWebSocketScript::sendAzure(const QByteArray& path, const QByteArray& json)
{
    return sendText(azureServiceMessage(path, json));
}

FakeWebSocketScript& FakeWebSocketScript::close(int code, const QString& reason)
{
    FakeWebSocketStep step;
    step.kind = FakeWebSocketStep::Kind::close;
    step.closeCode = code;
    step.reason = reason;
    m_steps.append(step);
    return *this;
}

FakeWebSocketScript& FakeWebSocketScript::abort()
{
    FakeWebSocketStep step;
    step.kind = FakeWebSocketStep::Kind::abort;
    m_steps.append(step);
    return *this;
}

FakeWebSocketScript& FakeWebSocketScript::waitForFrames(int count)
{
    FakeWebSocketStep step;
    step.kind = FakeWebSocketStep::Kind::waitForFrames;
    step.count = count;
    m_steps.append(step);
    return *this;
}

FakeWebSocketScript& FakeWebSocketScript::waitForFrameContaining(const QByteArray& needle)
{
    FakeWebSocketStep step;
    step.kind = FakeWebSocketStep::Kind::waitForFrameContaining;
    step.payload = needle;
    m_steps.append(step);
    return *this;
}

FakeWebSocketScript& FakeWebSocketScript::run(std::function<void()> callback)
{
    FakeWebSocketStep step;
    step.kind = FakeWebSocketStep::Kind::run;
    step.callback = std::move(callback);
    m_steps.append(step);
    return *this;
}

FakeWebSocketScript& FakeWebSocketScript::sendTextFrom(std::function<QByteArray(const FakeWebSocketConnection&)> make)
{
    FakeWebSocketStep step;
    step.kind = FakeWebSocketStep::Kind::sendTextFrom;
    step.makeText = std::move(make);
    m_steps.append(step);
    return *this;
}

FakeWebSocketScript& FakeWebSocketScript::waitForFrameMatching(std::function<bool(const FakeWebSocketFrame&)> matches)
{
    FakeWebSocketStep step;
    step.kind = FakeWebSocketStep::Kind::waitForFrameMatching;
    step.matches = std::move(matches);
    m_steps.append(step);
    return *this;
}

FakeWebSocketScript& FakeWebSocketScript::pause(std::chrono::milliseconds duration)
{
    FakeWebSocketStep step;
    step.kind = FakeWebSocketStep::Kind::pause;
    step.duration = duration;
    m_steps.append(step);
    return *this;
}

FakeWebSocketScript& FakeWebSocketScript::replyToEachFrame(std::function<QByteArray(const FakeWebSocketConnection&)> reply)
{
    m_frameReply = std::move(reply);
    return *this;
}

QByteArray FakeWebSocketConnection::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

QList<QByteArray> FakeWebSocketConnection::textFrames() const
{
    QList<QByteArray> out;
    for (const auto& frame : frames) {
        if (!frame.binary) {
            out.append(frame.data);
        }
    }
    return out;
}

QList<QByteArray> FakeWebSocketConnection::binaryFrames() const
{
    QList<QByteArray> out;
    for (const auto& frame : frames) {
        if (frame.binary) {
            out.append(frame.data);
        }
    }
    return out;
}

FakeWebSocketServer::FakeWebSocketServer(QObject* parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(QStringLiteral("velka-fake"), QWebSocketServer::NonSecureMode, this))
{
    m_server->setProxy(QNetworkProxy::NoProxy);
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        qFatal("FakeWebSocketServer: cannot listen on 127.0.0.1");
    }
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeWebSocketServer::onNewConnection);
}

FakeWebSocketServer::~FakeWebSocketServer()
{
    for (const auto& live : m_connections) {
        if (live->socket) {
            live->socket->disconnect(this);
            live->socket->abort();
        }
    }
}

quint16 FakeWebSocketServer::port() const
{
    return m_server->serverPort();
}

QUrl FakeWebSocketServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

FakeWebSocketScript& FakeWebSocketServer::script()
{
    m_scripts.emplace_back();
    return m_scripts.back();
}

int FakeWebSocketServer::liveConnectionCount() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(),
                             [](const auto& live) { return !live->record->disconnected; }));
}

void FakeWebSocketServer::abortAll()
{
    for (const auto& live : m_connections) {
        if (!live->record->disconnected) {
            live->socket->abort();
        }
    }
}

int FakeWebSocketServer::busyConnectionCount() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(), [](const auto& live) {
        return !live->record->disconnected && live->nextStep < live->script.steps().size();
    }));
}

int FakeWebSocketServer::frameCount() const
{
    int count = 0;
    for (const auto& live : m_connections) {
        count += int(live->record->frames.size());
    }
    return count;
}

void FakeWebSocketServer::onNewConnection()
{
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        auto live = std::make_shared<Live>();
        live->record = std::make_shared<FakeWebSocketConnection>();
        live->socket = socket;
        socket->setParent(this);
        const QNetworkRequest request = socket->request();
        live->record->path = request.url().path();
        live->record->rawQuery = request.url().query(QUrl::FullyEncoded).toUtf8();
        live->record->query = QUrlQuery(request.url());
        for (const QByteArray& name : request.rawHeaderList()) {
            live->record->headers.append({name, request.rawHeader(name)});
        }
        if (!m_scripts.empty()) {
            live->script = std::move(m_scripts.front());
            m_scripts.pop_front();
        }
        m_connections.append(live);
        Live* raw = live.get();
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, raw](const QString& message) { frameArrived(*raw, {false, message.toUtf8()}); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, raw](const QByteArray& message) { frameArrived(*raw, {true, message}); });
        connect(socket, &QWebSocket::disconnected, this, [this, raw] {
            raw->record->disconnected = true;
            const int code = raw->socket->closeCode();
            if (code != 0 && code != QWebSocketProtocol::CloseCodeAbnormalDisconnection) {
                raw->record->closeCodeFromClient = code;
            }
            emit clientDisconnected();
        });
        emit clientConnected();
        advance(*raw);
    }
}

void FakeWebSocketServer::frameArrived(Live& live, FakeWebSocketFrame frame)
{
    live.record->frames.append(std::move(frame));
    if (const auto& reply = live.script.frameReply(); reply && !live.record->disconnected) {
        if (const QByteArray text = reply(*live.record); !text.isEmpty()) {
            live.socket->sendTextMessage(QString::fromUtf8(text));
        }
    }
    advance(live);
    emit frameReceived();
}

void FakeWebSocketServer::advance(Live& live)
{
    while (!live.paused && live.nextStep < live.script.steps().size()) {
        const FakeWebSocketStep& step = live.script.steps().at(live.nextStep);
        QWebSocket* socket = live.socket;
        switch (step.kind) {
        case FakeWebSocketStep::Kind::sendText:
            socket->sendTextMessage(QString::fromUtf8(step.payload));
            break;
        case FakeWebSocketStep::Kind::sendBinary:
            socket->sendBinaryMessage(step.payload);
            break;
        case FakeWebSocketStep::Kind::close:
            socket->close(QWebSocketProtocol::CloseCode(step.closeCode), step.reason);
            break;
        case FakeWebSocketStep::Kind::abort:
            // The frames already sent leave first; then the connection drops without a close frame.
            socket->flush();
            socket->abort();
            break;
        case FakeWebSocketStep::Kind::run:
            step.callback();
            break;
        case FakeWebSocketStep::Kind::sendTextFrom:
            if (const QByteArray text = step.makeText(*live.record); !text.isEmpty()) {
                socket->sendTextMessage(QString::fromUtf8(text));
            }
            break;
        case FakeWebSocketStep::Kind::pause: {
            if (!m_clock) {
                qFatal("FakeWebSocketServer: a pause needs a clock (setClock)");
            }
            live.paused = true;
            ++live.nextStep;
            // A connection lives as long as the server.
            QPointer<FakeWebSocketServer> self(this);
            Live* raw = &live;
            m_clock->singleShot(step.duration, [self, raw] {
                if (self) {
                    raw->paused = false;
                    self->advance(*raw);
                }
            });
            return;
        }
        case FakeWebSocketStep::Kind::waitForFrameMatching: {
            bool found = false;
            while (live.matchedFrames < live.record->frames.size()) {
                const bool hit = step.matches(live.record->frames.at(live.matchedFrames));
                ++live.matchedFrames;
                if (hit) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                return;
            }
            break;
        }
        case FakeWebSocketStep::Kind::waitForFrames:
            if (live.record->frames.size() < step.count) {
                return;
            }
            break;
        case FakeWebSocketStep::Kind::waitForFrameContaining: {
            bool found = false;
            while (live.matchedFrames < live.record->frames.size()) {
                const bool hit = live.record->frames.at(live.matchedFrames).data.contains(step.payload);
                ++live.matchedFrames;
                if (hit) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                return;
            }
            break;
        }
        }
        ++live.nextStep;
    }
}

QByteArray azureServiceMessage(const QByteArray& path, const QByteArray& json)
{
    return "X-RequestId: 0123456789ABCDEF0123456789ABCDEF\r\nContent-Type: application/json; charset=utf-8\r\nPath: "
        + path + "\r\n\r\n" + json;
}

} // namespace velka::test
