#pragma once

// One HTTP/1.1 exchange of the cloud request runner, on a connection of its own.
//
// The request is sent exactly once: nothing here re-sends it behind the runner's back (Qt's
// network access manager silently re-sends a request whose connection closes early, which
// doubled every attempt of the runner's own retries). A reply that does not start like HTTP is
// reported as badServerResponse the moment its first bytes arrive. Same-origin redirects are
// followed; a redirect to another origin is itself the answer, so a key header never leaves its
// origin.

#include "cloud/CloudRequest.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;

namespace velka {

// Reads one HTTP/1.x reply from the bytes a server sends, in whatever pieces they arrive:
// status line, headers (interim 1xx replies skipped), then a body framed by Content-Length,
// chunked transfer coding or the end of the connection. Bytes that do not start like HTTP fail
// at once as badServerResponse; a body over the cap fails as responseTooLarge.
class HttpReplyReader {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    enum class State { needMore, complete, failed };

    HttpReplyReader(QByteArray method, qint64 maxBodyBytes) : m_method(std::move(method)), m_maxBodyBytes(maxBodyBytes) {}

    State feed(const QByteArray& bytes);
    // The connection closed: a body that runs until the close is complete, anything else is a
    // reply cut short (networkConnectionLost).
    State closed();
    State state() const { return m_state; }

    int statusCode() const { return m_statusCode; }
    const Headers& headers() const { return m_headers; }
    const QByteArray& body() const { return m_body; }
    Headers takeHeaders() { return std::move(m_headers); }
    QByteArray takeBody() { return std::move(m_body); }
    std::optional<CloudTransportErrorCode> error() const { return m_error; }
    const QString& detail() const { return m_detail; }

    // The largest status line plus headers we read; a server sending more is not answering.
    static constexpr qsizetype kMaxHeadBytes = 256 * 1024;

private:
    enum class Stage { statusLine, headers, fixedBody, chunkSize, chunkData, chunkEnd, trailers, bodyUntilClose, done };

    void parse();
    void startBody();
    void fail(CloudTransportErrorCode code, const QString& detail = {});

    QByteArray m_method;
    qint64 m_maxBodyBytes;
    State m_state = State::needMore;
    Stage m_stage = Stage::statusLine;
    QByteArray m_in;
    qsizetype m_headBytes = 0;
    qint64 m_remaining = 0; // of a fixed body or the current chunk
    bool m_receivedAny = false;
    int m_statusCode = 0;
    Headers m_headers;
    QByteArray m_body;
    std::optional<CloudTransportErrorCode> m_error;
    QString m_detail;
};

class CloudHttpConnection {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Outcome {
        // Set when the exchange produced no HTTP response.
        std::optional<CloudTransportErrorCode> error;
        QString detail;
        int statusCode = 0;
        Headers headers;
        QByteArray body;
        QUrl url; // of the response (after same-origin redirects)
    };

    // `upload` (may be null) is the streamed body and is owned by the connection; otherwise
    // `body` is sent. Bodies longer than `maxResponseBytes` fail as responseTooLarge.
    // `proxy` is the network access manager's (usually the application's default).
    CloudHttpConnection(QUrl url, QByteArray method, Headers headers, QByteArray body, QIODevice* upload,
                        qint64 maxResponseBytes, QNetworkProxy proxy);
    ~CloudHttpConnection();
    CloudHttpConnection(const CloudHttpConnection&) = delete;
    CloudHttpConnection& operator=(const CloudHttpConnection&) = delete;

    // Called for every byte moved either way (the runner's idle timer) and once at the end.
    void setProgressHandler(std::function<void()> handler) { m_onProgress = std::move(handler); }
    void setFinishedHandler(std::function<void()> handler) { m_onFinished = std::move(handler); }

    void start();
    // Ends the exchange at once with this error (a timeout, a cancellation).
    void abort(CloudTransportErrorCode code);

    bool isFinished() const { return m_finished; }
    const Outcome& outcome() const { return m_outcome; }
    Outcome takeOutcome() { return std::move(m_outcome); }

    static constexpr int kMaxRedirects = 20;

private:

    void connectSocket();
    void dropSocket();
    void sendHead();
    void pumpUpload();
    void onReadyRead();
    void onDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void handle(HttpReplyReader::State state);
    void complete();
    void fail(CloudTransportErrorCode code, const QString& detail = {});
    void finish();
    bool followRedirect();
    void progress();

    QUrl m_url;
    QByteArray m_method;
    Headers m_headers;
    QByteArray m_body;
    std::unique_ptr<QIODevice> m_upload;
    qint64 m_maxResponseBytes;
    QNetworkProxy m_proxy;
    std::unique_ptr<QObject> m_context; // receiver of the socket's signals
    std::shared_ptr<bool> m_alive;      // lets a queued callback see the connection is gone

    std::unique_ptr<QAbstractSocket> m_socket;
    std::function<void()> m_onProgress;
    std::function<void()> m_onFinished;

    std::optional<HttpReplyReader> m_reader;
    bool m_uploadDone = false;
    int m_redirects = 0;
    bool m_finished = false;
    Outcome m_outcome;
};

} // namespace velka
