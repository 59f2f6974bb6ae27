// A Parakeet model's config.json and the vocabulary it carries. Reading either fails with
// ModelFileError or gives a configuration whose sizes agree with each other; the vocabulary built
// from it turns every id into valid text and refuses ids outside it with ModelFileError.

#include "FuzzSupport.h"

#include "ondevice/inference/InferenceError.h"
#include "ondevice/parakeet/ParakeetConfig.h"
#include "ondevice/parakeet/ParakeetVocabulary.h"

#include <algorithm>

using namespace velka;
using namespace velka::parakeet;

namespace {

bool refuses(const ParakeetVocabulary& vocabulary, const std::vector<int>& ids)
{
    try {
        vocabulary.decode(ids);
        return false;
    } catch (const inference::ModelFileError&) {
        return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    ParakeetConfig config;
    try {
        config = ParakeetConfig::fromJson(fuzz::bytesOf(data, size));
    } catch (const inference::ModelFileError& e) {
        FUZZ_CHECK(!e.message().isEmpty());
        return 0;
    }
    FUZZ_CHECK(config.sampleRate == 16000 && config.fftSize == 512);
    FUZZ_CHECK(config.melBins >= 8 && config.subsampledBins() >= 1);
    FUZZ_CHECK(config.dModel > 0 && config.heads > 0 && config.dModel % config.heads == 0);
    FUZZ_CHECK(config.ffn >= config.dModel && config.convKernel % 2 == 1 && config.subsamplingChannels >= 1);
    FUZZ_CHECK(!config.vocabulary.empty() && !config.durations.empty());
    FUZZ_CHECK(config.jointOutputs() == config.blank() + 1 + int(config.durations.size()));

    const ParakeetVocabulary vocabulary(config.vocabulary);
    FUZZ_CHECK(vocabulary.size() == int(config.vocabulary.size()));
    // Each piece alone, then all of them in a row: whatever bytes the pieces hold, the text is valid.
    const int shown = std::min(vocabulary.size(), 512);
    std::vector<int> all;
    for (int id = 0; id < shown; ++id) {
        FUZZ_CHECK(fuzz::isValidUtf16(vocabulary.decode({id})));
        all.push_back(id);
    }
    FUZZ_CHECK(fuzz::isValidUtf16(vocabulary.decode(all)));
    FUZZ_CHECK(vocabulary.decode({}).isEmpty());
    // The blank and the duration classes are not pieces.
    FUZZ_CHECK(refuses(vocabulary, {config.blank()}));
    FUZZ_CHECK(refuses(vocabulary, {0, -1}));
    return 0;
}
