// The text-processing document: reading never fails, and what was read survives being written
// and read back (a complete document stays complete).

#include "FuzzSupport.h"

#include "text/settings/TextProcessingSettings.h"

using namespace velka;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    const auto decoded = TextProcessingSettings::decode(fuzz::bytesOf(data, size));
    FUZZ_CHECK(decoded.skippedEntries >= 0);
    const auto again = TextProcessingSettings::decode(decoded.settings.encode());
    FUZZ_CHECK(again.complete);
    FUZZ_CHECK(again.skippedEntries == 0);
    FUZZ_CHECK(again.settings == decoded.settings);
    return 0;
}
