#include "dictation/RecordingLogging.h"

VELKA_DEFINE_LOG(lcRecordingModel, "AppModel")
VELKA_DEFINE_LOG(lcRecordingMicrophone, "Microphone")
VELKA_DEFINE_LOG(lcRecordingStack, "RecordingStackCoordinator")
