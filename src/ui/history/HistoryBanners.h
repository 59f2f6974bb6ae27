#pragma once

// The banners of the History screens: import progress and results, re-transcription progress and
// results, and the texts their "Copy Details" buttons put on the clipboard.

#include "ui/components/BannerContent.h"
#include "ui/history/HistoryPort.h"

#include <QStringList>

#include <optional>

namespace velka::ui {

// None while idle.
std::optional<BannerContent> importBanner(const ImportState& state);
std::optional<BannerContent> transcriptionBanner(const HistoryTranscriptionState& state);
// "<filename>: <message>" of a failed re-transcription.
QString transcriptionFailureDetails(const HistoryTranscriptionState& state);
// Every failure on its own line, no line break after the last.
QString importFailureDetails(const QStringList& failures);

} // namespace velka::ui
