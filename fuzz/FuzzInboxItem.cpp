// Inbox item files: an item that decodes survives being written and read back.

#include "JsonRoundTrip.h"

#include "core/InboxItem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return velka::fuzz::checkJsonRoundTrip<velka::InboxItem>(data, size);
}
