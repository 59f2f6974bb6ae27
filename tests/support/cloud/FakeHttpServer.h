#pragma once

// A scriptable HTTP/1.1 server on 127.0.0.1 for the cloud tests.
//
//   FakeHttpServer server;                       // listens at once
//   server.enqueue("POST", "/v1/audio/transcriptions", FakeHttpReply::json(200, R"({"text":"hi"})"));
//   ... point the client at server.baseUrl() ...
//   server.requests()[0].multipartParts()[0].name == "model"
//
// Replies are queued per route (method and path, query ignored) and used in order; a route whose
// queue is empty answers the fallback (404 with a short text unless set). Every request is
// recorded whole, multipart bodies can be split into their parts. Each reply closes its
// connection ("Connection: close").

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <deque>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace velka::test {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct FakeHttpReply {
    enum class Action {
        respond,            // status line, headers, body
        closeWithoutReply,  // read the request, then close the connection
        sendRaw,            // write `raw` as is, then close
        stall,              // read the request and never answer (the connection stays open)
        headersThenStall,   // send the status and headers (Content-Length of `body`), then nothing
        truncated,          // send headers declaring `body`'s length, half of it, then close
    };
    Action action = Action::respond;
    int status = 200;
    HeaderList headers;
    QByteArray body;
    QByteArray raw;
    int delayMs = 0; // real-time wait before answering (keep it small)

    static FakeHttpReply json(int status, QByteArray body, HeaderList extra = {});
    static FakeHttpReply text(int status, QByteArray body, HeaderList extra = {});
    static FakeHttpReply withAction(Action action, QByteArray raw = {});
    FakeHttpReply& header(QByteArray name, QByteArray value)
    {
        headers.append({std::move(name), std::move(value)});
        return *this;
    }
    FakeHttpReply& delayed(int ms)
    {
        delayMs = ms;
        return *this;
    }
};

struct MultipartPart {
    HeaderList headers;
    QByteArray name;
    std::optional<QByteArray> filename;
    QByteArray contentType;  // empty when the part has none
    QByteArray body;
};

struct RecordedRequest {
    QByteArray method;
    QString path;        // decoded path
    QByteArray rawPath;  // path exactly as sent (percent-encoding kept)
    QUrlQuery query;
    QByteArray rawQuery;
    HeaderList headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
    int headerCount(const QByteArray& name) const;
    // Splits a multipart/form-data body by the boundary of its Content-Type; empty when it is not one.
    QList<MultipartPart> multipartParts() const;
    // The first part of that name, if any.
    std::optional<MultipartPart> part(const QByteArray& name) const;
};

class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QUrl baseUrl() const;

    void enqueue(const QByteArray& method, const QString& path, FakeHttpReply reply);
    // A reply given every time the route's queue is empty (instead of the fallback).
    void serve(const QByteArray& method, const QString& path, FakeHttpReply reply);
    void setFallback(FakeHttpReply reply);
    // Asked for every request whose route has no queued reply; a request it leaves (no value)
    // gets the standing or fallback reply.
    using Handler = std::function<std::optional<FakeHttpReply>(const RecordedRequest&)>;
    void setHandler(Handler handler);

    const QList<RecordedRequest>& requests() const { return m_requests; }
    int requestCount() const { return int(m_requests.size()); }
    // Requests of one route, in arrival order.
    QList<RecordedRequest> requestsFor(const QByteArray& method, const QString& path) const;
    // Connections still open (stalled replies keep theirs).
    int openConnections() const;
    void clear();

    // A loopback port nothing listens on.
    static quint16 refusedPort();

signals:
    void requestReceived();

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const RecordedRequest& request);
    void send(QTcpSocket* socket, const FakeHttpReply& reply);

    QTcpServer* m_server;
    QHash<QString, std::deque<FakeHttpReply>> m_routes;
    QHash<QString, FakeHttpReply> m_standing;
    Handler m_handler;
    FakeHttpReply m_fallback;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

} // namespace velka::test
