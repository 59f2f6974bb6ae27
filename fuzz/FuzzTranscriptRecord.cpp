// Transcript record files: a record that decodes survives being written and read back.

#include "JsonRoundTrip.h"

#include "core/TranscriptRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return velka::fuzz::checkJsonRoundTrip<velka::TranscriptRecord>(data, size);
}
