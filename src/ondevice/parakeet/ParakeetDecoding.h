#pragma once

#include "core/runtime/CancelToken.h"

#include <QString>

#include <cstddef>
#include <utility>
#include <vector>

namespace velka::parakeet {

// The joint network seen by the decoder: scores for one encoder frame under the prediction
// network's current state, and the step that feeds an emitted token to that network.
class TdtJointScores {
public:
    virtual ~TdtJointScores() = default;
    // The joint's output row at `frame`: one logit per token (the vocabulary, then blank), then
    // one per duration. Valid until the next call.
    virtual const float* scores(int frame) = 0;
    // Advances the prediction network by an emitted (non-blank) token.
    virtual void advance(int token) = 0;
};

struct TdtSettings {
    int blank = 0;              // also the number of vocabulary tokens
    std::vector<int> durations; // frames advanced by each duration class
    int maxSymbolsPerFrame = 10;
};

// Greedy TDT decoding over `frames` encoder frames. At each step the token and the duration are
// the arg-maxes of their logits; a non-blank token is emitted and advances the prediction
// network; the frame index advances by the duration, and by 1 for a blank of duration 0. A frame
// takes at most maxSymbolsPerFrame steps (blanks count); after the last one the decoder moves on
// by one frame unless that step already moved it. `cancel` is checked every few frames.
std::vector<int> greedyTdtDecode(TdtJointScores& joint, int frames, const TdtSettings& settings,
                                 const CancelToken& cancel = CancelToken::none());

// Splits audio longer than `windowSamples` into consecutive pieces no longer than that, each cut
// made in the quietest 50 ms of the last stretch before the limit (up to 10 s or half a window),
// so words are rarely cut. Returns [begin, end) sample ranges covering all of the audio.
std::vector<std::pair<size_t, size_t>> splitIntoWindows(const float* samples, size_t count, size_t windowSamples);

// The texts of consecutive windows as one text: trimmed pieces joined by single spaces.
QString joinWindowTexts(const std::vector<QString>& texts);

} // namespace velka::parakeet
