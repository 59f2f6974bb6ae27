#include "cloud/CloudHttpConnection.h"

#include <QIODevice>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace velka {

namespace {

constexpr qint64 kUploadChunk = 64 * 1024;
constexpr qint64 kUploadQueue = 256 * 1024;

bool isTls(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

int defaultPort(const QUrl& url)
{
    return isTls(url) ? 443 : 80;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

QByteArray headerValue(const CloudHttpConnection::Headers& headers, const QByteArray& name)
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

bool hasHeader(const CloudHttpConnection::Headers& headers, const QByteArray& name)
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// Takes one line (without its CR LF or bare LF) off the front of `buffer`.
std::optional<QByteArray> takeLine(QByteArray& buffer)
{
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    QByteArray line = buffer.left(end);
    buffer.remove(0, end + 1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

std::optional<qint64> decimal(const QByteArray& text)
{
    const QByteArray t = text.trimmed();
    if (t.isEmpty() || t.size() > 18 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return t.toLongLong();
}

std::optional<qint64> hexadecimal(const QByteArray& text)
{
    QByteArray t = text;
    const qsizetype extension = t.indexOf(';');
    if (extension >= 0)
        t.truncate(extension);
    t = t.trimmed();
    if (t.isEmpty() || t.size() > 15)
        return std::nullopt;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, 16);
    if (!ok || v < 0)
        return std::nullopt;
    return v;
}

} // namespace

CloudHttpConnection::CloudHttpConnection(QUrl url, QByteArray method, Headers headers, QByteArray body,
                                         QIODevice* upload, qint64 maxResponseBytes, QNetworkProxy proxy)
    : m_url(std::move(url)),
      m_method(std::move(method)),
      m_headers(std::move(headers)),
      m_body(std::move(body)),
      m_upload(upload),
      m_maxResponseBytes(maxResponseBytes),
      m_proxy(std::move(proxy)),
      m_context(std::make_unique<QObject>()),
      m_alive(std::make_shared<bool>(true))
{
}

CloudHttpConnection::~CloudHttpConnection()
{
    dropSocket();
}

void CloudHttpConnection::dropSocket()
{
    if (!m_socket)
        return;
    QObject::disconnect(m_socket.get(), nullptr, nullptr, nullptr);
    m_socket->abort();
    // It may be inside one of its own signals right now.
    m_socket.release()->deleteLater();
}

void CloudHttpConnection::start()
{
    connectSocket();
}

void CloudHttpConnection::connectSocket()
{
    m_reader.emplace(m_method, m_maxResponseBytes);
    m_uploadDone = false;
    m_outcome = Outcome{};
    m_outcome.url = m_url;

    const QString host = m_url.host();
    const quint16 port = quint16(m_url.port(defaultPort(m_url)));
    const bool tls = isTls(m_url);
    if (tls && !QSslSocket::supportsSsl()) {
        fail(CloudTransportErrorCode::secureConnectionFailed, QStringLiteral("TLS is not available"));
        return;
    }
    QAbstractSocket* socket = tls ? static_cast<QAbstractSocket*>(new QSslSocket) : new QTcpSocket;
    m_socket.reset(socket);
    socket->setProxy(m_proxy);
    QObject::connect(socket, &QAbstractSocket::readyRead, m_context.get(), [this] { onReadyRead(); });
    QObject::connect(socket, &QAbstractSocket::bytesWritten, m_context.get(), [this](qint64) {
        progress();
        pumpUpload();
    });
    QObject::connect(socket, &QAbstractSocket::disconnected, m_context.get(), [this] { onDisconnected(); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, m_context.get(),
                     [this](QAbstractSocket::SocketError e) { onSocketError(e); });
    if (tls) {
        auto* ssl = static_cast<QSslSocket*>(socket);
        QObject::connect(ssl, &QSslSocket::encrypted, m_context.get(), [this] { sendHead(); });
        ssl->connectToHostEncrypted(host, port);
    } else {
        QObject::connect(socket, &QAbstractSocket::connected, m_context.get(), [this] { sendHead(); });
        socket->connectToHost(host, port);
    }
}

void CloudHttpConnection::sendHead()
{
    if (m_finished || !m_socket)
        return;
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (m_url.hasQuery())
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray hostHeader = QUrl::toAce(m_url.host());
    if (m_url.host().contains(QLatin1Char(':')))
        hostHeader = '[' + m_url.host().toLatin1() + ']';
    if (m_url.port() >= 0 && m_url.port() != defaultPort(m_url))
        hostHeader += ':' + QByteArray::number(m_url.port());

    QByteArray head = m_method + ' ' + target + " HTTP/1.1\r\nHost: " + hostHeader + "\r\n";
    for (const auto& [name, value] : m_headers) {
        // Framing is ours to write; a header holding a line break would smuggle in another.
        if (name.compare("Host", Qt::CaseInsensitive) == 0 || name.compare("Connection", Qt::CaseInsensitive) == 0
            || name.compare("Content-Length", Qt::CaseInsensitive) == 0
            || name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0 || name.contains('\r')
            || name.contains('\n') || value.contains('\r') || value.contains('\n'))
            continue;
        head += name + ": " + value + "\r\n";
    }
    // What the network access manager sent before: some services refuse a request without them.
    if (!hasHeader(m_headers, "User-Agent"))
        head += "User-Agent: Mozilla/5.0\r\n";
    if (!hasHeader(m_headers, "Accept-Language"))
        head += "Accept-Language: en-US,*\r\n";
    qint64 length = m_body.size();
    if (m_upload) {
        const QByteArray given = headerValue(m_headers, "Content-Length");
        length = decimal(given).value_or(m_upload->size());
    }
    const bool bodyMethod = m_method == "POST" || m_method == "PUT" || m_method == "PATCH";
    if (length > 0 || m_upload || bodyMethod)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "Connection: close\r\n\r\n";
    m_socket->write(head);
    if (m_upload) {
        pumpUpload();
    } else if (!m_body.isEmpty()) {
        m_socket->write(m_body);
    }
}

void CloudHttpConnection::pumpUpload()
{
    if (!m_upload || m_uploadDone || !m_socket || m_finished)
        return;
    while (m_socket->bytesToWrite() < kUploadQueue) {
        const QByteArray chunk = m_upload->read(kUploadChunk);
        if (chunk.isEmpty()) {
            m_uploadDone = true;
            return;
        }
        m_socket->write(chunk);
    }
}

void CloudHttpConnection::progress()
{
    if (m_onProgress)
        m_onProgress();
}

void CloudHttpConnection::onReadyRead()
{
    if (m_finished || !m_socket)
        return;
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    progress();
    handle(m_reader->feed(bytes));
}

HttpReplyReader::State HttpReplyReader::feed(const QByteArray& bytes)
{
    if (m_state != State::needMore || bytes.isEmpty())
        return m_state;
    m_receivedAny = true;
    m_in += bytes;
    parse();
    return m_state;
}

void HttpReplyReader::parse()
{
    while (m_state == State::needMore && m_stage != Stage::done) {
        switch (m_stage) {
        case Stage::statusLine: {
            // Judge the first bytes at once: a server speaking another protocol may never send a
            // line end, and must not be mistaken for a connection that merely dropped.
            const QByteArray prefix = m_in.left(5);
            if (!QByteArray("HTTP/").startsWith(prefix)) {
                fail(CloudTransportErrorCode::badServerResponse, QStringLiteral("The reply is not HTTP."));
                return;
            }
            const auto line = takeLine(m_in);
            if (!line) {
                if (m_in.size() > kMaxHeadBytes)
                    fail(CloudTransportErrorCode::badServerResponse, QStringLiteral("The status line is too long."));
                return;
            }
            m_headBytes += line->size();
            // Three digits of the classes 1xx to 5xx: "020" or "600" is no HTTP status.
            const bool shaped = line->startsWith("HTTP/1.") && line->size() >= 12 && line->at(8) == ' '
                && line->at(9) >= '1' && line->at(9) <= '5'
                && std::all_of(line->begin() + 10, line->begin() + 12, [](char c) { return c >= '0' && c <= '9'; })
                && (line->size() == 12 || line->at(12) == ' ');
            if (!shaped) {
                fail(CloudTransportErrorCode::badServerResponse, QStringLiteral("The status line is not HTTP/1.x."));
                return;
            }
            m_statusCode = line->mid(9, 3).toInt();
            m_headers.clear();
            m_stage = Stage::headers;
            break;
        }
        case Stage::headers: {
            const auto line = takeLine(m_in);
            if (!line) {
                if (m_headBytes + m_in.size() > kMaxHeadBytes)
                    fail(CloudTransportErrorCode::badServerResponse, QStringLiteral("The reply's headers are too long."));
                return;
            }
            m_headBytes += line->size() + 2;
            if (m_headBytes > kMaxHeadBytes) {
                fail(CloudTransportErrorCode::badServerResponse, QStringLiteral("The reply's headers are too long."));
                return;
            }
            if (line->isEmpty()) {
                // Interim replies (100 Continue, 103 Early Hints) precede the real one.
                if (m_statusCode >= 100 && m_statusCode < 200 && m_statusCode != 101) {
                    m_stage = Stage::statusLine;
                    break;
                }
                startBody();
                break;
            }
            const qsizetype colon = line->indexOf(':');
            if (colon <= 0) {
                fail(CloudTransportErrorCode::badServerResponse, QStringLiteral("A reply header is malformed."));
                return;
            }
            m_headers.append({line->left(colon).trimmed(), line->mid(colon + 1).trimmed()});
            break;
        }
        case Stage::fixedBody:
        case Stage::chunkData: {
            const qint64 take = std::min<qint64>(m_remaining, m_in.size());
            m_body += m_in.left(take);
            m_in.remove(0, take);
            m_remaining -= take;
            if (m_remaining > 0)
                return;
            if (m_stage == Stage::fixedBody)
                m_stage = Stage::done;
            else
                m_stage = Stage::chunkEnd;
            break;
        }
        case Stage::chunkEnd: {
            const auto line = takeLine(m_in);
            if (!line)
                return;
            if (!line->isEmpty()) {
                fail(CloudTransportErrorCode::badServerResponse, QStringLiteral("A chunk of the reply is malformed."));
                return;
            }
            m_stage = Stage::chunkSize;
            break;
        }
        case Stage::chunkSize: {
            const auto line = takeLine(m_in);
            if (!line) {
                if (m_in.size() > 4096)
                    fail(CloudTransportErrorCode::badServerResponse, QStringLiteral("A chunk of the reply is malformed."));
                return;
            }
            const auto size = hexadecimal(*line);
            if (!size) {
                fail(CloudTransportErrorCode::badServerResponse, QStringLiteral("A chunk of the reply is malformed."));
                return;
            }
            if (*size == 0) {
                m_stage = Stage::trailers;
                break;
            }
            if (m_body.size() + *size > m_maxBodyBytes) {
                fail(CloudTransportErrorCode::responseTooLarge);
                return;
            }
            m_remaining = *size;
            m_stage = Stage::chunkData;
            break;
        }
        case Stage::trailers: {
            const auto line = takeLine(m_in);
            if (!line) {
                if (m_in.size() > kMaxHeadBytes)
                    fail(CloudTransportErrorCode::badServerResponse, QStringLiteral("The reply's trailers are too long."));
                return;
            }
            if (line->isEmpty())
                m_stage = Stage::done;
            break;
        }
        case Stage::bodyUntilClose:
            m_body += m_in;
            m_in.clear();
            if (m_body.size() > m_maxBodyBytes)
                fail(CloudTransportErrorCode::responseTooLarge);
            return;
        case Stage::done:
            break;
        }
    }
    if (m_state == State::needMore && m_stage == Stage::done)
        m_state = State::complete;
}

void HttpReplyReader::startBody()
{
    const int status = m_statusCode;
    if (m_method == "HEAD" || status == 204 || status == 304 || (status >= 100 && status < 200)) {
        m_stage = Stage::done;
        return;
    }
    const auto& headers = m_headers;
    if (headerValue(headers, "Transfer-Encoding").toLower().contains("chunked")) {
        m_stage = Stage::chunkSize;
        return;
    }
    if (hasHeader(headers, "Content-Length")) {
        const auto length = decimal(headerValue(headers, "Content-Length"));
        if (!length) {
            fail(CloudTransportErrorCode::badServerResponse, QStringLiteral("The reply's Content-Length is invalid."));
            return;
        }
        if (*length > m_maxBodyBytes) {
            fail(CloudTransportErrorCode::responseTooLarge);
            return;
        }
        m_remaining = *length;
        m_stage = m_remaining == 0 ? Stage::done : Stage::fixedBody;
        return;
    }
    m_stage = Stage::bodyUntilClose;
}

HttpReplyReader::State HttpReplyReader::closed()
{
    if (m_state != State::needMore)
        return m_state;
    if (m_stage == Stage::bodyUntilClose) {
        m_state = State::complete;
        return m_state;
    }
    fail(CloudTransportErrorCode::networkConnectionLost,
         m_receivedAny ? QStringLiteral("The connection closed before the reply was complete.")
                       : QStringLiteral("The connection closed without a reply."));
    return m_state;
}

void HttpReplyReader::fail(CloudTransportErrorCode code, const QString& detail)
{
    m_error = code;
    m_detail = detail;
    m_state = State::failed;
}

void CloudHttpConnection::handle(HttpReplyReader::State state)
{
    if (m_finished || state == HttpReplyReader::State::needMore)
        return;
    if (state == HttpReplyReader::State::failed) {
        fail(*m_reader->error(), m_reader->detail());
        return;
    }
    complete();
}

void CloudHttpConnection::complete()
{
    m_outcome.statusCode = m_reader->statusCode();
    m_outcome.headers = m_reader->takeHeaders();
    m_outcome.body = m_reader->takeBody();
    if (followRedirect())
        return;
    finish();
}

bool CloudHttpConnection::followRedirect()
{
    const int status = m_outcome.statusCode;
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return false;
    const QByteArray location = headerValue(m_outcome.headers, "Location");
    if (location.isEmpty() || m_redirects >= kMaxRedirects)
        return false;
    const QUrl target = m_url.resolved(QUrl::fromEncoded(location.trimmed()));
    // Elsewhere, the redirect itself is the answer: the request's key never leaves its origin.
    if (!target.isValid() || !sameOrigin(target, m_url))
        return false;
    const bool toGet = (status == 303 && m_method != "HEAD") || ((status == 301 || status == 302) && m_method == "POST");
    // A streamed body cannot be sent a second time.
    if (!toGet && m_upload)
        return false;
    ++m_redirects;
    if (toGet) {
        m_method = "GET";
        m_body.clear();
        m_upload.reset();
        m_headers.removeIf([](const auto& h) {
            return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0
                || h.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
        });
    }
    m_url = target;
    dropSocket();
    connectSocket();
    return true;
}

void CloudHttpConnection::onDisconnected()
{
    if (m_finished)
        return;
    if (m_socket) {
        handle(m_reader->feed(m_socket->readAll()));
        if (m_finished)
            return;
    }
    handle(m_reader->closed());
}

void CloudHttpConnection::onSocketError(QAbstractSocket::SocketError error)
{
    if (m_finished)
        return;
    using E = QAbstractSocket::SocketError;
    const QString detail = m_socket ? m_socket->errorString() : QString();
    switch (error) {
    case E::RemoteHostClosedError:
        onDisconnected();
        return;
    case E::ConnectionRefusedError:
    case E::ProxyConnectionRefusedError:
    case E::ProxyNotFoundError:
    case E::ProxyConnectionClosedError:
        fail(CloudTransportErrorCode::cannotConnectToHost, detail);
        return;
    case E::HostNotFoundError:
        fail(CloudTransportErrorCode::cannotFindHost, detail);
        return;
    case E::SocketTimeoutError:
    case E::ProxyConnectionTimeoutError:
        fail(CloudTransportErrorCode::timedOut, detail);
        return;
    case E::SslHandshakeFailedError:
    case E::SslInternalError:
    case E::SslInvalidUserDataError:
        fail(CloudTransportErrorCode::secureConnectionFailed, detail);
        return;
    case E::NetworkError:
    case E::TemporaryError:
        fail(CloudTransportErrorCode::networkConnectionLost, detail);
        return;
    default:
        fail(CloudTransportErrorCode::unknown, detail);
        return;
    }
}

void CloudHttpConnection::abort(CloudTransportErrorCode code)
{
    if (!m_finished)
        fail(code);
}

void CloudHttpConnection::fail(CloudTransportErrorCode code, const QString& detail)
{
    m_outcome.error = code;
    m_outcome.detail = detail;
    finish();
}

void CloudHttpConnection::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    dropSocket();
    m_upload.reset();
    // Told from the event loop, never from inside this object's own call chain (the handler
    // may resume a coroutine that destroys the connection); a connection destroyed before that
    // is never called back.
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, [this, alive] {
        if (alive.lock() && m_onFinished)
            m_onFinished();
    });
}

} // namespace velka
