// What the realtime services send over their websockets, read the way the sessions read it:
// the JSON framing shared by every session, Mistral's events and their log summary, Azure's
// text and audio messages with their bodies, and OpenAI's transcript assembled from a run of
// events (one message a line).
//
// Readers either give their value or throw the session's protocol error; an Azure message's
// parts lie inside it; the OpenAI transcript snapshot is always trimmed and names each committed
// item once, whatever order or repetition the events come in.

#include "FuzzSupport.h"

#include "realtime/AzureSpeechProtocol.h"
#include "realtime/MistralRealtimeTranscriptionSession.h"
#include "realtime/OpenAIRealtimeTranscript.h"
#include "realtime/RealtimeSessionSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using namespace velka;

namespace {

std::optional<QString> stringMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

void checkSnapshot(const OpenAIRealtimeTranscript& transcript)
{
    const QString snapshot = transcript.currentTranscriptSnapshot();
    FUZZ_CHECK(snapshot == snapshot.trimmed());
    const QStringList& order = transcript.committedItemOrder();
    FUZZ_CHECK(QSet<QString>(order.begin(), order.end()).size() == order.size());
}

// The OpenAI session's use of its transcript, message by message.
void applyOpenAIEvent(OpenAIRealtimeTranscript& transcript, const QJsonObject& message)
{
    const QString type = stringMember(message, QStringLiteral("type")).value_or(QString());
    const QString item = stringMember(message, QStringLiteral("item_id")).value_or(OpenAIRealtimeTranscript::fallbackTranscriptItemID());
    if (type == QLatin1String("input_audio_buffer.committed")) {
        const QString id = stringMember(message, QStringLiteral("item_id")).value_or(QString());
        if (!id.isEmpty()) {
            transcript.insertCommittedItem(id, stringMember(message, QStringLiteral("previous_item_id")));
            transcript.addPending(id);
        }
    } else if (type.endsWith(QLatin1String(".delta"))) {
        if (const auto delta = stringMember(message, QStringLiteral("delta")); delta && !delta->isEmpty())
            transcript.appendPartialTranscript(item, *delta);
    } else if (type.endsWith(QLatin1String(".completed")) || type.endsWith(QLatin1String(".done"))) {
        transcript.finalizeTranscript(item, stringMember(message, QStringLiteral("transcript")).value_or(QString()));
        FUZZ_CHECK(!transcript.pendingTranscriptItemIDs().contains(item));
    } else if (type == QLatin1String("clear")) {
        transcript.clear();
        FUZZ_CHECK(transcript.currentTranscriptSnapshot().isEmpty() && !transcript.hasPending());
    }
    const QJsonValue output = message.value(QStringLiteral("response")).toObject().value(QStringLiteral("output"));
    for (const QJsonValue& element : output.toArray()) {
        transcript.parseResponseOutput(element.toObject(), [](const RealtimeTranscriptionEvent& event) {
            FUZZ_CHECK(!event.text.isEmpty());
        });
    }
    checkSnapshot(transcript);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    const QByteArray bytes = fuzz::bytesOf(data, size);

    QString error;
    const auto value = parseJSONValue(bytes, &error);
    FUZZ_CHECK(value.has_value() || !error.isEmpty());

    try {
        const auto event = MistralRealtimeTranscriptionSession::parseStreamEvent(bytes);
        using Kind = MistralRealtimeTranscriptionSession::ParsedStreamEvent::Kind;
        if (event.kind == Kind::error)
            FUZZ_CHECK(!event.text.isEmpty() && event.text == event.text.trimmed());
        if (event.kind == Kind::delta)
            FUZZ_CHECK(!event.text.isEmpty());
    } catch (const MistralRealtimeTranscriptionError& e) {
        FUZZ_CHECK(!value.has_value());
        FUZZ_CHECK(!e.message().isEmpty());
    }
    if (const auto summary = MistralRealtimeTranscriptionSession::eventSummary(bytes))
        FUZZ_CHECK(!summary->isEmpty());

    if (const auto message = AzureSpeechProtocol::parseTextMessage(bytes)) {
        FUZZ_CHECK(message->body.size() <= bytes.size());
        FUZZ_CHECK(bytes.endsWith(message->body));
        (void)QJsonDocument::fromJson(message->body).object().value(QStringLiteral("DisplayText")).toString();
    }
    if (const auto message = AzureSpeechProtocol::parseAudioMessage(bytes)) {
        FUZZ_CHECK(message->body.size() <= bytes.size() - 2);
        FUZZ_CHECK(bytes.endsWith(message->body));
    }

    OpenAIRealtimeTranscript transcript;
    transcript.usesIncrementalDeltas = size % 2 == 0;
    for (const QByteArray& line : bytes.split('\n')) {
        const auto event = parseJSONValue(line);
        if (event && event->isObject())
            applyOpenAIEvent(transcript, event->toObject());
    }
    return 0;
}
