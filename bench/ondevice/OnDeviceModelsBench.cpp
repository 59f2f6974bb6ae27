// On-device model management figures (printed, never asserted):
//
//   build/bench/ondevice/velka_ondevice_bench
//
// Download: one 512 MB file from a loopback server running on a thread of its own, streamed to
// disk with its SHA-256 checked. "MB_per_s" is the transfer rate, "max_stall_ms" the longest gap
// a 1 ms timer on the main thread saw (how long the main thread was busy at a stretch), and
// "idle_stall_ms" the same timer's longest gap on an idle main thread (the machine's share).
// Refresh: refreshAll() with all eleven catalogue models installed (nine Whisper folders, two
// Parakeet folders), measured on the main thread; the size lookups it starts in the background
// fail at once against a refused port and are not part of the figure.

#include "ondevice/LocalModelDownloadManager.h"
#include "ondevice/HuggingFaceAPI.h"
#include "ondevice/ModelStorage.h"
#include "ondevice/WhisperKitModels.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace velka;

namespace {

constexpr qint64 kBlock = 1 << 20;
constexpr qint64 kFileBytes = 512 * kBlock;

QByteArray block()
{
    QByteArray b(kBlock, '\0');
    for (qint64 i = 0; i < kBlock; ++i) {
        b[i] = char((i * 2654435761u) >> 24);
    }
    return b;
}

// Answers every request with kFileBytes made of one repeated block, written as the socket drains.
class StreamingServer : public QObject {
public:
    StreamingServer() : m_server(new QTcpServer(this))
    {
        m_server->listen(QHostAddress::LocalHost, 0);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection()) {
                auto sent = std::make_shared<qint64>(-1);
                connect(socket, &QTcpSocket::readyRead, socket, [socket, sent] {
                    if (*sent >= 0 || !socket->readAll().contains("\r\n\r\n")) {
                        return;
                    }
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kFileBytes)
                                  + "\r\nConnection: close\r\n\r\n");
                    *sent = 0;
                    fill(socket, sent);
                });
                connect(socket, &QTcpSocket::bytesWritten, socket, [socket, sent] { fill(socket, sent); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server->serverPort(); }

private:
    static void fill(QTcpSocket* socket, const std::shared_ptr<qint64>& sent)
    {
        static const QByteArray data = block();
        while (*sent >= 0 && *sent < kFileBytes && socket->bytesToWrite() < 8 * kBlock) {
            socket->write(data);
            *sent += kBlock;
        }
        if (*sent >= kFileBytes && socket->bytesToWrite() == 0) {
            socket->disconnectFromHost();
        }
    }
    QTcpServer* m_server;
};

template<typename T>
T runToEnd(QCoro::Task<T>&& task)
{
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            value.emplace(co_await t);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto wrapper = runner(std::move(task));
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*value);
}

QCoro::Task<bool> download(HuggingFaceHubClient* client, std::shared_ptr<ModelFileWriter> writer, QString sha)
{
    co_await client->downloadFile("bench/big", "big.bin", kFileBytes, sha, writer, {}, CancelToken::none());
    co_return true;
}

