#include "support/schedule/RealtimeProviderScripts.h"

#include "support/schedule/DictationSchedule.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>
#include <optional>

namespace velka::test::schedule {

namespace {

using Outcome = ScriptedRealtimeSession::Outcome;

constexpr std::chrono::milliseconds kBreakAfter{500};
constexpr int kSlowFinalFactor = 40;

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The length of the audio an Azure audio message carries after its 2-byte header length and
// header, or none for another frame.
std::optional<qsizetype> azureAudioLength(const FakeWebSocketFrame& frame)
{
    if (!frame.binary || frame.data.size() < 2) {
        return std::nullopt;
    }
    const int header = (static_cast<unsigned char>(frame.data[0]) << 8) | static_cast<unsigned char>(frame.data[1]);
    return std::max<qsizetype>(0, frame.data.size() - 2 - header);
}

// What one connection's provider has heard so far.
struct Hearing {
    StreamingRecorderKind kind;
    ProviderPass pass;
    qsizetype countedFrames = 0;
    qint64 audioBytes = 0;
    bool sawWavHeader = false;
    int shownWords = 0;

    // The audio bytes a frame carries: Base64 in a JSON message, or the body of an Azure audio
    // message after its 2-byte header length and header (the first one is the WAV header).
    qint64 audioIn(const FakeWebSocketFrame& frame)
    {
        if (frame.binary) {
            const qsizetype body = azureAudioLength(frame).value_or(0);
            if (!sawWavHeader) {
                sawWavHeader = true;
                return 0;
            }
            return body;
        }
        const QJsonObject message = QJsonDocument::fromJson(frame.data).object();
        for (const char* key : {"audio", "audio_base_64"}) {
            const QJsonValue value = message.value(QLatin1String(key));
            if (value.isString()) {
                return QByteArray::fromBase64(value.toString().toLatin1()).size();
            }
        }
        return 0;
    }

    void count(const FakeWebSocketConnection& connection)
    {
        for (; countedFrames < connection.frames.size(); ++countedFrames) {
            audioBytes += audioIn(connection.frames.at(countedFrames));
        }
    }

    QStringList heard(bool final) const
    {
        return heardWords(pass.words, static_cast<double>(audioBytes) / pass.bytesPerSecond, pass.minimumSeconds, final);
    }

    // The hypothesis after the frames received so far, when it grew.
    QByteArray hypothesis(const FakeWebSocketConnection& connection)
    {
        count(connection);
        const QStringList words = heard(false);
        if (words.size() <= shownWords) {
            return {};
        }
        // OpenAI and Mistral send what is new; ElevenLabs and Azure the whole hypothesis.
        QString added = words.mid(shownWords).join(QLatin1Char(' '));
        if (shownWords > 0) {
            added.prepend(QLatin1Char(' '));
        }
        shownWords = static_cast<int>(words.size());
        const QString all = words.join(QLatin1Char(' '));
        switch (kind) {
        case StreamingRecorderKind::openAI:
            return json({{QStringLiteral("type"), QStringLiteral("conversation.item.input_audio_transcription.delta")},
                         {QStringLiteral("item_id"), QStringLiteral("a")},
                         {QStringLiteral("delta"), added}});
        case StreamingRecorderKind::mistral:
            return json({{QStringLiteral("type"), QStringLiteral("transcription.text.delta")},
                         {QStringLiteral("text"), added}});
        case StreamingRecorderKind::elevenLabs:
            return json({{QStringLiteral("message_type"), QStringLiteral("partial_transcript")},
                         {QStringLiteral("text"), all}});
        case StreamingRecorderKind::azureSpeech:
            return azureServiceMessage("speech.hypothesis",
                                       json({{QStringLiteral("Text"), all}, {QStringLiteral("Offset"), 0},
                                             {QStringLiteral("Duration"), 100}}));
        }
        return {};
    }

