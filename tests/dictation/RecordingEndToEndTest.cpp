// One dictation through the real pieces of this process: the batch recorder on the 440 Hz test
// tone, the OpenAI engine and the AI transform against a loopback fake of the provider, the
// stack commit, and the insertion into a fake focused control.

#include "audio/AudioRecorder.h"
#include "audio/WavFile.h"
#include "cloud/CloudRequest.h"
#include "cloud/OpenAITranscriptionEngine.h"
#include "core/KeychainStore.h"
#include "dictation/RecordingRecorderAdapters.h"
#include "support/RunTask.h"
#include "support/cloud/FakeHttpServer.h"
#include "support/recording/RecordingTestRig.h"
#include "text/OpenAITextTransformService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTest>

#include <gtest/gtest.h>

namespace velka {
namespace {

using namespace std::chrono_literals;

QByteArray transcriptReply(const QString& text)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson(QJsonDocument::Compact);
}

QByteArray responsesReply(const QString& text)
{
    const QString structured = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("transformed_text"), text},
                                  {QStringLiteral("metadata"), QJsonObject{}},
                                  {QStringLiteral("warnings"), QJsonArray{}}})
            .toJson(QJsonDocument::Compact));
    const QJsonObject root{
        {QStringLiteral("output"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("message")},
                                {QStringLiteral("content"),
                                 QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("output_text")},
                                                        {QStringLiteral("text"), structured}}}}}}}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

class RecordingEndToEnd : public ::testing::Test {
protected:
    RecordingEndToEnd()
    {
        network.setProxy(QNetworkProxy::NoProxy);
        keychain.upsertPassword(QStringLiteral("sk-test"), KeychainStore::appService(), QStringLiteral("openai.apiKey"));
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("VELKA_AUDIO_INPUT_MODE"), QStringLiteral("test"));
        AudioPipelineEnvironment pipeline;
        const QString folder = recordingsFolder.path();
        pipeline.recordingsDirectory = [folder] { return folder; };
        recorder = std::make_unique<AudioRecorder>(16000, pipeline, environment);
        adapter = std::make_unique<AudioRecorderAdapter>(*recorder);

        recorders = rig.recorders.recorders;
        recorders.file = adapter.get();
        services = rig.services;
        services.clock = &Clock::system();
        services.recorders = &recorders;
        services.transformer = &transformService;
        rig.host.engine = engine;
        rig.host.transform = AITextTransform::polish;
        rig.host.hotkeyMode = HotkeyMode::holdToTalk;
        output = std::make_unique<DictationOutput>(rig.host, services);
        stacks = std::make_unique<RecordingStackCoordinator>(rig.host, services, *output);
        coordinator = std::make_unique<RecordingCoordinator>(rig.host, services, *output, *stacks);
    }

    // Records about `duration` of the tone and stops. The tone runs by the wall clock, and a loaded
    // machine stretches the wait: notes how long the recording can have run, at least and at most.
    void dictate(std::chrono::milliseconds duration)
    {
        QElapsedTimer sinceStart;
        sinceStart.start();
        coordinator->startRecording();
        ASSERT_TRUE(test::waitUntil([&] { return coordinator->recordingState() == RecordingState::recording; }));
        QElapsedTimer sinceRecording;
        sinceRecording.start();
        QTest::qWait(static_cast<int>(duration.count()));
        coordinator->stopRecording();
        recordedAtLeast = double(sinceRecording.elapsed()) / 1000.0;
        recordedAtMost = double(sinceStart.elapsed()) / 1000.0;
    }

    QStringList wavFiles() const
    {
        return QDir(recordingsFolder.path()).entryList({QStringLiteral("*.wav")}, QDir::Files);
    }

    test::RecordingTestRig rig;
    QTemporaryDir recordingsFolder;
    test::FakeHttpServer server;
    QNetworkAccessManager network;
    CloudSession session{&network};
    InMemoryKeychainStore keychain;
    std::shared_ptr<OpenAITranscriptionEngine> engine =
        std::make_shared<OpenAITranscriptionEngine>(session, keychain, server.baseUrl());
    OpenAITextTransformService transformService{session, QStringLiteral("gpt-4o-mini"),
                                                [] { return std::optional<QString>(QStringLiteral("sk-test")); },
                                                server.baseUrl()};
    std::unique_ptr<AudioRecorder> recorder;
    std::unique_ptr<AudioRecorderAdapter> adapter;
    RecordingRecorders recorders;
    RecordingServices services;
    std::unique_ptr<DictationOutput> output;
    std::unique_ptr<RecordingStackCoordinator> stacks;
    std::unique_ptr<RecordingCoordinator> coordinator;
    double recordedAtLeast = 0; // seconds
    double recordedAtMost = 0;
};

