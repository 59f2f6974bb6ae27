// The WAV readers of recognition, recording and import, and the padder that lengthens short
// recordings. Every reader either refuses the bytes or gives samples in [-1, 1] and sizes that
// stay inside the file; a padded copy is a readable WAV file at least as long as asked for.

#include "FuzzSupport.h"

#include "audio/AudioFilePadder.h"
#include "audio/WavFile.h"
#include "core/WavHeader.h"
#include "ondevice/inference/AudioInput.h"
#include "ondevice/inference/InferenceError.h"

#include <QFile>

#include <cmath>

using namespace velka;

namespace {

void checkSamples(const std::vector<float>& samples)
{
    for (float s : samples)
        FUZZ_CHECK(std::isfinite(s) && s >= -1.0f && s <= 1.0f);
}

void readWhole(const QString& path, qint64 fileBytes)
{
    std::unique_ptr<WavReader> reader;
    try {
        reader = WavReader::open(path);
    } catch (const WavError&) {
        return;
    }
    const auto& format = reader->format();
    FUZZ_CHECK(format.bytesPerFrame() > 0);
    FUZZ_CHECK(reader->frameCount() >= 0);
    FUZZ_CHECK(reader->frameCount() * format.bytesPerFrame() <= fileBytes);
    std::int64_t frames = 0;
    for (int round = 0; round < 1000; ++round) {
        const auto samples = reader->readFloat(4096);
        if (samples.empty())
            break;
        checkSamples(samples);
        FUZZ_CHECK(samples.size() % format.channels == 0);
        frames += std::int64_t(samples.size() / format.channels);
    }
    FUZZ_CHECK(frames <= reader->frameCount());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    fuzz::clearScratchFolder();
    const QByteArray bytes = fuzz::bytesOf(data, size);

    try {
        int rate = 0;
        const auto samples = inference::decodeWavMono(bytes, rate);
        FUZZ_CHECK(rate > 0);
        checkSamples(samples);
    } catch (const inference::AudioFileError&) {
    }

    const QString path = fuzz::writeScratchFile(QStringLiteral("input.wav"), bytes);
    if (const auto header = readWavHeader(path)) {
        FUZZ_CHECK(header->dataOffset >= 0 && header->dataBytes >= 0);
        FUZZ_CHECK(header->dataOffset + header->dataBytes <= bytes.size());
        FUZZ_CHECK(header->sampleRate > 0 && header->blockAlign > 0);
    }
    readWhole(path, bytes.size());

    try {
        if (const auto padded = AudioFilePadder::padToMinimumDurationIfNeeded(path, 0.05)) {
            const auto reader = WavReader::open(*padded);
            FUZZ_CHECK(reader->duration() >= 0.05 - 1e-3);
            QFile::remove(*padded);
        }
    } catch (const AudioFilePadderError&) {
    } catch (const WavError&) {
    }
    return 0;
}
