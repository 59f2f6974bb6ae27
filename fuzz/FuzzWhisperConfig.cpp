// The small JSON files of a Whisper model folder (config.json, generation_config.json,
// preprocessor_config.json), each fed the same bytes: every reader either gives a value that
// keeps its promises or throws WhisperModelError; nothing is sized by an unchecked number.

#include "FuzzSupport.h"

#include "ondevice/whisper/WhisperConfig.h"
#include "ondevice/whisper/WhisperError.h"

using namespace velka::whisper;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velka::fuzz::initialize();
    const QByteArray bytes = velka::fuzz::bytesOf(data, size);
    try {
        const auto config = WhisperModelConfig::fromJson(bytes);
        FUZZ_CHECK(config.dModel > 0 && config.encoderHeads > 0 && config.decoderHeads > 0);
        FUZZ_CHECK(config.dModel % config.encoderHeads == 0 && config.dModel % config.decoderHeads == 0);
        FUZZ_CHECK(config.numMelBins > 0 && config.vocabSize > 0);
    } catch (const WhisperModelError&) {
    }
    try {
        WhisperGenerationConfig::fromJson(bytes);
    } catch (const WhisperModelError&) {
    }
    try {
        const auto pre = WhisperPreprocessorConfig::fromJson(bytes);
        FUZZ_CHECK(pre.featureSize > 0 && pre.featureSize <= 512);
        FUZZ_CHECK(pre.melFilters.empty() || pre.melFilters.size() == size_t(pre.featureSize) * size_t(pre.nFft / 2 + 1));
    } catch (const WhisperModelError&) {
    }
    return 0;
}
