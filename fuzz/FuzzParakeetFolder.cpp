// The whole Parakeet model-folder load. Input: config.json and model.safetensors, separated by
// "\n--part--\n". The cheap completeness test and the full load agree: the load accepts no
// folder the test calls incomplete, and a loaded model transcribes a quarter second of a 440 Hz
// tone into valid text (whatever numbers its weights hold). Any failure is a ModelFileError.

#include "FuzzSupport.h"

#include "ondevice/inference/InferenceError.h"
#include "ondevice/parakeet/ParakeetRecognizer.h"

#include <cmath>

using namespace velka;
using namespace velka::parakeet;

namespace {

const std::vector<float>& tone()
{
    static const std::vector<float> samples = [] {
        std::vector<float> s(4000);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(i) / 16000.0));
        return s;
    }();
    return samples;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    fuzz::clearScratchFolder();
    const auto parts = fuzz::splitParts(fuzz::bytesOf(data, size), 2);
    fuzz::writeScratchFile(QStringLiteral("config.json"), parts[0]);
    fuzz::writeScratchFile(QStringLiteral("model.safetensors"), parts[1]);

    const bool complete = isParakeetModelFolderComplete(fuzz::scratchFolder());
    std::shared_ptr<ParakeetRecognizer> recognizer;
    try {
        recognizer = ParakeetRecognizer::load(fuzz::scratchFolder(), 1);
    } catch (const inference::ModelFileError& e) {
        // The cheap test reads no weights, so a folder it calls complete may still hold values
        // the load refuses (a negative variance, say); that load fails cleanly.
        FUZZ_CHECK(!e.message().isEmpty());
        return 0;
    }
    FUZZ_CHECK(recognizer != nullptr);
    FUZZ_CHECK(complete);
    FUZZ_CHECK(fuzz::isValidUtf16(recognizer->transcribeSamples(tone())));
    return 0;
}
