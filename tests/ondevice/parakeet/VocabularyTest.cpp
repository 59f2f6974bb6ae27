#include "ondevice/inference/InferenceError.h"
#include "ondevice/parakeet/ParakeetVocabulary.h"

#include <gtest/gtest.h>

using namespace velka::parakeet;

TEST(ParakeetVocabulary, DecodesWordStartsBytesAndControlPieces)
{
    const ParakeetVocabulary vocabulary({"<unk>", "\u2581Hello", ",", "\u2581world", "<0xC3>", "<0xA9>", "\u2581caf",
                                         "\u2581", "s", "<0xFF>", "<0x41>", "<s>", "<0xZZ>", "\u2581\u00FCber"});
    struct Case {
        std::vector<int> ids;
        QString text;
    };
    const std::vector<Case> cases = {
        {{1, 2, 3}, "Hello, world"},
        {{6, 4, 5}, QString::fromUtf8("caf\u00E9")},        // byte pieces joined into one character
        {{7, 8}, "s"},                                     // the leading space is dropped
        {{1, 7, 3}, "Hello  world"},                       // inner spaces are kept
        {{8, 1}, "s Hello"},
        {{9}, QString(QChar(0xFFFD))},                     // a byte that is not UTF-8
        {{10, 8}, "As"},
        {{0, 1, 11}, "Hello"},                             // control pieces write nothing
        {{12}, "<0xZZ>"},                                  // not a byte piece: written as it is
        {{13}, QString::fromUtf8("\u00FCber")},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(vocabulary.decode(c.ids), c.text);
    }
    EXPECT_THROW(vocabulary.decode({1, 14}), velka::inference::ModelFileError);
    EXPECT_THROW(vocabulary.decode({-1}), velka::inference::ModelFileError);
}
