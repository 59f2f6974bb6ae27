#pragma once

// The application model as the realtime dictation orchestration sees it: settings, the current
// job and recording state, the live state, and a record of overlay and hint calls.

#include "dictation/RealtimeDictationHost.h"

#include <QHash>
#include <QList>
#include <QStringList>

namespace velka::test {

class FakeRealtimeDictationHost final : public RealtimeDictationHost {
public:
    bool localOnly = false;
    TranscriptionMode mode = TranscriptionMode::openAI;
    QHash<int, bool> realtimeSwitches{{0, true}, {1, true}, {2, true}, {3, true}};
    QString elevenLabsModel = QStringLiteral("scribe_v2");
    QString openAIModel = QStringLiteral("gpt-4o-transcribe");
    QString mistralModel = QStringLiteral("voxtral-mini-transcribe-realtime-2602");
    std::optional<QString> languageCode;
    std::optional<QString> prompt;
    QStringList hints;

    RecordingState state = RecordingState::recording;
    std::optional<QUuid> currentJob;
    QHash<QUuid, TelemetryContext> telemetryContexts;

    RealtimeDictationState realtimeState = RealtimeDictationState::connecting;
    QString liveText;
    QStringList liveTextHistory;
    std::optional<double> timeToFirstToken;
    std::optional<QUuid> degradedJob;
    std::optional<QString> degradedReason;

    int overlayShows = 0;
    QStringList hintsShown;

    bool localOnlyMode() const override { return localOnly; }
    TranscriptionMode transcriptionMode() const override { return mode; }
    bool realtimeDictationEnabled(StreamingRecorderKind kind) const override { return realtimeSwitches.value(int(kind)); }
    QString elevenLabsModelOption() const override { return elevenLabsModel; }
    QString openAIModelId() const override { return openAIModel; }
    QString mistralModelId() const override { return mistralModel; }
    std::optional<QString> activeLanguageCode() const override { return languageCode; }
    std::optional<QString> openAITranscriptionPrompt() const override { return prompt; }
    QStringList vocabularyHints(int limit) const override { return hints.mid(0, limit); }

    RecordingState recordingState() const override { return state; }
    std::optional<QUuid> currentDictationJobID() const override { return currentJob; }
    std::optional<TelemetryContext> dictationTelemetryContext(const QUuid& jobID) const override
    {
        if (telemetryContexts.contains(jobID)) {
            return telemetryContexts.value(jobID);
        }
        return std::nullopt;
    }

    RealtimeDictationState realtimeDictationState() const override { return realtimeState; }
    void setRealtimeDictationState(RealtimeDictationState value) override { realtimeState = value; }
    QString liveTranscriptText() const override { return liveText; }
    void setLiveTranscriptText(const QString& text) override
    {
        liveText = text;
        liveTextHistory << text;
    }
    std::optional<double> realtimeTimeToFirstToken() const override { return timeToFirstToken; }
    void setRealtimeTimeToFirstToken(std::optional<double> seconds) override { timeToFirstToken = seconds; }
    std::optional<QUuid> realtimeDegradedJobID() const override { return degradedJob; }
    std::optional<QString> realtimeDegradedReason() const override { return degradedReason; }
    void setRealtimeDegraded(std::optional<QUuid> jobID, std::optional<QString> reason) override
    {
        degradedJob = jobID;
        degradedReason = reason;
    }

    void showOverlay() override { ++overlayShows; }
    void showRecordingHint(const QString& text, std::chrono::milliseconds) override { hintsShown << text; }
};

} // namespace velka::test