    QByteArray finalText(const FakeWebSocketConnection& connection)
    {
        count(connection);
        const QString text = heard(true).join(QLatin1Char(' '));
        switch (kind) {
        case StreamingRecorderKind::openAI:
            return json({{QStringLiteral("type"), QStringLiteral("conversation.item.input_audio_transcription.completed")},
                         {QStringLiteral("item_id"), QStringLiteral("a")},
                         {QStringLiteral("transcript"), text}});
        case StreamingRecorderKind::mistral:
            return json({{QStringLiteral("type"), QStringLiteral("transcription.done")}, {QStringLiteral("text"), text}});
        case StreamingRecorderKind::elevenLabs:
            return json({{QStringLiteral("message_type"), QStringLiteral("committed_transcript")},
                         {QStringLiteral("text"), text}});
        case StreamingRecorderKind::azureSpeech:
            if (text.isEmpty()) {
                return azureServiceMessage("speech.phrase",
                                           json({{QStringLiteral("RecognitionStatus"), QStringLiteral("NoMatch")}}));
            }
            return azureServiceMessage("speech.phrase",
                                       json({{QStringLiteral("RecognitionStatus"), QStringLiteral("Success")},
                                             {QStringLiteral("DisplayText"), text}}));
        }
        return {};
    }
};

// The client's end of the audio.
bool endsTheAudio(StreamingRecorderKind kind, const FakeWebSocketFrame& frame)
{
    switch (kind) {
    case StreamingRecorderKind::openAI:
        return !frame.binary && frame.data.contains("\"input_audio_buffer.commit\"");
    case StreamingRecorderKind::mistral:
        return !frame.binary && frame.data.contains("\"input_audio.end\"");
    case StreamingRecorderKind::elevenLabs:
        return !frame.binary && frame.data.contains("\"commit\":true");
    case StreamingRecorderKind::azureSpeech:
        return azureAudioLength(frame) == qsizetype(0); // an audio message with an empty body
    }
    return false;
}

} // namespace

void scriptProvider(FakeWebSocketServer& server, StreamingRecorderKind kind, ProviderPass pass)
{
    auto hearing = std::make_shared<Hearing>(Hearing{kind, std::move(pass)});
    const Outcome outcome = hearing->pass.outcome;
    FakeWebSocketScript& script = server.script();
    if (outcome == Outcome::refusedAtConnect) {
        script.close(1008, QStringLiteral("Policy violation"));
        return;
    }
    script.replyToEachFrame(
        [hearing](const FakeWebSocketConnection& connection) { return hearing->hypothesis(connection); });
    switch (kind) {
    case StreamingRecorderKind::openAI:
        script.sendText(R"({"type":"transcription_session.created"})");
        break;
    case StreamingRecorderKind::mistral:
        script.sendText(R"({"type":"session.created"})");
        break;
    case StreamingRecorderKind::elevenLabs:
        script.sendText(R"({"message_type":"session_started"})");
        break;
    case StreamingRecorderKind::azureSpeech:
        script.waitForFrames(2).sendAzure("turn.start"); // after speech.config and the WAV header
        break;
    }
    if (outcome == Outcome::breaksWhileLive) {
        script.pause(kBreakAfter).abort();
        return;
    }
    script.waitForFrameMatching([kind](const FakeWebSocketFrame& frame) { return endsTheAudio(kind, frame); });
    if (kind == StreamingRecorderKind::openAI) {
        script.sendText(R"({"type":"input_audio_buffer.committed","item_id":"a","previous_item_id":null})");
    }
    const auto latency = hearing->pass.finalLatency * (outcome == Outcome::slowFinal ? kSlowFinalFactor : 1);
    script.pause(latency);
    switch (outcome) {
    case Outcome::cutWithoutClose:
        script.abort();
        return;
    case Outcome::closedWith1011:
        script.close(1011, QStringLiteral("Internal server error"));
        return;
    case Outcome::dropsAudio:
        script.close(1000);
        return;
    default:
        break;
    }
    script.sendTextFrom([hearing](const FakeWebSocketConnection& connection) -> QByteArray {
        if (connection.disconnected) {
            return {};
        }
        const QByteArray text = hearing->finalText(connection);
        if (hearing->pass.onFinalSent) {
            hearing->pass.onFinalSent(!hearing->heard(true).isEmpty());
        }
        return text;
    });
    if (kind == StreamingRecorderKind::azureSpeech) {
        script.sendAzure("turn.end");
    }
    // Its work done, a provider may close at once: the final text is still the reader's.
    if (outcome == Outcome::normal) {
        script.close(1000);
    }
}

Schedule withRealSessions(Schedule schedule)
{
    static const Config::Path providers[] = {Config::Path::openAIRealtime, Config::Path::mistralRealtime,
                                             Config::Path::elevenLabsRealtime, Config::Path::azureSpeechRealtime};
    schedule.config.realSessions = true;
    schedule.config.path = providers[schedule.seed % 4];
    return schedule;
}

} // namespace velka::test::schedule
