#include "text/TextClipboard.h"

#include <gtest/gtest.h>

using namespace velka;

// Without a graphical session there is no clipboard to write to; writing is then a no-op, not a
// crash (command-line tools and these tests run on a plain core application).
TEST(SystemTextClipboard, WithoutAGuiApplicationDoesNothing)
{
    SystemTextClipboard clipboard;
    clipboard.replaceWithPlainText(QStringLiteral("text"));
    SUCCEED();
}
