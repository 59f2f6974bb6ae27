#pragma once

// How the transcription task of a realtime dictation turns the session's text events into the
// live text and the final transcript, per provider. Pure: the task feeds events in and applies
// what comes out to the application model.

#include "dictation/RecordingTypes.h"
#include "realtime/RealtimeTranscriptionSession.h"

#include <QString>

#include <optional>

namespace velka {

// Joins two transcript pieces with one space, each trimmed; an empty piece adds nothing.
QString mergeTranscript(const QString& first, const QString& second);

class RealtimeLiveTranscript {
public:
    explicit RealtimeLiveTranscript(StreamingRecorderKind provider) : m_provider(provider) {}

    // What one text event asks of the application model: show `text`; `isFirstToken` when this
    // is the first accepted text (its time to first token is measured then).
    struct Update {
        QString text;
        bool isFirstToken = false;
        friend bool operator==(const Update&, const Update&) = default;
    };

    // None when the event is dropped (no main-thread step).
    std::optional<Update> accept(const RealtimeTranscriptionEvent& event);
    // The final transcript of what was accepted.
    QString finalTranscript() const;

    bool firstTokenPending() const { return m_firstTokenPending; }

private:
    std::optional<Update> acceptDelta(const QString& text);
    std::optional<Update> acceptCompleted(const QString& text);
    Update firstTokenUpdate(const QString& text, bool counts);

    StreamingRecorderKind m_provider;
    QString m_latestText;
    QString m_committedText; // Azure Speech
    QString m_partialText;   // Azure Speech
    bool m_firstTokenPending = true;
};

} // namespace velka
