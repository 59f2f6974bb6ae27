#include "core/runtime/Error.h"
#include "ondevice/parakeet/ParakeetDecoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace velka::parakeet;

namespace {

constexpr int kBlank = 5; // tokens 0..4, blank 5
const std::vector<int> kDurations = {0, 1, 2, 3, 4};

struct Outcome {
    int token;
    int duration; // frames, one of kDurations
};

// A joint whose arg-maxes follow a script: outcome(frame, tokens emitted so far).
class ScriptedJoint : public TdtJointScores {
public:
    explicit ScriptedJoint(std::function<Outcome(int, int)> script)
        : m_script(std::move(script))
    {
    }

    const float* scores(int frame) override
    {
        visited.push_back(frame);
        const Outcome o = m_script(frame, int(advanced.size()));
        m_row.assign(size_t(kBlank + 1) + kDurations.size(), -1.0f);
        m_row[size_t(o.token)] = 2.0f;
        for (size_t i = 0; i < kDurations.size(); ++i) {
            if (kDurations[i] == o.duration)
                m_row[size_t(kBlank + 1) + i] = 3.0f;
        }
        return m_row.data();
    }

    void advance(int token) override { advanced.push_back(token); }

    std::vector<int> visited;
    std::vector<int> advanced;

private:
    std::function<Outcome(int, int)> m_script;
    std::vector<float> m_row;
};

} // namespace

TEST(ParakeetTdtDecoding, FollowsTokensAndDurations)
{
    struct Case {
        const char* name;
        int frames;
        std::function<Outcome(int, int)> script;
        std::vector<int> tokens;
        std::vector<int> visited;
    };
    const std::vector<Case> cases = {
        {"silence gives no tokens", 6, [](int, int) { return Outcome{kBlank, 2}; }, {}, {0, 2, 4}},
        {"a blank of duration 0 moves on by one frame", 3, [](int, int) { return Outcome{kBlank, 0}; }, {}, {0, 1, 2}},
        {"a duration past the last frame ends decoding", 3,
         [](int f, int) { return f == 0 ? Outcome{2, 4} : Outcome{kBlank, 1}; }, {2}, {0}},
        {"emissions of duration 0 stay on the frame, then a blank moves on", 4,
         [](int f, int n) {
             if (f == 0)
                 return n < 2 ? Outcome{1 + n, 0} : Outcome{kBlank, 2};
             return f == 2 && n == 2 ? Outcome{4, 1} : Outcome{kBlank, 1};
         },
         {1, 2, 4}, {0, 0, 0, 2, 3}},
        {"emissions of duration 0 are capped at ten per frame", 2, [](int, int) { return Outcome{3, 0}; },
         std::vector<int>(20, 3), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        // The tenth step of a frame already moved the decoder: no extra frame is skipped.
        {"a tenth step that moves is not followed by a skip", 4,
         [](int f, int n) {
             if (f == 0)
                 return n < 9 ? Outcome{0, 0} : Outcome{1, 2};
             return Outcome{kBlank, 1};
         },
         [] {
             std::vector<int> t(9, 0);
             t.push_back(1);
             return t;
         }(),
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3}},
        {"no frames", 0, [](int, int) { return Outcome{1, 1}; }, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedJoint joint(c.script);
        const auto tokens = greedyTdtDecode(joint, c.frames, TdtSettings{kBlank, kDurations, 10});
        EXPECT_EQ(tokens, c.tokens);
        EXPECT_EQ(joint.advanced, c.tokens); // every emitted token, and only those, feeds the network
        EXPECT_EQ(joint.visited, c.visited);
    }
}

TEST(ParakeetTdtDecoding, CancellationStopsALongDecode)
{
    ScriptedJoint joint([](int, int) { return Outcome{kBlank, 1}; });
    velka::CancelToken cancel;
    cancel.cancel();
    EXPECT_THROW(greedyTdtDecode(joint, 1000, TdtSettings{kBlank, kDurations, 10}, cancel), velka::CancelledError);
}

TEST(ParakeetWindows, LongAudioIsCutInItsQuietestStretch)
{
    const size_t window = 20 * 16000;
    // 50 s of tone with silent gaps at 17 s and 36 s: cuts land in the gaps, every piece fits.
    std::vector<float> audio(50 * 16000);
    for (size_t i = 0; i < audio.size(); ++i) {
        const double s = double(i) / 16000.0;
        const bool gap = (s > 17.0 && s < 17.3) || (s > 36.0 && s < 36.3);
        audio[i] = gap ? 0.0f : 0.3f * float(std::sin(double(i) * 0.2));
    }
    const auto pieces = splitIntoWindows(audio.data(), audio.size(), window);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces.front().first, 0u);
    EXPECT_EQ(pieces.back().second, audio.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_LT(pieces[i].first, pieces[i].second);
        EXPECT_LE(pieces[i].second - pieces[i].first, window);
        if (i > 0) {
            EXPECT_EQ(pieces[i].first, pieces[i - 1].second);
        }
    }
    EXPECT_GT(pieces[0].second, size_t(17.0 * 16000));
    EXPECT_LT(pieces[0].second, size_t(17.3 * 16000));
    EXPECT_GT(pieces[1].second, size_t(36.0 * 16000));
    EXPECT_LT(pieces[1].second, size_t(36.3 * 16000));

    // Short audio is one piece; empty audio is one empty piece.
    EXPECT_EQ(splitIntoWindows(audio.data(), window, window), (std::vector<std::pair<size_t, size_t>>{{0, window}}));
    EXPECT_EQ(splitIntoWindows(audio.data(), 0, window), (std::vector<std::pair<size_t, size_t>>{{0, 0}}));
    // Steady sound without a pause is still cut, within the limit.
    std::vector<float> steady(45 * 16000, 0.2f);
    for (const auto& [begin, end] : splitIntoWindows(steady.data(), steady.size(), window))
        EXPECT_LE(end - begin, window);
}

TEST(ParakeetWindows, TextsAreJoinedBySingleSpaces)
{
    EXPECT_EQ(joinWindowTexts({" Hello there. ", "", "  ", "How are you?"}), "Hello there. How are you?");
    EXPECT_EQ(joinWindowTexts({}), "");
}
