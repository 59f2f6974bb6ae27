// Inbox item files: an item that decodes survives being written and read back.

#include "FuzzSupport.h"

#include "core/InboxItem.h"
#include "core/runtime/Json.h"

using namespace velka;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    const auto object = json::parseObject(fuzz::bytesOf(data, size));
    if (!object)
        return 0;
    QString error;
    const auto item = InboxItem::fromJson(*object, &error);
    if (!item) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    const auto again = json::parseObject(json::pretty(item->toJson()));
    FUZZ_CHECK(again.has_value());
    const auto reread = InboxItem::fromJson(*again);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(*reread == *item);
    return 0;
}
