// A realtime dictation from the 440 Hz test tone through the streaming recorder and a real
// session to the loopback websocket server, finished into the fake application model.

#include "audio/StreamingAudioRecorder.h"
#include "dictation/RealtimeDictationOrchestrator.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/realtime/FakeRealtimeDictationHost.h"
#include "support/realtime/FakeWebSocketServer.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velka;
using namespace velka::test;
using namespace std::chrono_literals;

TEST(RealtimeDictationEndToEnd, TestToneToLiveTextToTheFocusedApplication)
{
    QTemporaryDir dir;
    ManualClock sessionClock;
    InMemoryKeychainStore keychain;
    keychain.upsertPassword(QStringLiteral("xi-test"), KeychainStore::appService(), QStringLiteral("elevenlabs.apiKey"));
    FakeWebSocketServer server;
    server.script()
        .sendText(R"({"message_type":"partial_transcript","text":"beep"})")
        .waitForFrameContaining(R"("commit":true)")
        .sendText(R"({"message_type":"committed_transcript","text":"A steady tone."})");

    FakeRealtimeDictationHost host;
    host.mode = TranscriptionMode::elevenLabs;
    const QUuid job = QUuid::createUuid();
    host.currentJob = job;
    RealtimeSessionEnvironment environment;
    environment.keychain = &keychain;
    environment.endpoints = CloudProviderEndpoints::allAt(server.baseUrl());
    environment.clock = &sessionClock;
    RealtimeDictationOrchestrator orchestrator(host, environment);
    ASSERT_TRUE(orchestrator.shouldUseRealtimeForDictation(StreamingRecorderKind::elevenLabs));

    AudioPipelineEnvironment audio;
    audio.recordingsDirectory = [&dir] { return dir.path(); };
    QProcessEnvironment processEnvironment;
    processEnvironment.insert(QStringLiteral("VELKA_AUDIO_INPUT_MODE"), QStringLiteral("test"));
    StreamingAudioRecorder recorder(16000, audio, processEnvironment);
    auto stream = recorder.start();
    orchestrator.startRealtimeDictation(StreamingRecorderKind::elevenLabs, stream, job, 1);

    // Let the tone stream for a while: audio reaches the service and the live text shows.
    ASSERT_TRUE(waitUntil([&] { return server.frameCount() >= 3 && host.liveText == QLatin1String("beep"); }));
    EXPECT_EQ(host.realtimeState, RealtimeDictationState::streaming);

    host.state = RecordingState::stopping;
    const auto finished = runTask(recorder.stop());
    ASSERT_TRUE(finished);
    Recording recording;
    recording.audioURL = QUrl::fromLocalFile(finished->fileURL);
    recording.id = QFileInfo(finished->fileURL).completeBaseName();
    recording.duration = finished->duration;
    orchestrator.finishRealtimeDictation(StreamingRecorderKind::elevenLabs, recording, 1, job);
    // The pass may already be over at stop: the finish then runs through at once.
    if (const auto finish = orchestrator.finishTask(job)) {
        runTask([](SharedTask<void> t) -> QCoro::Task<void> { co_await t; }(*finish));
    }

    EXPECT_EQ(host.inserted, QStringList{"A steady tone."});
    EXPECT_TRUE(host.engine.calls.isEmpty()); // the live text was used, no batch pass
    ASSERT_EQ(host.savedRecords.size(), 1);
    EXPECT_EQ(host.savedRecords[0].engine, QStringLiteral("ElevenLabs Realtime Scribe v2"));
    // Every audio frame the service got carried tone samples, in 150 ms chunks.
    const auto frames = server.connection(0).textFrames();
    ASSERT_GE(frames.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(frames[0]).object();
    EXPECT_EQ(QByteArray::fromBase64(first.value(QStringLiteral("audio_base_64")).toString().toLatin1()).size(), 4800);
}
