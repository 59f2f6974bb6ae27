#include "support/LibraryFolders.h"

#include "audio/RecordingFileNames.h"
#include "core/AppPaths.h"
#include "core/TranscriptStore.h"
#include "dictation/DictationFileStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

namespace velka::bench {

namespace {

constexpr int kRecordings = 10000;
constexpr int kInboxItems = 2000;

// 0.1 s of 16 kHz mono 16-bit silence.
QByteArray silentWav()
{
    auto u32 = [](QByteArray& out, quint32 v) {
        for (int i = 0; i < 4; ++i) {
            out.append(static_cast<char>((v >> (8 * i)) & 0xff));
        }
    };
    auto u16 = [](QByteArray& out, quint16 v) {
        out.append(static_cast<char>(v & 0xff));
        out.append(static_cast<char>(v >> 8));
    };
    const quint32 dataBytes = 3200;
    QByteArray b("RIFF");
    u32(b, 36 + dataBytes);
    b.append("WAVEfmt ");
    u32(b, 16);
    u16(b, 1);         // PCM
    u16(b, 1);         // mono
    u32(b, 16000);     // frames per second
    u32(b, 16000 * 2); // bytes per second
    u16(b, 2);         // bytes per frame
    u16(b, 16);        // bits per sample
    b.append("data");
    u32(b, dataBytes);
    b.append(QByteArray(dataBytes, '\0'));
    return b;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
    }
}

} // namespace

void useLibrary(LibrarySize size)
{
    static QTemporaryDir folders[2];
    static bool made[2] = {false, false};
    const int index = static_cast<int>(size);
    qputenv("VELKA_APP_SUPPORT_DIR", folders[index].path().toUtf8());
    if (made[index]) {
        return;
    }
    made[index] = true;
    if (size == LibrarySize::empty) {
        AppPaths::recordingsDirectory();
        AppPaths::transcriptsDirectory();
        AppPaths::inboxDirectory();
        AppPaths::pendingDeletesDirectory();
        return;
    }
    writeLargeLibrary();
}

void writeLargeLibrary()
{
    const QDir recordings(AppPaths::recordingsDirectory());
    const QByteArray wav = silentWav();
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    QStringList ids;
    for (int i = 0; i < kRecordings; ++i) {
        const QDateTime at = start.addSecs(i * 60);
        const QString id = recordingTimestamp(at) + QStringLiteral("Z");
        ids.append(id);
        const QString path = recordings.filePath(id + (i % 2 ? QStringLiteral(".m4a") : QStringLiteral(".wav")));
        writeFile(path, i % 2 ? QByteArray(2048, 'a') : wav);
        TranscriptRecord record;
        record.recordingID = id;
        record.createdAt = at;
        record.updatedAt = at;
        record.engine = QStringLiteral("OpenAI GPT-4o");
        record.text = QStringLiteral("A dictation of a few words, long enough to look like one.");
        TranscriptStore::save(record, QUrl::fromLocalFile(path));
    }
    for (int i = 0; i < kInboxItems; ++i) {
        InboxItem item;
        item.id = QStringLiteral("ITEM-%1").arg(i, 5, 10, QLatin1Char('0'));
        item.createdAt = start.addSecs(i * 300);
        item.recordingID = ids.at(i * 5);
        // Every tenth item is a stack of three recordings.
        item.recordingIDs = i % 10 ? QStringList{item.recordingID} : ids.mid(i * 5, 3);
        item.transcriptText = QStringLiteral("Call the plumber about the kitchen sink.");
        item.transcriptStatus = InboxItem::TranscriptStatus::completed;
        LiveDictationFileStore::shared().writeInboxItem(item);
    }
}

} // namespace velka::bench
