#include "support/RunTask.h"
#include "support/core/FakeTranscriptionEngine.h"

#include <gtest/gtest.h>

using namespace velka;
using velka::test::FakeTranscriptionEngine;
using velka::test::runTask;

// Tests that transcribe several files in a row (stacks, retries, fallbacks) rely on every call
// getting the scripted answer, not only the first.
TEST(FakeTranscriptionEngine, EveryCallGetsTheScriptedOutput)
{
    FakeTranscriptionEngine engine(QStringLiteral("OpenAI"));
    engine.output = {QStringLiteral("hello"), QStringLiteral("OpenAI GPT-4o"), QStringLiteral("en"), 1.5};
    const TranscriptionOutput scripted = engine.output;
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(runTask(engine.transcribe(QStringLiteral("/r/a.wav"), {}, CancelToken::none(), std::nullopt)),
                  scripted)
            << "call " << call;
    }
    EXPECT_EQ(engine.output, scripted);
    EXPECT_EQ(engine.calls.size(), 3);
}
