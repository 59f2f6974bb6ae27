#pragma once

#include "core/AppStateValues.h"

namespace velka {

// The dictation status counts as work in progress: starting, transcribing, transforming or
// inserting.
bool isBusyStatus(const DictationStatus& status);

} // namespace velka
