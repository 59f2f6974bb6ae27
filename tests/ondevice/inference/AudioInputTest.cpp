#include "InferenceTestSupport.h"

#include "ondevice/inference/AudioInput.h"
#include "ondevice/inference/InferenceError.h"

#include <QtEndian>

#include <cmath>
#include <limits>

using namespace velka::inference;
using namespace velka::inference::test;

namespace {

struct WavSpec {
    int format = 1; // 1 PCM, 3 float, 0xFFFE extensible
    int channels = 1;
    int rate = 16000;
    int bits = 16;
    bool extraChunk = false;
    std::optional<quint32> dataSizeField{};
};

QByteArray le(quint32 v, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        out[i] = char((v >> (8 * i)) & 0xFF);
    return out;
}

// Interleaved frames: frames[f][c] in [-1, 1].
QByteArray makeWav(const WavSpec& spec, const std::vector<std::vector<double>>& frames)
{
    QByteArray data;
    for (const auto& frame : frames) {
        for (double v : frame) {
            if (spec.format == 3) {
                const float f = float(v);
                data.append(reinterpret_cast<const char*>(&f), 4);
            } else if (spec.bits == 16) {
                data += le(quint32(qint32(std::lround(v * 32767))), 2);
            } else if (spec.bits == 24) {
                data += le(quint32(qint32(std::lround(v * 8388607))), 3);
            } else {
                data += le(quint32(std::lround(v * 127) + 128), 1);
            }
        }
    }
    QByteArray fmt = le(quint32(spec.format == 0xFFFE ? 0xFFFE : spec.format), 2) + le(quint32(spec.channels), 2)
        + le(quint32(spec.rate), 4) + le(quint32(spec.rate * spec.channels * spec.bits / 8), 4)
        + le(quint32(spec.channels * spec.bits / 8), 2) + le(quint32(spec.bits), 2);
    if (spec.format == 0xFFFE)
        fmt += le(22, 2) + le(quint32(spec.bits), 2) + le(0, 4) + le(1, 2) + QByteArray(14, '\x10');
    QByteArray body = "WAVE" + QByteArray("fmt ") + le(quint32(fmt.size()), 4) + fmt;
    if (spec.extraChunk)
        body += QByteArray("LIST") + le(3, 4) + QByteArray("abc") + QByteArray(1, '\0');
    body += QByteArray("data") + le(spec.dataSizeField.value_or(quint32(data.size())), 4) + data;
    return QByteArray("RIFF") + le(quint32(body.size()), 4) + body;
}

} // namespace

TEST(AudioInput, ReadsRecorderAndOtherPcmLayouts)
{
    const std::vector<std::vector<double>> mono = {{0.5}, {-0.25}, {0.0}, {1.0}};
    const std::vector<std::vector<double>> stereo = {{0.5, 0.1}, {-0.25, -0.75}, {0.0, 0.0}, {1.0, 0.0}};
    const std::vector<float> expectedMono = {0.5f, -0.25f, 0.0f, 1.0f};
    const std::vector<float> expectedStereo = {0.3f, -0.5f, 0.0f, 0.5f};
    struct Case {
        const char* name;
        WavSpec spec;
        const std::vector<std::vector<double>>& frames;
        const std::vector<float>& expected;
        float tolerance;
    };
    const std::vector<Case> cases = {
        {"recorder: 16-bit mono 16 kHz", {}, mono, expectedMono, 1e-4f},
        {"16-bit stereo", {1, 2}, stereo, expectedStereo, 1e-4f},
        {"32-bit float", {3, 1, 16000, 32}, mono, expectedMono, 1e-7f},
        {"24-bit", {1, 1, 16000, 24}, mono, expectedMono, 1e-6f},
        {"8-bit", {1, 1, 16000, 8}, mono, expectedMono, 1e-2f},
        {"extensible PCM with a list chunk", {0xFFFE, 1, 16000, 16, true}, mono, expectedMono, 1e-4f},
        {"data size left unset by an interrupted recorder", {1, 1, 16000, 16, false, 0xFFFFFFFFu}, mono, expectedMono, 1e-4f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int rate = 0;
        const auto samples = decodeWavMono(makeWav(c.spec, c.frames), rate);
        EXPECT_EQ(rate, 16000);
        ASSERT_EQ(samples.size(), c.expected.size());
        for (size_t i = 0; i < samples.size(); ++i)
            EXPECT_NEAR(samples[i], c.expected[i], c.tolerance) << i;
    }
}

// Float files may hold any value; what comes out is always a sample in [-1, 1] (NaN is silence).
TEST(AudioInput, FloatSamplesOutsideTheRangeAreClamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, float>> cases = {
        {6e28f, 1.0f}, {-6e28f, -1.0f}, {1.5f, 1.0f}, {-1.0f, -1.0f}, {0.25f, 0.25f},
        {nan, 0.0f}, {inf, 1.0f}, {-inf, -1.0f},
    };
    std::vector<std::vector<double>> frames;
    for (const auto& c : cases)
        frames.push_back({double(c.first)});
    int rate = 0;
    const auto samples = decodeWavMono(makeWav({3, 1, 16000, 32}, frames), rate);
    ASSERT_EQ(samples.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(samples[i], cases[i].second) << "input " << cases[i].first;

    // A stereo frame averages the clamped channels: one huge channel cannot drown the other.
    const auto stereo = decodeWavMono(makeWav({3, 2, 16000, 32}, {{6e28, 0.0}}), rate);
    ASSERT_EQ(stereo.size(), 1u);
    EXPECT_EQ(stereo[0], 0.5f);
}

TEST(AudioInput, OtherRatesAreResampledTo16kHz)
{
    for (int rate : {44100, 48000, 8000}) {
        SCOPED_TRACE(rate);
        std::vector<std::vector<double>> frames(static_cast<size_t>(rate));
        for (int i = 0; i < rate; ++i)
            frames[size_t(i)] = {0.5 * std::sin(2 * M_PI * 440.0 * i / rate)};
        QTemporaryDir dir;
        const QString path = dir.filePath("tone.wav");
        writeBytes(path, makeWav({1, 1, rate, 16}, frames));
        const auto samples = readWavFile16k(path);
        EXPECT_NEAR(double(samples.size()), 16000.0, 20.0);
        int crossings = 0;
        for (size_t i = 2000; i + 1 < 14000; ++i)
            crossings += (samples[i] < 0) != (samples[i + 1] < 0);
        EXPECT_NEAR(crossings, 2 * 440 * 0.75, 4); // the 440 Hz tone survives
    }
}

TEST(AudioInput, UnreadableFilesAreClearErrors)
{
    const std::vector<std::vector<double>> mono = {{0.5}};
    QByteArray noFormat = makeWav({}, mono);
    noFormat.replace("fmt ", "junk");
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"not RIFF", QByteArray("OggS") + QByteArray(40, '\0')},
        {"no format chunk", noFormat},
        {"12-bit samples", makeWav({1, 1, 16000, 12}, mono)},
        {"no channels", makeWav({1, 0, 16000, 16}, {})},
        {"absurd rate", makeWav({1, 1, 10, 16}, mono)},
        {"truncated format chunk", makeWav({}, mono).left(30)},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("bad.wav");
        writeBytes(path, c.bytes);
        EXPECT_THROW(readWavFile16k(path), AudioFileError);
    }
    EXPECT_THROW(readWavFile16k(dir.filePath("missing.wav")), AudioFileError);
}