void BM_LoopbackDownload512MB(benchmark::State& state)
{
    QThread serverThread;
    serverThread.start();
    auto* server = new StreamingServer;
    server->moveToThread(&serverThread);
    qputenv("HF_ENDPOINT", QStringLiteral("http://127.0.0.1:%1").arg(server->port()).toUtf8());

    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QByteArray data = block();
    for (qint64 i = 0; i < kFileBytes / kBlock; ++i) {
        hash.addData(data);
    }
    const QString sha = QString::fromLatin1(hash.result().toHex());

    QTemporaryDir dir;
    QNetworkAccessManager network;
    HuggingFaceHubClient client(&network);
    double maxStall = 0;
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer gap;
        gap.start();
        double worst = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            worst = std::max(worst, double(gap.nsecsElapsed()) / 1e6 - 1.0);
            gap.restart();
        });
        ticker.start(1);
        QElapsedTimer total;
        total.start();
        auto writer = ModelStorage::system()->createFile(dir.path() + "/big.bin");
        std::shared_ptr<ModelFileWriter> shared(std::move(writer));
        runToEnd(download(&client, shared, sha));
        ticker.stop();
        // The manager flushes on a worker; here the flush is simply left out of the stall figure.
        shared->finish();
        seconds = double(total.nsecsElapsed()) / 1e9;
        maxStall = worst;
        QFile::remove(dir.path() + "/big.bin");
    }
    // The same timer on an idle main thread for as long: what the machine's scheduling alone
    // costs, to read max_stall_ms against.
    {
        QElapsedTimer gap;
        gap.start();
        double worst = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            worst = std::max(worst, double(gap.nsecsElapsed()) / 1e6 - 1.0);
            gap.restart();
        });
        ticker.start(1);
        QElapsedTimer idle;
        idle.start();
        while (idle.nsecsElapsed() < qint64(seconds * 1e9)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        }
        state.counters["idle_stall_ms"] = worst;
    }
    state.counters["MB_per_s"] = double(kFileBytes) / 1e6 / seconds;
    state.counters["max_stall_ms"] = maxStall;
    QMetaObject::invokeMethod(server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
}
BENCHMARK(BM_LoopbackDownload512MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

// A weights file shaped like a real release's: a header of a few hundred tensors.
QByteArray weightsFile(int tensors)
{
    QByteArray header = "{";
    qint64 offset = 0;
    for (int i = 0; i < tensors; ++i) {
        header += QStringLiteral("\"model.layers.%1.weight\":{\"dtype\":\"F32\",\"shape\":[4],\"data_offsets\":[%2,%3]},")
                      .arg(i)
                      .arg(offset)
                      .arg(offset + 16)
                      .toUtf8();
        offset += 16;
    }
    header += "\"__metadata__\":{\"format\":\"pt\"}}";
    while (header.size() % 8) {
        header += ' ';
    }
    QByteArray out(8, '\0');
    qToLittleEndian<quint64>(quint64(header.size()), out.data());
    return out + header + QByteArray(offset, '\1');
}

void BM_RefreshAllElevenInstalled(benchmark::State& state)
{
    QTemporaryDir app;
    qputenv("VELKA_APP_SUPPORT_DIR", app.path().toUtf8());
    qputenv("HF_ENDPOINT", "http://127.0.0.1:9");
    const QString models = app.path() + "/Models";
    const QByteArray weights = weightsFile(500);
    for (const auto& d : LocalModelDescriptor::whisperKitCatalog()) {
        const auto spec = WhisperKitModelSpecResolver::resolve(d.modelId);
        const QString folder = models + "/HuggingFace/models/" + spec.repoId + "/" + *spec.preferredFolderName;
        for (const char* name : {"config.json", "generation_config.json", "preprocessor_config.json", "tokenizer.json"}) {
            writeBytes(folder + "/" + name, "{}");
        }
        writeBytes(folder + "/model.safetensors", weights);
    }
    for (const char* version : {"v2", "v3"}) {
        const QString folder = models + "/ParakeetModels/parakeet-tdt-0.6b-" + version;
        QProcess python;
        python.start("/usr/bin/python3", {VELKA_TINY_PARAKEET_SCRIPT, folder});
        python.waitForFinished(120000);
    }
    LocalModelDownloadManager manager;
    if (state.range(0) <= 0) {
        // The disk lookups alone: all, Whisper only (-1), Parakeet only (-2).
        const auto rows = state.range(0) == -1 ? LocalModelDescriptor::whisperKitCatalog()
            : state.range(0) == -2             ? LocalModelDescriptor::parakeetCatalog()
                                               : LocalModelDescriptor::fullCatalog();
        for (auto _ : state) {
            for (const auto& d : rows) {
                benchmark::DoNotOptimize(manager.installedPath(d));
            }
        }
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto refresh = manager.refreshAll();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        worst = std::max(worst, ms);
        runToEnd([](QCoro::Task<void> t) -> QCoro::Task<bool> {
            co_await t;
            co_return true;
        }(std::move(refresh)));
        // Let the background size bookkeeping settle between refreshes.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    int installed = 0;
    for (const auto& s : manager.statuses()) {
        installed += s.state.is(LocalModelState::Kind::installed) ? 1 : 0;
    }
    state.counters["installed"] = installed;
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_RefreshAllElevenInstalled)->Arg(1)->Arg(0)->Arg(-1)->Arg(-2)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
