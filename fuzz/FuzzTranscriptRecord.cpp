// Transcript record files: a record that decodes survives being written and read back.

#include "FuzzSupport.h"

#include "core/TranscriptRecord.h"
#include "core/runtime/Json.h"

using namespace velka;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    const auto object = json::parseObject(fuzz::bytesOf(data, size));
    if (!object)
        return 0;
    QString error;
    const auto record = TranscriptRecord::fromJson(*object, &error);
    if (!record) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    const auto again = json::parseObject(json::pretty(record->toJson()));
    FUZZ_CHECK(again.has_value());
    const auto reread = TranscriptRecord::fromJson(*again);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(*reread == *record);
    return 0;
}
