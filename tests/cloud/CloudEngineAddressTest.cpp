#include "CloudEngineTestSupport.h"

#include "cloud/AssemblyAITranscriptionEngine.h"
#include "cloud/DeepgramTranscriptionEngine.h"
#include "cloud/ElevenLabsTranscriptionEngine.h"
#include "cloud/GroqTranscriptionEngine.h"
#include "cloud/MistralTranscriptionEngine.h"
#include "cloud/OpenAITranscriptionEngine.h"

using namespace velka;
using namespace velka::test;

// A base address that is no absolute address (a misconfigured override) fails with the bad-URL
// error before the audio is copied into a body or anything is sent.
TEST(CloudEngineAddressTest, AnUnusableBaseAddressSendsNothing)
{
    struct Row {
        const char* name;
        const char* account;
        std::function<std::unique_ptr<TranscriptionEngine>(EngineTestBed&, const QUrl&)> make;
    };
    const Row rows[] = {
        {"OpenAI", "openai.apiKey",
         [](EngineTestBed& bed, const QUrl& base) {
             return std::make_unique<OpenAITranscriptionEngine>(bed.harness.session, bed.keychain, base);
         }},
        {"Groq", "groq.apiKey",
         [](EngineTestBed& bed, const QUrl& base) {
             return std::make_unique<GroqTranscriptionEngine>(bed.harness.session, bed.keychain, base);
         }},
        {"Mistral", "mistral.apiKey",
         [](EngineTestBed& bed, const QUrl& base) {
             return std::make_unique<MistralTranscriptionEngine>(bed.harness.session, bed.keychain, base);
         }},
        {"ElevenLabs", "elevenlabs.apiKey",
         [](EngineTestBed& bed, const QUrl& base) {
             return std::make_unique<ElevenLabsTranscriptionEngine>(bed.harness.session, bed.keychain, base);
         }},
        {"Deepgram", "deepgram.apiKey",
         [](EngineTestBed& bed, const QUrl& base) {
             return std::make_unique<DeepgramTranscriptionEngine>(bed.harness.session, bed.keychain, base);
         }},
        {"AssemblyAI", "assemblyai.apiKey",
         [](EngineTestBed& bed, const QUrl& base) {
             return std::make_unique<AssemblyAITranscriptionEngine>(bed.harness.session, bed.keychain, base);
         }},
    };
    const QUrl bases[] = {QUrl(), QUrl(QStringLiteral("api.example.com")), QUrl(QStringLiteral("/relative/only"))};
    for (const Row& row : rows) {
        for (const QUrl& base : bases) {
            SCOPED_TRACE(std::string(row.name) + " at '" + base.toString().toStdString() + "'");
            EngineTestBed bed;
            bed.setKey(QString::fromLatin1(row.account), QStringLiteral("k"));
            const auto engine = row.make(bed, base);
            TranscriptionOptions options;
            options.modelId = QStringLiteral("m");
            const auto error = bed.runForError(engine->transcribe(bed.audioPath, options, CancelToken(), std::nullopt));
            expectEngineFailure(error, ExpectedFailure::badURL, {});
            EXPECT_EQ(bed.server.requestCount(), 0);
            EXPECT_TRUE(bed.leftoverBodies().isEmpty());
            EXPECT_TRUE(bed.harness.requestSpans().isEmpty());
        }
    }
}