TEST_F(RecordingEndToEnd, ToneBecomesTransformedTextInTheFocusedControlAndAHistoryRecord)
{
    server.enqueue("POST", QStringLiteral("/v1/audio/transcriptions"),
                   test::FakeHttpReply::json(200, transcriptReply(QStringLiteral("hello from the tone"))));
    server.enqueue("POST", QStringLiteral("/v1/responses"),
                   test::FakeHttpReply::json(200, responsesReply(QStringLiteral("Hello from the tone."))));

    dictate(1500ms);
    ASSERT_TRUE(test::waitUntil([&] { return !rig.accessibility.focused->value.isEmpty(); }));

    EXPECT_EQ(rig.accessibility.focused->value, QStringLiteral("Hello from the tone. "));
    EXPECT_EQ(rig.host.status, DictationStatus::inserted());

    // The provider received the recording file: 16 kHz audio as long as the recording ran (1.5 s
    // on a quiet machine).
    const auto uploads = server.requestsFor("POST", QStringLiteral("/v1/audio/transcriptions"));
    ASSERT_EQ(uploads.size(), 1);
    const auto file = uploads[0].part("file");
    ASSERT_TRUE(file.has_value());
    ASSERT_EQ(wavFiles().size(), 1);
    QFile stored(QDir(recordingsFolder.path()).filePath(wavFiles()[0]));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(file->body, stored.readAll());
    const auto reader = WavReader::open(stored.fileName());
    EXPECT_EQ(reader->format().sampleRate, 16000u);
    EXPECT_GE(reader->duration(), recordedAtLeast - 0.35);
    EXPECT_LE(reader->duration(), recordedAtMost + 0.35);

    // Its transcript record names the engine, the mode and the text (never the transformed one).
    const QString stem = QFileInfo(stored.fileName()).completeBaseName();
    ASSERT_EQ(rig.history.savedRecords.count(stem), 1u);
    const TranscriptRecord& record = rig.history.savedRecords[stem];
    EXPECT_TRUE(record.engine.startsWith(QStringLiteral("OpenAI"))) << record.engine.toStdString();
    EXPECT_EQ(record.transcriptionMode, QStringLiteral("openai"));
    EXPECT_EQ(record.text, QStringLiteral("hello from the tone"));
    ASSERT_EQ(rig.host.recordings.size(), 1);
    EXPECT_EQ(rig.host.recordings[0].id, stem);
}

TEST_F(RecordingEndToEnd, CancelledDictationLeavesNoFileAndNoHistory)
{
    coordinator->startRecording();
    ASSERT_TRUE(test::waitUntil([&] { return coordinator->recordingState() == RecordingState::recording; }));
    QTest::qWait(500);
    coordinator->cancelCurrentDictation();
    ASSERT_TRUE(test::waitUntil([&] { return coordinator->recordingState() == RecordingState::idle; }));
    EXPECT_TRUE(wavFiles().isEmpty());
    EXPECT_TRUE(rig.host.recordings.isEmpty());
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(rig.host.status, DictationStatus::canceled());
}

TEST_F(RecordingEndToEnd, InboxDictationBecomesAnItemWithoutTransform)
{
    server.enqueue("POST", QStringLiteral("/v1/audio/transcriptions"),
                   test::FakeHttpReply::json(200, transcriptReply(QStringLiteral("remember the milk"))));
    coordinator->startRecording();
    ASSERT_TRUE(test::waitUntil([&] { return coordinator->recordingState() == RecordingState::recording; }));
    rig.host.destination = RecordingDestination::inbox; // the Inbox key during the recording
    QTest::qWait(800);
    coordinator->stopRecording();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !rig.history.items.empty()
                && rig.history.items.begin()->second.transcriptStatus == InboxItem::TranscriptStatus::completed;
        }));
    EXPECT_EQ(rig.history.items.begin()->second.transcriptText, QStringLiteral("remember the milk"));
    EXPECT_TRUE(server.requestsFor("POST", QStringLiteral("/v1/responses")).isEmpty());
    EXPECT_TRUE(rig.accessibility.focused->value.isEmpty());
    EXPECT_EQ(rig.host.destination, RecordingDestination::insert);
}

} // namespace
} // namespace velka
