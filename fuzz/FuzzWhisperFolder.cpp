// The whole Whisper model-folder load. Input: the folder's files in this order, separated by
// "\n--part--\n": config.json, generation_config.json, preprocessor_config.json, tokenizer.json,
// model.safetensors. Loading either fails with WhisperModelError or gives a model whose front
// end and vocabulary agree with its configuration.

#include "FuzzSupport.h"

#include "ondevice/whisper/WhisperError.h"
#include "ondevice/whisper/WhisperPipeline.h"

using namespace velka::whisper;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velka::fuzz::initialize();
    velka::fuzz::clearScratchFolder();
    const auto parts = velka::fuzz::splitParts(velka::fuzz::bytesOf(data, size), 5);
    const char* names[] = {"config.json", "generation_config.json", "preprocessor_config.json", "tokenizer.json",
                           "model.safetensors"};
    for (int i = 0; i < 5; ++i)
        velka::fuzz::writeScratchFile(QString::fromLatin1(names[i]), parts[size_t(i)]);
    try {
        const auto pipeline = WhisperPipeline::load(velka::fuzz::scratchFolder(), {1, false});
        FUZZ_CHECK(pipeline != nullptr);
    } catch (const WhisperModelError&) {
    }
    return 0;
}
