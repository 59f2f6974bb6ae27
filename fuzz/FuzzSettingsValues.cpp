// The structured values kept inside the preferences as data: a hotkey shortcut, the per-
// application insertion methods and the unsent feedback draft, each decoded from the same bytes.
// A value that decodes survives being encoded and decoded again unchanged.

#include "FuzzSupport.h"

#include "core/FeedbackDraft.h"
#include "input/model/HotkeyModel.h"
#include "input/model/TextInsertionMethod.h"

using namespace velka;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    const QByteArray bytes = fuzz::bytesOf(data, size);

    if (const auto shortcut = HotkeyShortcut::decode(bytes)) {
        const auto again = HotkeyShortcut::decode(shortcut->encoded());
        FUZZ_CHECK(again.has_value() && *again == *shortcut);
        (void)shortcut->displayName();
    }
    if (const auto profiles = decodeInsertionProfiles(bytes)) {
        const auto again = decodeInsertionProfiles(encodeInsertionProfiles(*profiles));
        FUZZ_CHECK(again.has_value() && *again == *profiles);
    }
    if (const auto draft = FeedbackDraft::decode(bytes)) {
        FUZZ_CHECK(draft->updatedAt.isValid());
        const auto again = FeedbackDraft::decode(draft->encode());
        FUZZ_CHECK(again.has_value() && *again == *draft);
    }
    return 0;
}
