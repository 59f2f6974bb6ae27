// What the realtime sessions cost on our side, against the loopback websocket server answering
// at once:
//   - BM_LastChunkToFinalText/<provider>: from the last appendAudio() and commit() to the final
//     text on the stream. OpenAI's 500 ms commit debounce is a fixed wait of the protocol: it
//     is skipped on a manual clock and reported apart as fixed_wait_ms.
//   - BM_HourLongStream: 60 minutes of 16 kHz 16-bit mono audio in 80 ms chunks through an
//     OpenAI session: process CPU time and peak resident memory.
//
//   build/bench/realtime/velka_realtime_bench

#include "core/KeychainStore.h"
#include "core/runtime/Tasks.h"
#include "realtime/AzureSpeechRealtimeTranscriptionSession.h"
#include "realtime/ElevenLabsRealtimeTranscriptionSession.h"
#include "realtime/MistralRealtimeTranscriptionSession.h"
#include "realtime/OpenAIRealtimeTranscriptionSession.h"
#include "core/runtime/UserDefaults.h"
#include "support/ManualClock.h"
#include "support/realtime/FakeWebSocketServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace velka;
using namespace velka::test;
using namespace std::chrono_literals;

namespace {

constexpr qsizetype kChunk = 2560; // 80 ms at 16 kHz, 16-bit mono

void pump(const std::function<bool()>& until)
{
    while (!until()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    }
}

struct Reader {
    bool done = false;
    bool gotFinal = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    ~Reader() { *alive = false; }
    void read(RealtimeTranscriptionStream stream)
    {
        run(this, alive, std::make_shared<RealtimeTranscriptionStream>(std::move(stream)));
    }
    static QCoro::Task<void> run(Reader* r, std::shared_ptr<bool> alive, std::shared_ptr<RealtimeTranscriptionStream> s)
    {
        try {
            while (auto event = co_await s->next()) {
                if (*alive && event->kind == RealtimeTranscriptionEvent::Kind::completed) {
                    r->gotFinal = true;
                }
            }
        } catch (...) {
        }
        if (*alive) {
            r->done = true;
        }
    }
};

InMemoryKeychainStore& keychain()
{
    static InMemoryKeychainStore store;
    static const bool filled = [] {
        for (const char* account : {"openai.apiKey", "mistral.apiKey", "elevenlabs.apiKey", "azureSpeech.apiKey"}) {
            store.upsertPassword(QStringLiteral("bench-key"), KeychainStore::appService(), QString::fromLatin1(account));
        }
        return true;
    }();
    Q_UNUSED(filled);
    return store;
}

enum Provider { openAI, mistral, elevenLabs, azure };

void BM_LastChunkToFinalText(benchmark::State& state)
{
    const auto provider = Provider(state.range(0));
    const QByteArray chunk(kChunk, 'a');
    for (auto _ : state) {
        state.PauseTiming();
        ManualClock clock;
        FakeWebSocketServer server;
        InMemoryUserDefaults defaults;
        defaults.setString(QStringLiteral("models.azureSpeech.endpoint"), server.baseUrl().toString());
        std::unique_ptr<QObject> session;
        Reader reader;
        std::function<QCoro::Task<void>(QByteArray)> append;
        std::function<QCoro::Task<void>()> commit;
        switch (provider) {
        case openAI: {
            server.script()
                .sendText(R"({"type":"transcription_session.created"})")
                .waitForFrameContaining("input_audio_buffer.commit")
                .sendText(R"({"type":"input_audio_buffer.committed","item_id":"a"})")
                .sendText(R"({"type":"conversation.item.input_audio_transcription.completed","item_id":"a","transcript":"done"})");
            auto* s = new OpenAIRealtimeTranscriptionSession(keychain(), server.baseUrl(), clock);
            session.reset(s);
            auto stream = QCoro::waitFor(s->start(QStringLiteral("gpt-4o-transcribe"), std::nullopt, std::nullopt));
            reader.read(std::move(stream));
            pump([s] { return s->state() == OpenAIRealtimeTranscriptionSession::State::ready; });
            append = [s](QByteArray d) { return s->appendAudio(std::move(d)); };
            commit = [s] { return s->commit(); };
            break;
        }
        case mistral: {
            server.script()
                .sendText(R"({"type":"session.created"})")
                .waitForFrameContaining("input_audio.end")
                .sendText(R"({"type":"transcription.done","text":"done"})");
            auto* s = new MistralRealtimeTranscriptionSession(keychain(), server.baseUrl(), clock);
            session.reset(s);
            auto stream = QCoro::waitFor(s->start({QStringLiteral("voxtral-mini-transcribe-realtime-2602"), {}, {}}));
            reader.read(std::move(stream));
            pump([s] { return s->state() == MistralRealtimeTranscriptionSession::State::ready; });
            append = [s](QByteArray d) { return s->appendAudio(std::move(d)); };
            commit = [s] { return s->commit(); };
            break;
        }
        case elevenLabs: {
            server.script()
                .waitForFrameContaining(R"("commit":true)")
                .sendText(R"({"message_type":"committed_transcript","text":"done"})");
            auto* s = new ElevenLabsRealtimeTranscriptionSession(keychain(), server.baseUrl(), clock);
            session.reset(s);
            auto stream = QCoro::waitFor(s->start(std::nullopt));
            reader.read(std::move(stream));
            pump([s] { return s->state() == ElevenLabsRealtimeTranscriptionSession::State::ready; });
            append = [s](QByteArray d) { return s->appendAudio(std::move(d)); };
            commit = [s] { return s->commit(); };
            break;
        }
        case azure: {
            server.script()
                .waitForFrames(2)
                .sendAzure("turn.start")
                .waitForFrames(16) // 12 chunks, the last one and the end of audio
                .sendAzure("speech.phrase", R"({"RecognitionStatus":"Success","DisplayText":"done"})")
                .sendAzure("turn.end");
            auto factory = std::make_shared<AzureSpeechSDKSessionControllerFactoryImpl>(clock);
            auto* s = new AzureSpeechRealtimeTranscriptionSession(factory, keychain(), &defaults);
            session.reset(s);
            auto stream = QCoro::waitFor(s->start(std::nullopt));
            reader.read(std::move(stream));
            pump([s] { return s->state() == AzureSpeechRealtimeTranscriptionSession::State::streaming; });
            append = [s](QByteArray d) { return s->appendAudio(std::move(d)); };
            commit = [s] { return s->commit(); };
            break;
        }
        }
        // A second of audio before the last chunk.
        for (int i = 0; i < 12; ++i) {
            QCoro::waitFor(append(chunk));
        }
        pump([&] { return server.frameCount() >= 12; });
        state.ResumeTiming();

        detach(append(chunk));
        detach(commit());
        if (provider == openAI) {
            // The debounce is a fixed wait of the protocol, reported apart.
            pump([&] { return server.frameCount() >= 14; }); // set-up, 12 chunks and the last one
            clock.advance(500ms);
        }
        pump([&] { return reader.done; });
        if (!reader.gotFinal) {
            state.SkipWithError("no final text");
            break;
        }
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
    state.counters["fixed_wait_ms"] = provider == openAI ? 500 : 0;
}

void BM_HourLongStream(benchmark::State& state)
{
    const qint64 chunks = 60 * 60 * 1000 / 80;
    const QByteArray chunk(kChunk, 'a');
    for (auto _ : state) {
        ManualClock clock;
        FakeWebSocketServer server;
        server.script()
            .sendText(R"({"type":"transcription_session.created"})")
            .waitForFrameContaining("input_audio_buffer.commit")
            .sendText(R"({"type":"input_audio_buffer.committed","item_id":"a"})")
            .sendText(R"({"type":"input_audio_transcription.completed","item_id":"a","transcript":"done"})");
        OpenAIRealtimeTranscriptionSession session(keychain(), server.baseUrl(), clock);
        Reader reader;
        reader.read(QCoro::waitFor(session.start(QStringLiteral("gpt-4o-transcribe"), std::nullopt, std::nullopt)));
        pump([&] { return session.state() == OpenAIRealtimeTranscriptionSession::State::ready; });

        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        QElapsedTimer wall;
        wall.start();
        for (qint64 i = 0; i < chunks; ++i) {
            QCoro::waitFor(session.appendAudio(chunk));
        }
        QCoro::waitFor(session.commit());
        pump([&] { return server.frameCount() >= chunks + 1; }); // set-up and every chunk
        clock.advance(500ms);
        pump([&] { return reader.done; });
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        const auto cpu = [](const rusage& r) {
            return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
        };
        state.counters["cpu_s"] = cpu(after) - cpu(before);
        state.counters["wall_s"] = wall.elapsed() / 1000.0;
        state.counters["peak_rss_mb"] = double(after.ru_maxrss) / 1024.0; // includes the fake server
        state.counters["audio_mb"] = double(chunks * kChunk) / 1e6;
    }
}

BENCHMARK(BM_LastChunkToFinalText)->Arg(openAI)->Arg(mistral)->Arg(elevenLabs)->Arg(azure)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HourLongStream)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.velka.*.debug=false\ncom.velka.*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
