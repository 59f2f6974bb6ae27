#include "ondevice/inference/AudioInput.h"

#include "ondevice/inference/InferenceError.h"

#include <QFile>
#include <QFileInfo>

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace velka::inference {

namespace {

uint32_t le32(const char* p)
{
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16
        | uint32_t(uint8_t(p[3])) << 24;
}

uint16_t le16(const char* p)
{
    return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
}

[[noreturn]] void bad(const QString& why)
{
    throw AudioFileError(QStringLiteral("The recording is not a readable WAV file: %1.").arg(why));
}

} // namespace

std::vector<float> decodeWavMono(const QByteArray& bytes, int& sampleRate)
{
    const char* d = bytes.constData();
    const size_t size = size_t(bytes.size());
    if (size < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
        bad(QStringLiteral("no RIFF/WAVE header"));
    bool haveFormat = false;
    int format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    size_t pos = 12;
    while (pos + 8 <= size) {
        const char* chunk = d + pos;
        uint64_t chunkSize = le32(chunk + 4);
        const size_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 16 || body + chunkSize > size)
                bad(QStringLiteral("a truncated format chunk"));
            format = le16(d + body);
            channels = le16(d + body + 2);
            rate = le32(d + body + 4);
            bits = le16(d + body + 14);
            if (format == 0xFFFE && chunkSize >= 26)
                format = le16(d + body + 24);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                bad(QStringLiteral("the data come before the format"));
            // A recorder that stopped early may leave the size unset: take what the file holds.
            if (body + chunkSize > size)
                chunkSize = size - body;
            if (channels <= 0 || channels > 64 || rate < 1000 || rate > 768000)
                bad(QStringLiteral("an unsupported channel count or sample rate"));
            const bool isFloat = format == 3 && bits == 32;
            const bool isPcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            if (!isFloat && !isPcm)
                bad(QStringLiteral("an unsupported sample format"));
            const size_t frameBytes = size_t(channels) * size_t(bits / 8);
            const size_t frames = size_t(chunkSize) / frameBytes;
            std::vector<float> out(frames);
            const char* p = d + body;
            for (size_t f = 0; f < frames; ++f) {
                double sum = 0;
                for (int c = 0; c < channels; ++c) {
                    const char* s = p + f * frameBytes + size_t(c) * size_t(bits / 8);
                    double v = 0;
                    if (isFloat) {
                        float x;
                        std::memcpy(&x, s, 4);
                        // Float files may hold anything; samples are promised in [-1, 1], so
                        // a hostile file cannot feed the front end huge values (NaN is silence).
                        v = std::isnan(x) ? 0.0 : std::clamp(double(x), -1.0, 1.0);
                    } else if (bits == 8) {
                        v = (double(uint8_t(s[0])) - 128.0) / 128.0;
                    } else if (bits == 16) {
                        v = double(int16_t(le16(s))) / 32768.0;
                    } else if (bits == 24) {
                        int32_t x = int32_t(uint32_t(uint8_t(s[0])) << 8 | uint32_t(uint8_t(s[1])) << 16
                                            | uint32_t(uint8_t(s[2])) << 24) >> 8;
                        v = double(x) / 8388608.0;
                    } else {
                        v = double(int32_t(le32(s))) / 2147483648.0;
                    }
                    sum += v;
                }
                out[f] = float(sum / channels);
            }
            sampleRate = int(rate);
            return out;
        }
        pos = body + size_t(chunkSize) + (chunkSize & 1);
        if (chunkSize > size)
            break;
    }
    bad(haveFormat ? QStringLiteral("no audio data") : QStringLiteral("no format chunk"));
}

std::vector<float> resampleMono(const std::vector<float>& samples, int fromRate, int toRate)
{
    if (fromRate == toRate || samples.empty())
        return samples;
    const double ratio = double(toRate) / double(fromRate);
    std::vector<float> out(size_t(double(samples.size()) * ratio + 16));
    size_t done = 0;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_error_t error = soxr_oneshot(double(fromRate), double(toRate), 1, samples.data(), samples.size(), nullptr,
                                            out.data(), out.size(), &done, &io, &quality, nullptr);
    if (error)
        throw AudioFileError(QStringLiteral("The recording could not be resampled to 16 kHz."));
    out.resize(done);
    return out;
}

std::vector<float> readWavFile16k(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AudioFileError(QStringLiteral("The recording %1 cannot be opened: %2.")
                                    .arg(QFileInfo(path).fileName(), file.errorString()));
    const QByteArray bytes = file.readAll();
    int rate = 0;
    std::vector<float> samples = decodeWavMono(bytes, rate);
    return resampleMono(samples, rate, 16000);
}

} // namespace velka::inference
