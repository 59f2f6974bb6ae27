#include "HistoryTestSupport.h"

#include "support/telemetry/RecordingTelemetryRecorder.h"

namespace velka::test {
namespace {

TEST_F(HistoryTest, LanguageCodeAndPromptFollowTheSettings)
{
    struct Case {
        TranscriptionLanguageOption option;
        QString custom;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {TranscriptionLanguageOption::auto_, QStringLiteral("xx"), std::nullopt},
        {TranscriptionLanguageOption::german, QString(), QStringLiteral("de")},
        {TranscriptionLanguageOption::custom, QStringLiteral("  Fr-CA \n"), QStringLiteral("Fr-CA")},
        {TranscriptionLanguageOption::custom, QStringLiteral("   "), std::nullopt},
    };
    for (const Case& c : cases) {
        host.settings.transcriptionLanguage = c.option;
        host.settings.customLanguageCode = c.custom;
        EXPECT_EQ(history().activeLanguageCode(), c.expected) << rawValue(c.option).toStdString();
    }
    host.settings.openAITranscriptionPrompt = QString();
    EXPECT_EQ(history().transcriptionPrompt(TranscriptionMode::openAI), QString());
    host.settings.openAITranscriptionPrompt = QStringLiteral(" Names: Aarhus ");
    EXPECT_EQ(history().transcriptionPrompt(TranscriptionMode::openAI), QStringLiteral(" Names: Aarhus "));
    EXPECT_EQ(history().transcriptionPrompt(TranscriptionMode::groq), std::nullopt);
    EXPECT_EQ(history().transcriptionPrompt(TranscriptionMode::velka), std::nullopt);
}

TEST_F(HistoryTest, ARecordShowsOnTheFirstEntryWithItsIdAndOnTheLatestDictation)
{
    Recording a;
    a.id = QStringLiteral("a");
    Recording other;
    other.id = QStringLiteral("other");
    host.recordingsValue = {other, a, a};
    host.lastRecordingValue = a;

    TranscriptRecord record = makeRecord(QStringLiteral("ignored-id"), QStringLiteral("text"));
    record.transcriptionMode = QStringLiteral("mistral");
    record.localEngine = QStringLiteral("nonsense");
    record.cleanedText = QStringLiteral("clean");
    record.timeToFirstToken = 0.3;
    history().applyTranscriptRecord(record, QStringLiteral("a"));

    ASSERT_TRUE(host.recordingsValue.at(1).transcript);
    const Recording::Transcript& t = *host.recordingsValue.at(1).transcript;
    EXPECT_EQ(t.text, QStringLiteral("text"));
    EXPECT_EQ(t.cleanedText, QStringLiteral("clean"));
    EXPECT_EQ(t.transcriptionMode, TranscriptionMode::mistral);
    EXPECT_EQ(t.localEngine, std::nullopt);
    EXPECT_EQ(t.timeToFirstToken, 0.3);
    EXPECT_FALSE(host.recordingsValue.at(2).transcript);
    EXPECT_FALSE(host.recordingsValue.at(0).transcript);
    EXPECT_EQ(host.lastRecordingValue->transcript, t);

    record.transcriptionMode = QStringLiteral("not-a-mode");
    const int writes = host.recordingsWrites;
    history().applyTranscriptRecord(record, QStringLiteral("missing"));
    EXPECT_EQ(host.recordingsWrites, writes);
}

TEST_F(HistoryTest, RetentionFollowsTheDecisionTable)
{
    struct Case {
        bool keepRecordings;
        bool keepTranscripts;
        bool audioKept;
        int entriesLeft;         // of the two entries with the id
        bool firstKeepsAudioURL; // when an entry is left
        bool historyRemoved;
    };
    const Case cases[] = {
        {true, true, true, 2, true, false},
        {true, false, true, 2, true, false},
        {false, true, false, 2, false, false},
        {false, false, false, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keepRecordings << c.keepTranscripts);
        auto recorder = std::make_shared<RecordingTelemetryRecorder>();
        ScopedTelemetryRecorder installed(recorder);
        const Recording r = addRecording(QStringLiteral("r.wav"), QStringLiteral("words"));
        host.recordingsValue = {r, r};
        host.lastRecordingValue = r;
        TelemetryContext context;
        context.traceID = TelemetryTraceID(QStringLiteral("TRACE"));
        history().applyRecordingRetention(r.id, r.audioURL->toLocalFile(), c.keepRecordings, c.keepTranscripts, context);

        EXPECT_EQ(QFileInfo::exists(recordingPath(QStringLiteral("r.wav"))), c.audioKept);
        EXPECT_TRUE(QFileInfo::exists(transcriptPath(QStringLiteral("r")))); // never touched
        ASSERT_EQ(host.recordingsValue.size(), c.entriesLeft);
        if (c.entriesLeft > 0) {
            EXPECT_EQ(host.recordingsValue.at(0).audioURL.has_value(), c.firstKeepsAudioURL);
            EXPECT_TRUE(host.recordingsValue.at(1).audioURL.has_value());
        }
        ASSERT_TRUE(host.lastRecordingValue); // never cleared
        EXPECT_EQ(host.lastRecordingValue->audioURL.has_value(), c.audioKept);

        const auto span = recorder->span(TelemetrySpanName::recordingRetention);
        ASSERT_TRUE(span);
        EXPECT_EQ(span->span.traceID.rawValue(), QStringLiteral("TRACE"));
        const TelemetryAttributes attributes = span->allAttributes();
        EXPECT_EQ(attributes.value(TelemetryAttributeKey::retentionAudioDeleted), TelemetryAttributeValue(!c.audioKept));
        EXPECT_EQ(attributes.value(TelemetryAttributeKey::retentionHistoryRemoved),
                  TelemetryAttributeValue(c.historyRemoved));
        EXPECT_EQ(attributes.value(TelemetryAttributeKey::phase), TelemetryAttributeValue("retention"));
        QFile::remove(recordingPath(QStringLiteral("r.wav")));
    }
}

TEST_F(HistoryTest, RetentionOfAMissingAudioFileMarksTheSpanAndStillTrimsTheEntry)
{
    auto recorder = std::make_shared<RecordingTelemetryRecorder>();
    ScopedTelemetryRecorder installed(recorder);
    Recording r;
    r.id = QStringLiteral("gone");
    r.audioURL = QUrl::fromLocalFile(recordingPath(QStringLiteral("gone.wav")));
    host.recordingsValue = {r};
    history().applyRecordingRetention(r.id, r.audioURL->toLocalFile(), false, true, std::nullopt);
    EXPECT_FALSE(host.recordingsValue.at(0).audioURL);
    const auto span = recorder->span(TelemetrySpanName::recordingRetention);
    ASSERT_TRUE(span);
    EXPECT_FALSE(span->span.parentSpanID);
    const TelemetryAttributes attributes = span->allAttributes();
    EXPECT_EQ(attributes.value(TelemetryAttributeKey::retentionAudioDeleted), TelemetryAttributeValue(false));
    EXPECT_TRUE(attributes.contains(TelemetryAttributeKey::errorCategory));
    EXPECT_TRUE(attributes.contains(TelemetryAttributeKey::errorType));
}

} // namespace
} // namespace velka::test
