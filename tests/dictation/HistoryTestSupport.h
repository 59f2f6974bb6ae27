#pragma once

// The common ground of the History, Inbox and import tests: a temporary application folder, the
// fake host, the fault-injecting store over the real one, a manual clock, and small file makers.

#include "core/AppPaths.h"
#include "core/RecordingLibrary.h"
#include "core/TranscriptStore.h"
#include "dictation/HistoryServices.h"
#include "dictation/InboxService.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/history/FakeHistoryHost.h"
#include "support/history/FaultInjectingFileStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

namespace velka::test {

// A 16 kHz mono 16-bit WAV file of silence.
inline void writeWavFile(const QString& path, double seconds = 0.5)
{
    const quint32 frames = static_cast<quint32>(seconds * 16000);
    const quint32 dataBytes = frames * 2;
    QByteArray bytes;
    auto put32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    };
    auto put16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        bytes.append(b, 2);
    };
    bytes.append("RIFF");
    put32(36 + dataBytes);
    bytes.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(16000);
    put32(32000);
    put16(2);
    put16(16);
    bytes.append("data");
    put32(dataBytes);
    bytes.append(QByteArray(static_cast<qsizetype>(dataBytes), '\0'));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

inline TranscriptRecord makeRecord(const QString& id, const QString& text,
                                   const QDateTime& created = QDateTime(QDate(2026, 1, 10), QTime(8, 0), Qt::UTC))
{
    TranscriptRecord record;
    record.recordingID = id;
    record.createdAt = created;
    record.updatedAt = created;
    record.sourceFilename = id + QStringLiteral(".wav");
    record.engine = QStringLiteral("OpenAI GPT-4o");
    record.transcriptionMode = QStringLiteral("openai");
    record.text = text;
    return record;
}

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        qputenv("VELKA_APP_SUPPORT_DIR", m_root.path().toUtf8());
    }
    void TearDown() override
    {
        m_inbox.reset();
        m_history.reset();
        qunsetenv("VELKA_APP_SUPPORT_DIR");
    }

    HistoryServices& history()
    {
        if (!m_history) {
            m_history = std::make_unique<HistoryServices>(host, store, clock, historyDependencies());
        }
        return *m_history;
    }
    virtual HistoryServices::Dependencies historyDependencies() { return HistoryServices::Dependencies::live(store, clock); }

    InboxService& inbox()
    {
        if (!m_inbox) {
            m_inbox = std::make_unique<InboxService>(host, store, inboxDependencies());
        }
        return *m_inbox;
    }
    virtual InboxService::Dependencies inboxDependencies() { return InboxService::Dependencies::live(clock); }
    void destroyServices()
    {
        m_inbox.reset();
        m_history.reset();
    }

    QString recordingsDir() const { return AppPaths::recordingsDirectory(); }
    QString transcriptsDir() const { return AppPaths::transcriptsDirectory(); }
    QString inboxDir() const { return AppPaths::inboxDirectory(); }
    QString pendingDir() const { return AppPaths::pendingDeletesDirectory(); }
    QString recordingPath(const QString& name) const { return QDir(recordingsDir()).filePath(name); }
    QString transcriptPath(const QString& id) const { return QDir(transcriptsDir()).filePath(id + QStringLiteral(".json")); }

    // An audio file with (optionally) its record, returned as the History entry the library makes.
    Recording addRecording(const QString& name, const std::optional<QString>& text = std::nullopt)
    {
        const QString path = recordingPath(name);
        writeWavFile(path);
        if (text) {
            LiveDictationFileStore::shared().saveTranscript(makeRecord(QFileInfo(name).completeBaseName(), *text), path);
        }
        auto recording = runTask(RecordingLibrary::makeRecording(QUrl::fromLocalFile(path)));
        EXPECT_TRUE(recording.has_value());
        return recording.value_or(Recording{});
    }

    static QStringList entries(const QString& folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    static QStringList ids(const QList<Recording>& list)
    {
        QStringList result;
        for (const Recording& r : list) {
            result.append(r.id);
        }
        return result;
    }
    QList<Recording> loadFromDisk() { return runTask(RecordingLibrary::loadRecordings()); }
    void reloadAndWait()
    {
        history().reloadRecordings();
        ASSERT_TRUE(waitUntil([&] { return !history().isLoadRunning(); }));
    }

    QTemporaryDir m_root;
    ManualClock clock;
    FakeHistoryHost host;
    FaultInjectingFileStore store;
    std::unique_ptr<HistoryServices> m_history;
    std::unique_ptr<InboxService> m_inbox;
};

} // namespace velka::test
