#pragma once

#include "text/settings/AITextTransform.h"

#include <QString>

namespace velka {

// The instruction text that precedes the text block for a transform; empty for `none` and
// `custom` (whose instruction is built from the user's text).
QString transformInstructionText(AITextTransform transform);

// The model input for `transform`: its instruction followed by the text block
// "Text:\n---\n<input>\n---". The custom instruction is trimmed and quoted; it is used only by
// `custom`. The input is taken as given (callers trim it).
QString transformInstruction(AITextTransform transform, const QString& input, const QString& customInstruction);

} // namespace velka
