// Every reader of a cloud reply body, success and error forms alike: each either gives its
// value or throws the decoding error of its kind, never anything else; a message is trimmed and
// never empty, and the raw body is never shown whole when it is long.

#include "FuzzSupport.h"

#include "cloud/AssemblyAITranscriptionEngine.h"
#include "cloud/AzureSpeechTranscriptionEngine.h"
#include "cloud/CloudErrorMessages.h"
#include "cloud/CloudJSON.h"
#include "cloud/DeepgramTranscriptionEngine.h"
#include "cloud/ElevenLabsTranscriptionEngine.h"
#include "cloud/MistralTranscriptionEngine.h"
#include "cloud/OpenAITranscriptionEngine.h"
#include "cloud/VelkaBackendTypes.h"
#include "text/OpenAIResponses.h"

#include <QJsonArray>
#include <QJsonObject>

#include <functional>

using namespace velka;

namespace {

void checkMessage(const std::optional<QString>& message)
{
    if (!message)
        return;
    FUZZ_CHECK(!message->isEmpty());
    FUZZ_CHECK(*message == message->trimmed());
}

// Runs a reader that reports bad input by throwing; only the project's own errors may escape.
void tolerant(const std::function<void()>& read)
{
    try {
        read();
    } catch (const Error&) {
    }
}

// The typed member readers the success paths of the engines are built from, on every member.
void readMembers(const QJsonObject& object, int depth)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        tolerant([&] { JSONRead::requiredString(object, key); });
        tolerant([&] { JSONRead::optionalDouble(object, key); });
        tolerant([&] { JSONRead::requiredInteger(object, key, QStringLiteral("p")); });
        tolerant([&] { JSONRead::optionalInteger(object, key); });
        tolerant([&] { JSONRead::optionalBool(object, key); });
        tolerant([&] { JSONRead::optionalDate(object, key); });
        tolerant([&] { BackendJSON::decodeDate(it.value(), key); });
        tolerant([&] { JSONRead::requiredArray(object, key); });
        if (depth < 4 && it.value().isObject())
            readMembers(it.value().toObject(), depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    const QByteArray body = fuzz::bytesOf(data, size);

    const auto text = CloudErrorMessages::bodyText(body);
    checkMessage(text);
    if (text)
        FUZZ_CHECK(text->size() <= CloudErrorMessages::kMaxBodyTextChars + 1);
    for (const auto& read : {CloudErrorMessages::openAIStyle, CloudErrorMessages::openAIStyleOnly,
                             CloudErrorMessages::elevenLabs, CloudErrorMessages::azureSpeech,
                             CloudErrorMessages::mistral})
        checkMessage(read(body));
    checkMessage(OpenAIStyleTranscription::decodeErrorMessage(body));
    checkMessage(DeepgramTranscriptionEngine::decodeErrorMessage(body));
    checkMessage(ElevenLabsTranscriptionEngine::decodeErrorMessage(body));
    checkMessage(MistralTranscriptionEngine::decodeErrorMessage(body));
    checkMessage(AssemblyAITranscriptionEngine::decodeErrorMessage(body));
    checkMessage(AzureSpeechTranscriptionEngine::decodeErrorMessage(body));

    tolerant([&] { AzureSpeechTranscriptionEngine::resolvedTranscriptText(body); });
    tolerant([&] {
        std::optional<QString> language;
        ElevenLabsTranscriptionEngine::joinedText(body, &language);
    });
    tolerant([&] { BackendTranscriptionResponse::decode(body); });

    if (const auto response = OpenAIResponsesResponse::decode(body)) {
        if (const auto output = response->firstOutputText())
            FUZZ_CHECK(!output->isEmpty());
    }
    OpenAIStructuredTransformOutput::decode(body);
    OpenAIErrorResponse::decode(body);

    tolerant([&] { readMembers(JSONRead::object(body), 0); });
    return 0;
}
