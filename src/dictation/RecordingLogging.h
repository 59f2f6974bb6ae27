#pragma once

#include "core/runtime/Logging.h"

// "AppModel": recording state changes, audio and output lines of the application model.
VELKA_DECLARE_LOG(lcRecordingModel)
// "Microphone": start attempts, input checks and device preparation.
VELKA_DECLARE_LOG(lcRecordingMicrophone)
// "RecordingStackCoordinator": the stacking path.
VELKA_DECLARE_LOG(lcRecordingStack)
