#include "support/cloud/FakeHttpServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace velka::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

QByteArray headerValue(const HeaderList& headers, const QByteArray& name)
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            return h.second;
        }
    }
    return {};
}

// Value of `key` in a header like `form-data; name="x"; filename="y"` (quotes removed).
std::optional<QByteArray> headerParameter(const QByteArray& header, const QByteArray& key)
{
    const QByteArray needle = "; " + key + "=";
    int at = header.indexOf(needle);
    if (at < 0) {
        return std::nullopt;
    }
    at += needle.size();
    if (at < header.size() && header[at] == '"') {
        const int end = header.indexOf('"', at + 1);
        if (end < 0) {
            return std::nullopt;
        }
        return header.mid(at + 1, end - at - 1);
    }
    int end = header.indexOf(';', at);
    return header.mid(at, end < 0 ? -1 : end - at).trimmed();
}

} // namespace

FakeHttpReply FakeHttpReply::json(int status, QByteArray body, HeaderList extra)
{
    FakeHttpReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    r.headers += extra;
    return r;
}

FakeHttpReply FakeHttpReply::text(int status, QByteArray body, HeaderList extra)
{
    FakeHttpReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
    r.headers += extra;
    return r;
}

FakeHttpReply FakeHttpReply::withAction(Action action, QByteArray raw)
{
    FakeHttpReply r;
    r.action = action;
    r.raw = std::move(raw);
    return r;
}

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    return headerValue(headers, name);
}

int RecordedRequest::headerCount(const QByteArray& name) const
{
    int n = 0;
    for (const auto& h : headers) {
        n += h.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    }
    return n;
}

QList<MultipartPart> RecordedRequest::multipartParts() const
{
    QList<MultipartPart> parts;
    const QByteArray contentType = header("Content-Type");
    if (!contentType.startsWith("multipart/form-data")) {
        return parts;
    }
    const auto boundary = headerParameter(contentType, "boundary");
    if (!boundary) {
        return parts;
    }
    const QByteArray delimiter = "--" + *boundary;
    int pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--") {
            break; // closing delimiter
        }
        pos += 2; // CR LF after the delimiter
        const int headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0) {
            break;
        }
        MultipartPart part;
        for (const QByteArray& line : body.mid(pos, headerEnd - pos).split('\n')) {
            const QByteArray trimmed = line.endsWith('\r') ? line.chopped(1) : line;
            const int colon = trimmed.indexOf(':');
            if (colon > 0) {
                part.headers.append({trimmed.left(colon).trimmed(), trimmed.mid(colon + 1).trimmed()});
            }
        }
        const QByteArray disposition = headerValue(part.headers, "Content-Disposition");
        part.name = headerParameter(disposition, "name").value_or(QByteArray());
        part.filename = headerParameter(disposition, "filename");
        part.contentType = headerValue(part.headers, "Content-Type");
        const int contentStart = headerEnd + 4;
        const int next = body.indexOf("\r\n" + delimiter, contentStart);
        if (next < 0) {
            break;
        }
        part.body = body.mid(contentStart, next - contentStart);
        parts.append(part);
        pos = next + 2;
    }
    return parts;
}

std::optional<MultipartPart> RecordedRequest::part(const QByteArray& name) const
{
    for (const auto& p : multipartParts()) {
        if (p.name == name) {
            return p;
        }
    }
    return std::nullopt;
}

FakeHttpServer::FakeHttpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    m_fallback = FakeHttpReply::text(404, "no scripted reply");
    connect(m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
    m_server->listen(QHostAddress::LocalHost, 0);
}

FakeHttpServer::~FakeHttpServer()
{
    for (auto* socket : m_buffers.keys()) {
        socket->disconnect(this);
        socket->abort();
    }
}

quint16 FakeHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl FakeHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

void FakeHttpServer::enqueue(const QByteArray& method, const QString& path, FakeHttpReply reply)
{
    m_routes[QString::fromLatin1(method) + QLatin1Char(' ') + path].push_back(std::move(reply));
}

void FakeHttpServer::serve(const QByteArray& method, const QString& path, FakeHttpReply reply)
{
    m_standing.insert(QString::fromLatin1(method) + QLatin1Char(' ') + path, std::move(reply));
}

void FakeHttpServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void FakeHttpServer::setFallback(FakeHttpReply reply)
{
    m_fallback = std::move(reply);
}

QList<RecordedRequest> FakeHttpServer::requestsFor(const QByteArray& method, const QString& path) const
{
    QList<RecordedRequest> out;
    for (const auto& r : m_requests) {
        if (r.method == method && r.path == path) {
            out.append(r);
        }
    }
    return out;
}

int FakeHttpServer::openConnections() const
{
    return int(m_buffers.size());
}

void FakeHttpServer::clear()
{
    m_routes.clear();
    m_standing.clear();
    m_requests.clear();
}

quint16 FakeHttpServer::refusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void FakeHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::onReadyRead(QTcpSocket* socket)
{
    if (!m_buffers.contains(socket)) {
        return;
    }
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        return;
    }
    RecordedRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const int question = target.indexOf('?');
    request.rawPath = question < 0 ? target : target.left(question);
    request.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
    request.path = QUrl::fromPercentEncoding(request.rawPath);
    request.query = QUrlQuery(QString::fromLatin1(request.rawQuery));
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const int colon = line.indexOf(':');
        if (colon > 0) {
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
    }
    const qint64 length = request.header("Content-Length").toLongLong();
    if (buffer.size() - (headerEnd + 4) < length) {
        return; // wait for the rest of the body
    }
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.remove(0, headerEnd + 4 + length);
    m_requests.append(request);
    emit requestReceived();
    answer(socket, request);
}

void FakeHttpServer::answer(QTcpSocket* socket, const RecordedRequest& request)
{
    const QString route = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
    FakeHttpReply reply = m_standing.value(route, m_fallback);
    auto it = m_routes.find(route);
    if (it != m_routes.end() && !it->empty()) {
        reply = std::move(it->front());
        it->pop_front();
    } else if (m_handler) {
        if (auto handled = m_handler(request)) {
            reply = std::move(*handled);
        }
    }
    if (reply.delayMs > 0) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delayMs, this, [this, guard, reply] {
            if (guard) {
                send(guard, reply);
            }
        });
        return;
    }
    send(socket, reply);
}

void FakeHttpServer::send(QTcpSocket* socket, const FakeHttpReply& reply)
{
    using A = FakeHttpReply::Action;
    auto head = [&](qint64 length) {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
        for (const auto& h : reply.headers) {
            out += h.first + ": " + h.second + "\r\n";
        }
        out += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
        return out;
    };
    switch (reply.action) {
    case A::respond:
        socket->write(head(reply.body.size()) + reply.body);
        socket->disconnectFromHost();
        break;
    case A::closeWithoutReply:
        socket->disconnectFromHost();
        break;
    case A::sendRaw:
        socket->write(reply.raw);
        socket->disconnectFromHost();
        break;
    case A::stall:
        break;
    case A::headersThenStall:
        socket->write(head(reply.body.size()));
        socket->flush();
        break;
    case A::truncated:
        socket->write(head(reply.body.size()) + reply.body.left(reply.body.size() / 2));
        socket->disconnectFromHost();
        break;
    }
}

} // namespace velka::test
