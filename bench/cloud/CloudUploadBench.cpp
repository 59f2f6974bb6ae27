// How long after "stop" the first byte of a 60-minute 16 kHz mono WAV is on the wire: the
// multipart body is built (fields and the audio copied into a private body file) and the upload
// to a loopback server begins. Compared with reading the audio file once; the aim is under 2x.
//
//   build-<you>/bench/cloud/velka_cloud_bench --benchmark_min_time=3

#include "cloud/CloudRequest.h"
#include "cloud/MultipartFormBuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace velka;

namespace {

constexpr qint64 kSampleRate = 16000;
constexpr qint64 kSeconds = 60 * 60;
constexpr qint64 kDataBytes = kSampleRate * kSeconds * 2;

QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// A 60-minute 440 Hz tone, 16-bit mono PCM, written once.
const QString& audioPath()
{
    static const QString path = [] {
        const QString p = workDir().filePath("hour.wav");
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        QByteArray header(44, '\0');
        auto put32 = [&](int at, quint32 v) { for (int i = 0; i < 4; ++i) header[at + i] = char((v >> (8 * i)) & 0xff); };
        auto put16 = [&](int at, quint16 v) { header[at] = char(v & 0xff); header[at + 1] = char(v >> 8); };
        header.replace(0, 4, "RIFF");
        put32(4, quint32(36 + kDataBytes));
        header.replace(8, 8, "WAVEfmt ");
        put32(16, 16);
        put16(20, 1);
        put16(22, 1);
        put32(24, kSampleRate);
        put32(28, kSampleRate * 2);
        put16(32, 2);
        put16(34, 16);
        header.replace(36, 4, "data");
        put32(40, quint32(kDataBytes));
        f.write(header);
        QByteArray second(kSampleRate * 2, '\0');
        for (int i = 0; i < kSampleRate; ++i) {
            const qint16 s = qint16(8000 * std::sin(2 * M_PI * 440 * i / double(kSampleRate)));
            second[2 * i] = char(s & 0xff);
            second[2 * i + 1] = char((s >> 8) & 0xff);
        }
        for (int i = 0; i < kSeconds; ++i) {
            f.write(second);
        }
        return p;
    }();
    return path;
}

void BM_ReadAudioOnce(benchmark::State& state)
{
    const QString path = audioPath();
    QByteArray buffer(1024 * 1024, '\0');
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        qint64 total = 0;
        while (qint64 n = f.read(buffer.data(), buffer.size())) {
            if (n < 0) {
                break;
            }
            total += n;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * (kDataBytes + 44));
}

// Body build plus upload start, until the loopback server has the first bytes.
void BM_StopToFirstByte(benchmark::State& state)
{
    const QString path = audioPath();
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    bool firstByte = false;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&firstByte, socket] {
                firstByte = true;
                socket->readAll();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    QNetworkAccessManager network;
    CloudSession session(&network);
    session.setEventSink([](const OperationalEvent&) {});
    CloudRequestPolicy once = CloudRequestPolicy::transcription();
    once.maxAttempts = 1;

    for (auto _ : state) {
        firstByte = false;
        CancelToken cancel;
        bool built = false;
        std::unique_ptr<MultipartFormBuilder> builder;
        auto build = [&]() -> QCoro::Task<void> {
            builder = MultipartFormBuilder::create(MultipartFormBuilder::makeBoundary(), "velka-bench");
            builder->addField("model", "whisper-1");
            builder->addField("response_format", "json");
            // Named arguments: GCC 12 mishandles temporaries inside a co_await expression.
            const QString field = QStringLiteral("file");
            const QString fileName = QStringLiteral("hour.wav");
            const QString mimeType = QStringLiteral("audio/wav");
            co_await builder->addFileField(field, fileName, mimeType, path, cancel);
            builder->finalize();
            built = true;
        };
        auto task = build();
        while (!built) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
        }
        CloudHttpRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/audio/transcriptions").arg(server.serverPort())),
                                 "POST");
        request.setHeader("Content-Type", builder->contentType());
        bool finished = false;
        auto upload = [&]() -> QCoro::Task<void> {
            try {
                const QString bodyPath = builder->bodyPath();
                co_await CloudRequest::performUpload(request, bodyPath, session, once, cancel);
            } catch (...) {
            }
            finished = true;
        };
        auto uploading = upload();
        while (!firstByte) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
        }
        state.PauseTiming();
        cancel.cancel();
        while (!finished) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        builder.reset();
        state.ResumeTiming();
    }
}

// The body file alone: fields and the audio copied in.
void BM_BuildBody(benchmark::State& state)
{
    const QString path = audioPath();
    for (auto _ : state) {
        bool built = false;
        std::unique_ptr<MultipartFormBuilder> builder;
        auto build = [&]() -> QCoro::Task<void> {
            builder = MultipartFormBuilder::create(MultipartFormBuilder::makeBoundary(), "velka-bench");
            builder->addField("model", "whisper-1");
            const QString field = QStringLiteral("file");
            const QString fileName = QStringLiteral("hour.wav");
            const QString mimeType = QStringLiteral("audio/wav");
            co_await builder->addFileField(field, fileName, mimeType, path);
            builder->finalize();
            built = true;
        };
        auto task = build();
        while (!built) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
        }
        state.PauseTiming();
        builder.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ReadAudioOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBody)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopToFirstByte)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
