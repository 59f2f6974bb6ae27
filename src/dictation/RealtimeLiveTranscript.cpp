#include "dictation/RealtimeLiveTranscript.h"

#include "realtime/RealtimeSessionSupport.h"

namespace velka {

QString mergeTranscript(const QString& first, const QString& second)
{
    const QString a = first.trimmed();
    const QString b = second.trimmed();
    if (a.isEmpty()) {
        return b;
    }
    if (b.isEmpty()) {
        return a;
    }
    return a + QLatin1Char(' ') + b;
}

namespace {
QString cleaned(const QString& text)
{
    return trimmingLeadingEllipsis(text.trimmed());
}
} // namespace

RealtimeLiveTranscript::Update RealtimeLiveTranscript::firstTokenUpdate(const QString& text, bool counts)
{
    Update update{text, counts && m_firstTokenPending};
    if (counts) {
        m_firstTokenPending = false;
    }
    return update;
}

std::optional<RealtimeLiveTranscript::Update> RealtimeLiveTranscript::accept(const RealtimeTranscriptionEvent& event)
{
    switch (event.kind) {
    case RealtimeTranscriptionEvent::Kind::sessionReady:
        return std::nullopt;
    case RealtimeTranscriptionEvent::Kind::delta:
        return acceptDelta(event.text);
    case RealtimeTranscriptionEvent::Kind::completed:
        return acceptCompleted(event.text);
    }
    return std::nullopt;
}

std::optional<RealtimeLiveTranscript::Update> RealtimeLiveTranscript::acceptDelta(const QString& text)
{
    switch (m_provider) {
    case StreamingRecorderKind::elevenLabs: {
        // Shown exactly as received, blanks included; only visible text counts as the first token.
        m_latestText = text;
        return firstTokenUpdate(text, !text.trimmed().isEmpty());
    }
    case StreamingRecorderKind::azureSpeech: {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty()) {
            return std::nullopt;
        }
        m_partialText = trimmed;
        return firstTokenUpdate(mergeTranscript(m_committedText, trimmed), true);
    }
    case StreamingRecorderKind::openAI:
    case StreamingRecorderKind::mistral:
        break;
    }
    const QString clean = cleaned(text);
    if (clean.isEmpty()) {
        return std::nullopt;
    }
    m_latestText = clean;
    return firstTokenUpdate(clean, true);
}

std::optional<RealtimeLiveTranscript::Update> RealtimeLiveTranscript::acceptCompleted(const QString& text)
{
    const QString clean = cleaned(text);
    if (m_provider == StreamingRecorderKind::azureSpeech) {
        if (clean.isEmpty()) {
            return std::nullopt;
        }
        m_committedText = mergeTranscript(m_committedText, clean);
        m_partialText.clear();
        return firstTokenUpdate(m_committedText, true);
    }
    if (clean.isEmpty()) {
        // Nothing new: the current live text is published again.
        return Update{m_latestText, false};
    }
    m_latestText = clean;
    return firstTokenUpdate(clean, true);
}

QString RealtimeLiveTranscript::finalTranscript() const
{
    switch (m_provider) {
    case StreamingRecorderKind::elevenLabs:
        return m_latestText;
    case StreamingRecorderKind::azureSpeech:
        return trimmingLeadingEllipsis(mergeTranscript(m_committedText, m_partialText));
    case StreamingRecorderKind::openAI:
    case StreamingRecorderKind::mistral:
        break;
    }
    return trimmingLeadingEllipsis(m_latestText);
}

} // namespace velka
