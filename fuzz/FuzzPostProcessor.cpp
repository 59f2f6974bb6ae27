// The transcript post-processor on arbitrary text, vocabulary and language: it never leaves a
// lone surrogate in its output (an input of valid text stays valid text), and the prompt pieces
// it builds from the vocabulary are valid text too.
//
// Input: "<text document>\n--part--\n<transcript text>\n--part--\n<language code>".

#include "FuzzSupport.h"

#include "text/TranscriptPostProcessor.h"
#include "text/settings/TextProcessingSettings.h"

using namespace velka;

void velka::fuzz::prepareTarget()
{
    // Compiles the processor's fixed expressions once.
    TranscriptPostProcessor::shared()->process(QStringLiteral("um hello comma world"), {}, std::nullopt);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    const auto parts = fuzz::splitParts(fuzz::bytesOf(data, size), 3);
    const TextProcessingSettings settings = TextProcessingSettings::decode(parts[0]).settings;
    // Decoded from UTF-8, so the input itself holds no lone surrogate.
    const QString text = QString::fromUtf8(parts[1]);
    const std::optional<QString> language =
        parts[2].isEmpty() ? std::nullopt : std::optional<QString>(QString::fromUtf8(parts[2]));

    const auto processor = TranscriptPostProcessor::shared();
    const QString cleaned = processor->process(text, settings, language);
    FUZZ_CHECK(fuzz::isValidUtf16(cleaned));
    // Cleaning twice changes nothing that cleaning once did not already settle into valid text.
    FUZZ_CHECK(fuzz::isValidUtf16(processor->process(cleaned, settings, language)));

    const QStringList hints = processor->vocabularyHints(settings.vocabulary, 50);
    FUZZ_CHECK(hints.size() <= 50);
    for (const QString& hint : hints)
        FUZZ_CHECK(fuzz::isValidUtf16(hint));
    if (const auto prompt = processor->combinedPrompt(text, hints))
        FUZZ_CHECK(fuzz::isValidUtf16(*prompt));
    return 0;
}
