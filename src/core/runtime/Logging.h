#pragma once

#include <QLoggingCategory>

// Every area logs under "com.velka.Velka.<Category>" and starts its messages with a bracketed
// area tag, e.g. qCInfo(lcAudio) << "[AudioPipeline] started". Never log secrets or transcript text.
//
// Declare in a header:  VELKA_DECLARE_LOG(lcAudio)
// Define in one .cpp:   VELKA_DEFINE_LOG(lcAudio, "Audio")
#define VELKA_DECLARE_LOG(name) Q_DECLARE_LOGGING_CATEGORY(name)
#define VELKA_DEFINE_LOG(name, category) Q_LOGGING_CATEGORY(name, "com.velka.Velka." category)
