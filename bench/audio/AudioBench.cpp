// Run by hand: build-<dir>/bench/audio/velka_audio_bench
//
// BM_CapturePipelinePerSecond: the tap's work for one second of 48 kHz stereo float input
// (47 buffers of 1024 frames) converted to 16 kHz mono, metered and written. CPU time per
// iteration over 1 s is the share of one core the capture path costs.
// BM_ImportTenMinuteVideo: extracting the audio track of a 10-minute video (AAC copied, or PCM
// transcoded to AAC).

#include "audio/AudioCapturePipeline.h"
#include "audio/AudioFormatConverter.h"
#include "audio/AudioImportService.h"
#include "audio/FfmpegMedia.h"
#include "support/audio/MediaFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

using namespace velka;

namespace {

AudioBuffer stereoTone(double& phase)
{
    std::vector<float> samples(2048);
    const double inc = 2 * std::numbers::pi * 440 / 48000;
    for (int i = 0; i < 1024; ++i) {
        samples[2 * i] = samples[2 * i + 1] = static_cast<float>(0.5 * std::sin(phase));
        phase += inc;
    }
    AudioBuffer b;
    b.format = {48000, 2, SampleFormat::float32, true};
    b.frameLength = 1024;
    b.data = QByteArray(reinterpret_cast<const char*>(samples.data()), 2048 * 4);
    return b;
}

// A capture engine the benchmark feeds by hand.
class BenchEngine final : public AudioCaptureEngine {
public:
    AudioStreamFormat inputFormat() override { return {48000, 2, SampleFormat::float32, true}; }
    QString currentDeviceUID() override { return {}; }
    bool hasCaptureUnit() const override { return false; }
    std::optional<std::uint32_t> currentDeviceID() override { return std::nullopt; }
    std::int32_t setCurrentDevice(const AudioInputDevice&) override { return 0; }
    void installTap(Tap t) override { tap = std::move(t); }
    void removeTap() override { tap = nullptr; }
    void connectCapture(const AudioStreamFormat&) override {}
    void disconnectCapture() override {}
    void start() override { running = true; }
    void stop() override { running = false; }
    void reset() override {}
    bool isRunning() const override { return running; }
    void setConfigurationChangeHandler(std::function<void()>) override {}
    Tap tap;
    bool running = false;
};

void BM_ConverterPerSecond(benchmark::State& state)
{
    auto converter = AudioFormatConverter::create({48000, 2, SampleFormat::float32, true}, 16000);
    double phase = 0;
    std::vector<AudioBuffer> second;
    for (int i = 0; i < 47; ++i) {
        second.push_back(stereoTone(phase));
    }
    std::vector<float> out;
    for (auto _ : state) {
        for (const auto& b : second) {
            converter->convert(b, out, 400, nullptr);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetLabel("one second of 48 kHz stereo -> 16 kHz mono");
}
BENCHMARK(BM_ConverterPerSecond)->Unit(benchmark::kMicrosecond);

void BM_CapturePipelinePerSecond(benchmark::State& state)
{
    QTemporaryDir dir;
    BenchEngine* engine = nullptr;
    AudioPipelineEnvironment env;
    env.engineFactory = [&engine](const AudioEngineRequest&) {
        auto e = std::make_unique<BenchEngine>();
        engine = e.get();
        return e;
    };
    const QString folder = dir.path();
    env.recordingsDirectory = [folder] { return folder; };
    AudioCapturePipeline pipeline({}, [](double) {}, nullptr, [](const AudioPipelineError&) {}, env);
    pipeline.start();
    double phase = 0;
    std::vector<AudioBuffer> second;
    for (int i = 0; i < 47; ++i) {
        second.push_back(stereoTone(phase));
    }
    for (auto _ : state) {
        for (const auto& b : second) {
            engine->tap(b);
        }
    }
    pipeline.stop();
    state.SetLabel("tap work per second of input; CPU time / 1 s = share of one core");
}
BENCHMARK(BM_CapturePipelinePerSecond)->Unit(benchmark::kMicrosecond);

void BM_ImportTenMinuteVideo(benchmark::State& state)
{
    QTemporaryDir dir;
    const bool aac = state.range(0) == 1;
    const QString source = dir.filePath(aac ? "talk.mp4" : "talk.mkv");
    test::MediaFixture fx{aac ? "mp4" : "matroska", true, aac ? "aac" : "pcm_s16le", 600.0, 44100, 1};
    if (!test::writeMediaFixture(source, fx).isEmpty()) {
        state.SkipWithError("fixture");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        const QString out = dir.filePath(QStringLiteral("out%1.m4a").arg(n++));
        exportAudioTrackToM4A(source, out, [] { return false; });
        state.PauseTiming();
        QFile::remove(out);
        state.ResumeTiming();
    }
    state.SetLabel(aac ? "10 min AAC track, stream copy" : "10 min PCM track, decode + AAC encode");
}
BENCHMARK(BM_ImportTenMinuteVideo)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
