#include "ondevice/parakeet/ParakeetDecoding.h"

#include <algorithm>
#include <limits>

namespace velka::parakeet {

namespace {

int argmax(const float* values, int count)
{
    int best = 0;
    for (int i = 1; i < count; ++i) {
        if (values[i] > values[best])
            best = i;
    }
    return best;
}

} // namespace

std::vector<int> greedyTdtDecode(TdtJointScores& joint, int frames, const TdtSettings& settings,
                                 const CancelToken& cancel)
{
    std::vector<int> tokens;
    const int durationCount = int(settings.durations.size());
    const int maxSymbols = std::max(1, settings.maxSymbolsPerFrame);
    int frame = 0;
    int checked = 0;
    while (frame < frames) {
        if (++checked % 16 == 0)
            cancel.throwIfCancelled();
        bool moved = false;
        for (int symbols = 0; symbols < maxSymbols && !moved; ++symbols) {
            const float* row = joint.scores(frame);
            const int token = argmax(row, settings.blank + 1);
            const int duration = durationCount > 0 ? settings.durations[size_t(argmax(row + settings.blank + 1, durationCount))] : 1;
            if (token != settings.blank) {
                tokens.push_back(token);
                joint.advance(token);
            }
            if (duration > 0) {
                frame += duration;
                moved = true;
            } else if (token == settings.blank) {
                // A blank must move on, or the same frame would be scored again unchanged.
                frame += 1;
                moved = true;
            }
        }
        if (!moved)
            frame += 1;
    }
    return tokens;
}

std::vector<std::pair<size_t, size_t>> splitIntoWindows(const float* samples, size_t count, size_t windowSamples)
{
    std::vector<std::pair<size_t, size_t>> pieces;
    constexpr size_t block = 800; // 50 ms at 16 kHz
    windowSamples = std::max(windowSamples, 4 * block);
    const size_t searchSpan = std::min<size_t>(10 * 16000, windowSamples / 2);
    size_t start = 0;
    while (count - start > windowSamples) {
        const size_t limit = start + windowSamples;
        size_t cut = limit;
        double quietest = std::numeric_limits<double>::infinity();
        for (size_t b = limit - searchSpan; b + block <= limit; b += block / 2) {
            double energy = 0;
            for (size_t i = b; i < b + block; ++i)
                energy += double(samples[i]) * samples[i];
            // The latest of equally quiet blocks keeps windows long.
            if (energy <= quietest) {
                quietest = energy;
                cut = b + block / 2;
            }
        }
        pieces.emplace_back(start, cut);
        start = cut;
    }
    pieces.emplace_back(start, count);
    return pieces;
}

QString joinWindowTexts(const std::vector<QString>& texts)
{
    QStringList parts;
    for (const QString& t : texts) {
        const QString trimmed = t.trimmed();
        if (!trimmed.isEmpty())
            parts << trimmed;
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace velka::parakeet
