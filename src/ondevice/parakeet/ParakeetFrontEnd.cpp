#include "ondevice/parakeet/ParakeetFrontEnd.h"

#include "ondevice/inference/Kernels.h"
#include "ondevice/inference/Workers.h"

#include <algorithm>
#include <cmath>

namespace velka::parakeet {

namespace {

constexpr double kPi = 3.14159265358979323846;

double hzToMel(double hz)
{
    constexpr double fSp = 200.0 / 3.0;
    constexpr double minLogHz = 1000.0;
    const double minLogMel = minLogHz / fSp;
    const double logStep = std::log(6.4) / 27.0;
    return hz < minLogHz ? hz / fSp : minLogMel + std::log(hz / minLogHz) / logStep;
}

double melToHz(double mel)
{
    constexpr double fSp = 200.0 / 3.0;
    constexpr double minLogHz = 1000.0;
    const double minLogMel = minLogHz / fSp;
    const double logStep = std::log(6.4) / 27.0;
    return mel < minLogMel ? mel * fSp : minLogHz * std::exp(logStep * (mel - minLogMel));
}

} // namespace

std::vector<float> ParakeetFrontEnd::slaneyFilters(int melBins)
{
    const double top = kSampleRate / 2.0;
    std::vector<double> melHz(size_t(melBins) + 2);
    const double lowMel = hzToMel(0.0);
    const double highMel = hzToMel(top);
    for (int i = 0; i < melBins + 2; ++i)
        melHz[size_t(i)] = melToHz(lowMel + (highMel - lowMel) * i / (melBins + 1));
    std::vector<float> filters(size_t(melBins) * kBins, 0.0f);
    for (int m = 0; m < melBins; ++m) {
        const double left = melHz[size_t(m)], centre = melHz[size_t(m) + 1], right = melHz[size_t(m) + 2];
        const double norm = 2.0 / (right - left);
        for (int b = 0; b < kBins; ++b) {
            const double hz = top * b / (kBins - 1);
            const double lower = (hz - left) / (centre - left);
            const double upper = (right - hz) / (right - centre);
            const double weight = std::max(0.0, std::min(lower, upper));
            filters[size_t(m) * kBins + size_t(b)] = float(weight * norm);
        }
    }
    return filters;
}

ParakeetFrontEnd::ParakeetFrontEnd(int melBins)
    : m_melBins(melBins)
    , m_filters(slaneyFilters(melBins))
    , m_basis(size_t(kWindow) * 2 * kBins)
{
    // The 400-sample window sits in the middle of the 512-point frame.
    const int offset = (kFftSize - kWindow) / 2;
    for (int k = 0; k < kWindow; ++k) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * k / (kWindow - 1));
        for (int b = 0; b < kBins; ++b) {
            // Reduce the phase index exactly before the trigonometry.
            const long long phase = (long long)b * (k + offset) % kFftSize;
            const double angle = 2.0 * kPi * double(phase) / kFftSize;
            m_basis[size_t(k) * 2 * kBins + size_t(b)] = float(w * std::cos(angle));
            m_basis[size_t(k) * 2 * kBins + size_t(kBins + b)] = float(-w * std::sin(angle));
        }
    }
}

ParakeetFrontEnd::Features ParakeetFrontEnd::compute(const float* samples, size_t count) const
{
    Features out;
    out.melBins = m_melBins;
    out.frames = int(1 + count / kHop);
    out.validFrames = int(count / kHop);
    const int frames = out.frames;
    const int threads = inference::inferenceThreads();

    // Pre-emphasis, then each frame's 400 windowed samples (the window itself is in the basis).
    std::vector<float> emphasised(count);
    for (size_t i = 0; i < count; ++i)
        emphasised[i] = i == 0 ? samples[0] : samples[i] - 0.97f * samples[i - 1];
    const long long lead = kFftSize / 2 - (kFftSize - kWindow) / 2; // samples before the window
    std::vector<float> framed(size_t(frames) * kWindow);
    inference::parallelFor(size_t(frames), 64, threads, [&](size_t begin, size_t end) {
        for (size_t f = begin; f < end; ++f) {
            const long long start = (long long)(f * kHop) - lead;
            float* row = framed.data() + f * kWindow;
            for (int k = 0; k < kWindow; ++k) {
                const long long at = start + k;
                row[k] = at >= 0 && at < (long long)count ? emphasised[size_t(at)] : 0.0f;
            }
        }
    });
    std::vector<float> spectrum(size_t(frames) * 2 * kBins);
    inference::gemmNN(frames, 2 * kBins, kWindow, framed.data(), kWindow, m_basis.data(), 2 * kBins, spectrum.data(),
                      2 * kBins);
    framed = {};
    std::vector<float> power(size_t(frames) * kBins);
    for (size_t f = 0; f < size_t(frames); ++f) {
        const float* s = spectrum.data() + f * 2 * kBins;
        float* p = power.data() + f * kBins;
        for (int b = 0; b < kBins; ++b)
            p[b] = s[b] * s[b] + s[kBins + b] * s[kBins + b];
    }
    spectrum = {};
    out.values.assign(size_t(frames) * size_t(m_melBins), 0.0f);
    inference::gemmNT(frames, m_melBins, kBins, 1.0f, power.data(), kBins, m_filters.data(), kBins, out.values.data(),
                      m_melBins);
    const float guard = std::ldexp(1.0f, -24);
    for (float& v : out.values)
        v = std::log(v + guard);

    // Per-bin normalisation over the valid frames; the padding frames become 0.
    const int valid = out.validFrames;
    for (int m = 0; m < m_melBins; ++m) {
        double mean = 0;
        for (int f = 0; f < valid; ++f)
            mean += out.values[size_t(f) * m_melBins + size_t(m)];
        mean = valid > 0 ? mean / valid : 0.0;
        double squares = 0;
        for (int f = 0; f < valid; ++f) {
            const double c = out.values[size_t(f) * m_melBins + size_t(m)] - mean;
            squares += c * c;
        }
        // One frame has no spread: its features are 0 rather than 0/0.
        const double deviation = valid > 1 ? std::sqrt(squares / (valid - 1)) : 0.0;
        const double scale = 1.0 / (deviation + 1e-5);
        for (int f = 0; f < frames; ++f) {
            float& v = out.values[size_t(f) * m_melBins + size_t(m)];
            v = f < valid ? float((v - mean) * scale) : 0.0f;
        }
    }
    return out;
}

} // namespace velka::parakeet
