#pragma once

// A scriptable websocket server on 127.0.0.1 for the realtime tests.
//
//   FakeWebSocketServer server;
//   server.script()                                   // the script of the next connection
//       .sendText(R"({"type":"session.created"})")   // at connect
//       .waitForFrameContaining("input_audio_buffer.commit")
//       .sendText(R"({"type":"input_audio_buffer.committed","item_id":"a"})")
//       .close(1000);
//   ... point the session at server.baseUrl() (http://127.0.0.1:<port>) ...
//   server.connection(0).textFrames(), server.connection(0).path, .closeCodeFromClient
//
// A script is a list of steps run in order for one connection: actions (send a text, binary or
// Azure-framed message, close with a code, abort) run at once; a wait holds the steps after it
// until the client has sent n frames in total or sends a frame containing a given text (or one a
// predicate accepts); a pause holds them for a while on the server's clock. A text may also be
// made when it is sent, from what the connection has received, and a script may answer every
// frame the client sends. A script that ends (or waits forever) simply leaves the connection
// open: a silent provider. Each new connection takes the next queued script, or an empty one.

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;
class QWebSocketServer;

namespace velka {
class Clock;
}

namespace velka::test {

struct FakeWebSocketConnection;
struct FakeWebSocketFrame;

struct FakeWebSocketStep {
    enum class Kind { sendText, sendBinary, close, abort, waitForFrames, waitForFrameContaining, run, sendTextFrom,
                      waitForFrameMatching, pause };
    Kind kind = Kind::sendText;
    QByteArray payload;
    int count = 0;
    int closeCode = 1000;
    QString reason{};
    std::function<void()> callback{};
    std::function<QByteArray(const FakeWebSocketConnection&)> makeText{};
    std::function<bool(const FakeWebSocketFrame&)> matches;
    std::chrono::milliseconds duration{0};
};

class FakeWebSocketScript {
public:
    FakeWebSocketScript& sendText(const QByteArray& text);
    FakeWebSocketScript& sendBinary(const QByteArray& data);
    // An Azure speech service message: headers "X-RequestId", "Content-Type", "Path", a blank
    // line and the JSON body.
    FakeWebSocketScript& sendAzure(const QByteArray& path, const QByteArray& json = "{}");
    FakeWebSocketScript& close(int code, const QString& reason = {});
    // Drops the connection without a close frame (after the frames already sent have left).
    FakeWebSocketScript& abort();
    // The following steps wait until the client has sent `count` frames in total.
    FakeWebSocketScript& waitForFrames(int count);
    // The following steps wait for a client frame (not yet matched by an earlier wait) holding
    // `needle`.
    FakeWebSocketScript& waitForFrameContaining(const QByteArray& needle);
    // Runs `callback` in the server (e.g. to note the moment).
    FakeWebSocketScript& run(std::function<void()> callback);
    // Sends the text `make` returns from what the connection has received so far (nothing when
    // it returns an empty text).
    FakeWebSocketScript& sendTextFrom(std::function<QByteArray(const FakeWebSocketConnection&)> make);
    // The following steps wait for a client frame (not yet matched by an earlier wait) that
    // `matches` accepts.
    FakeWebSocketScript& waitForFrameMatching(std::function<bool(const FakeWebSocketFrame&)> matches);
    // The following steps wait this long on the server's clock (see FakeWebSocketServer::setClock).
    FakeWebSocketScript& pause(std::chrono::milliseconds duration);
    // After every frame from the client, before the steps go on, sends the text `reply` returns
    // (nothing when it is empty).
    FakeWebSocketScript& replyToEachFrame(std::function<QByteArray(const FakeWebSocketConnection&)> reply);

    const QList<FakeWebSocketStep>& steps() const { return m_steps; }
    const std::function<QByteArray(const FakeWebSocketConnection&)>& frameReply() const { return m_frameReply; }

private:
    QList<FakeWebSocketStep> m_steps;
    std::function<QByteArray(const FakeWebSocketConnection&)> m_frameReply;
};

struct FakeWebSocketFrame {
    bool binary = false;
    QByteArray data;
};

struct FakeWebSocketConnection {
    QString path;
    QUrlQuery query;
    QByteArray rawQuery;
    QList<QPair<QByteArray, QByteArray>> headers;
    QList<FakeWebSocketFrame> frames;
    bool disconnected = false;
    // The close code the client sent, when it closed with a close frame.
    std::optional<int> closeCodeFromClient;

    QByteArray header(const QByteArray& name) const;
    QList<QByteArray> textFrames() const;
    QList<QByteArray> binaryFrames() const;
};

class FakeWebSocketServer : public QObject {
    Q_OBJECT
public:
    explicit FakeWebSocketServer(QObject* parent = nullptr);
    ~FakeWebSocketServer() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>": the sessions turn it into ws://.
    QUrl baseUrl() const;

    // A new script for the next connection that has none yet.
    FakeWebSocketScript& script();
    // Forgets the scripts no connection has taken yet.
    void dropQueuedScripts() { m_scripts.clear(); }
    // Drops every open connection without a close frame.
    void abortAll();
    // The clock the scripts' pauses run on; it must outlive the server.
    void setClock(Clock* clock) { m_clock = clock; }

    int connectionCount() const { return int(m_connections.size()); }
    // The connections the client has not left yet.
    int liveConnectionCount() const;
    // Connections still open whose script has steps left: the server still owes them something.
    int busyConnectionCount() const;
    const FakeWebSocketConnection& connection(int index) const { return *m_connections.at(index)->record; }
    // Frames received on all connections.
    int frameCount() const;

signals:
    void frameReceived();
    void clientConnected();
    void clientDisconnected();

private:
    struct Live {
        std::shared_ptr<FakeWebSocketConnection> record;
        QWebSocket* socket = nullptr;
        FakeWebSocketScript script;
        int nextStep = 0;
        int matchedFrames = 0; // frames already scanned by waits for a text
        bool paused = false;   // a pause step is running
    };
    void onNewConnection();
    void frameArrived(Live& live, FakeWebSocketFrame frame);
    void advance(Live& live);

    QWebSocketServer* m_server;
    Clock* m_clock = nullptr;
    std::deque<FakeWebSocketScript> m_scripts;
    QList<std::shared_ptr<Live>> m_connections;
};

// Builds an Azure speech service text message (as the fake sends it).
QByteArray azureServiceMessage(const QByteArray& path, const QByteArray& json);

} // namespace velka::test
