#include "audio/RecordingFileNames.h"
#include "audio/WavFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>

using namespace velka;

namespace {

std::vector<float> ramp(std::size_t n, int channels)
{
    std::vector<float> v(n * channels);
    for (std::size_t i = 0; i < v.size(); ++i) {
        v[i] = static_cast<float>(std::sin(0.01 * double(i)) * 0.8);
    }
    return v;
}

void patch32(const QString& path, qint64 offset, quint32 value)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(offset);
    char b[4];
    qToLittleEndian<quint32>(value, b);
    f.write(b, 4);
}

} // namespace

TEST(WavFile, RoundTripsEveryEncoding)
{
    QTemporaryDir dir;
    struct Case {
        WavFormat format;
        double tolerance;
    } cases[] = {
        {{WavFormat::pcm, 1, 16000, 16}, 2.0 / 32767},
        {{WavFormat::pcm, 2, 44100, 16}, 2.0 / 32767},
        {{WavFormat::pcm, 1, 8000, 8}, 2.0 / 127},
        {{WavFormat::pcm, 1, 48000, 24}, 1e-6},
        {{WavFormat::pcm, 2, 48000, 32}, 1e-6},
        {{WavFormat::ieeeFloat, 1, 24000, 32}, 1e-7},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("f%1.wav").arg(n++));
        const auto samples = ramp(1000, c.format.channels);
        {
            auto writer = WavWriter::create(path, c.format);
            writer->writeFloat(samples);
            EXPECT_EQ(writer->framesWritten(), 1000);
        }
        auto reader = WavReader::open(path);
        EXPECT_EQ(reader->format(), c.format);
        EXPECT_EQ(reader->frameCount(), 1000);
        EXPECT_FALSE(reader->wasRepaired());
        EXPECT_NEAR(reader->duration(), 1000.0 / c.format.sampleRate, 1e-12);
        const auto back = reader->readFloat(2000);
        ASSERT_EQ(back.size(), samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            ASSERT_NEAR(back[i], samples[i], c.tolerance * 1.01) << "encoding " << c.format.bitsPerSample << " sample " << i;
        }
        EXPECT_EQ(QFileInfo(path).size(), 44 + 1000 * c.format.bytesPerFrame());
    }
}

// Float files may hold any value; readFloat keeps its promise of samples in -1...1 (NaN is
// silence), for single and double precision alike.
TEST(WavFile, FloatSamplesOutsideTheRangeAreClamped)
{
    QTemporaryDir dir;
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, float>> cases = {
        {6e28, 1.0f}, {-6e28, -1.0f}, {1.5, 1.0f}, {0.25, 0.25f}, {-1.0, -1.0f},
        {std::nan(""), 0.0f}, {inf, 1.0f}, {-inf, -1.0f}, {1e300, 1.0f},
    };
    for (int bits : {32, 64}) {
        SCOPED_TRACE(bits);
        const QString path = dir.filePath(QStringLiteral("f%1.wav").arg(bits));
        QByteArray raw;
        for (const auto& c : cases) {
            char b[8];
            if (bits == 32) {
                qToLittleEndian<float>(c.first == 1e300 ? float(inf) : float(c.first), b);
            } else {
                qToLittleEndian<double>(c.first, b);
            }
            raw.append(b, bits / 8);
        }
        {
            auto writer = WavWriter::create(path, {WavFormat::ieeeFloat, 1, 16000, std::uint16_t(bits)});
            writer->writeRaw(raw);
        }
        const auto samples = WavReader::open(path)->readFloat(100);
        ASSERT_EQ(samples.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(samples[i], cases[i].second) << "input " << cases[i].first;
        }
    }
}

TEST(WavFile, CrashedWriterFileIsReadFromItsLength)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("crashed.wav");
    {
        auto writer = WavWriter::create(path, {WavFormat::pcm, 1, 16000, 16});
        writer->writeFloat(ramp(16000, 1));
        // Simulate a crash: copy the file before finish() completed the header.
        QFile::copy(path, dir.filePath("copy.wav"));
    }
    struct Case {
        const char* name;
        std::function<void(const QString&)> damage;
        qint64 frames;
    } cases[] = {
        {"header never finished", [](const QString&) {}, 16000},
        {"sizes too large", [](const QString& p) { patch32(p, 40, 0x7FFFFFFF); patch32(p, 4, 0x7FFFFFFF); }, 16000},
        {"sizes unset (-1)", [](const QString& p) { patch32(p, 40, 0xFFFFFFFF); }, 16000},
        {"half a frame at the end", [](const QString& p) {
             QFile f(p);
             f.open(QIODevice::Append);
             f.write("\x01", 1);
         }, 16000},
        {"cut mid-way", [](const QString& p) { QFile(p).resize(44 + 2 * 1000 + 1); }, 1000},
    };
    for (const auto& c : cases) {
        const QString copy = dir.filePath(QStringLiteral("case.wav"));
        QFile::remove(copy);
        QFile::copy(dir.filePath("copy.wav"), copy);
        c.damage(copy);
        auto reader = WavReader::open(copy);
        EXPECT_EQ(reader->frameCount(), c.frames) << c.name;
        EXPECT_EQ(reader->readFloat(c.frames + 10).size(), static_cast<std::size_t>(c.frames)) << c.name;
    }
    EXPECT_TRUE(WavReader::open(dir.filePath("copy.wav"))->wasRepaired());
    EXPECT_FALSE(WavReader::open(path)->wasRepaired());
}

TEST(WavFile, BadInputFailsWithAClearError)
{
    QTemporaryDir dir;
    auto write = [&](const char* name, const QByteArray& bytes) {
        const QString p = dir.filePath(QString::fromUtf8(name));
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return p;
    };
    QByteArray unsupported("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x55\0\x01\0\x80\x3e\0\0\0\0\0\0\x02\0\x10\0data\0\0\0\0", 44);
    QByteArray endlessChunks("RIFF\0\0\0\0WAVE", 12);
    for (int i = 0; i < 10000; ++i) {
        endlessChunks.append(QByteArray("junk\0\0\0\0", 8));
    }
    const QString paths[] = {
        dir.filePath("missing.wav"),
        write("empty.wav", {}),
        write("text.wav", "hello, this is not audio at all"),
        write("truncated-header.wav", QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16)),
        write("mp3-coded.wav", unsupported),
        write("no-data.wav", endlessChunks),
    };
    for (const auto& p : paths) {
        EXPECT_THROW(WavReader::open(p), WavError) << p.toStdString();
        EXPECT_LT(WavReader::durationOf(p), 0) << p.toStdString();
    }
}

TEST(WavFile, ExclusiveCreationNeverOverwritesAndPrivateFilesAreOwnerOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.wav");
    {
        auto writer = WavWriter::create(path, {});
        writer->writeFloat(ramp(100, 1));
    }
    EXPECT_THROW(WavWriter::create(path, {}), WavError);
    EXPECT_EQ(WavReader::open(path)->frameCount(), 100);

    const QString secret = dir.filePath("p.wav");
    WavWriter::create(secret, {}, WavWriter::Mode::exclusive, true);
    EXPECT_EQ(QFileInfo(secret).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

TEST(WavFile, AWriteTheDiskRefusesFailsAtOnceAndIsNotCounted)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("full.wav");
    auto writer = WavWriter::create(path, {});
    writer->writeFloat(ramp(1000, 1));
    // The disk is full: the file may not grow past what it holds now.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = old;
    full.rlim_cur = 44 + 2 * 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    bool failed = false;
    try {
        writer->writeFloat(ramp(1000, 1));
    } catch (const WavError&) {
        failed = true;
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(failed);
    EXPECT_EQ(writer->framesWritten(), 1000);
    writer->finish();
    auto reader = WavReader::open(path);
    EXPECT_EQ(reader->frameCount(), 1000);
    EXPECT_FALSE(reader->wasRepaired());
}

TEST(RecordingFileNames, SameSecondGetsNumberedSuffixes)
{
    QTemporaryDir dir;
    const QDateTime t(QDate(2026, 3, 14), QTime(9, 26, 53), Qt::UTC);
    EXPECT_EQ(recordingTimestamp(t), QStringLiteral("2026-03-14T09-26-53"));
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        names << QFileInfo(createRecordingFile(dir.path(), t, {})->path()).fileName();
    }
    EXPECT_EQ(names, (QStringList{"2026-03-14T09-26-53Z.wav", "2026-03-14T09-26-53Z-2.wav", "2026-03-14T09-26-53Z-3.wav"}));
    // A local time is named by its UTC time.
    const QDateTime local = t.toOffsetFromUtc(3600);
    EXPECT_EQ(recordingTimestamp(local), QStringLiteral("2026-03-14T09-26-53"));
}

TEST(RecordingFileNames, AnIdIsNotGivenAgainWhileAnythingOfItsRecordingIsKept)
{
    // The first recording of that second is gone from Recordings; what is left of it elsewhere in
    // the data folder keeps its id taken (a new recording under it would share its History
    // entry, its Inbox item and its deletion).
    struct Case {
        const char* name;
        const char* leftover; // relative to the data folder; empty: nothing
        const char* content;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing left", "", "", "2026-03-14T09-26-53Z.wav"},
        {"its transcript record", "Transcripts/2026-03-14T09-26-53Z.json", "{}", "2026-03-14T09-26-53Z-2.wav"},
        {"its audio in another format", "Recordings/2026-03-14T09-26-53Z.m4a", "", "2026-03-14T09-26-53Z-2.wav"},
        {"a History deletion's stash", "PendingDeletes/6F1C/2026-03-14T09-26-53Z.wav", "", "2026-03-14T09-26-53Z-2.wav"},
        {"an Inbox item naming it", "Inbox/6F1C.json",
         R"({"id":"6F1C","recordingID":"2026-03-14T09-26-53Z","recordingIDs":["2026-03-14T09-26-53Z"]})",
         "2026-03-14T09-26-53Z-2.wav"},
        {"an Inbox item naming another", "Inbox/6F1C.json", R"({"recordingIDs":["2026-03-14T09-26-53Z-2"]})",
         "2026-03-14T09-26-53Z.wav"},
    };
    const QDateTime t(QDate(2026, 3, 14), QTime(9, 26, 53), Qt::UTC);
    for (const Case& c : cases) {
        QTemporaryDir data;
        for (const char* folder : {"Recordings", "Transcripts", "Inbox", "PendingDeletes/6F1C"}) {
            QDir(data.path()).mkpath(QLatin1String(folder));
        }
        if (*c.leftover) {
            QFile file(data.filePath(QLatin1String(c.leftover)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.name;
            file.write(c.content);
        }
        const QString recordings = data.filePath(QStringLiteral("Recordings"));
        EXPECT_EQ(QFileInfo(createRecordingFile(recordings, t, {})->path()).fileName().toStdString(), c.expected) << c.name;
    }

    // Within one process an id is never given twice, even once all its files are gone.
    QTemporaryDir dir;
    const QString first = createRecordingFile(dir.path(), t, {})->path();
    QFile::remove(first);
    EXPECT_EQ(QFileInfo(createRecordingFile(dir.path(), t, {})->path()).fileName().toStdString(), "2026-03-14T09-26-53Z-2.wav");
}

namespace {

// A data folder holding Recordings, Transcripts, Inbox and PendingDeletes, and the given files
// (path relative to the data folder, content); "{S}" in either stands for `stamp`.
class DataFolder {
public:
    using Files = std::vector<std::pair<const char*, const char*>>;

    explicit DataFolder(const Files& files = {}, const QString& stamp = {})
    {
        for (const char* folder : {"Recordings", "Transcripts", "Inbox", "PendingDeletes"}) {
            QDir(m_dir.path()).mkpath(QLatin1String(folder));
        }
        for (const auto& [path, content] : files) {
            write(QString::fromUtf8(path).replace(QStringLiteral("{S}"), stamp),
                  QString::fromUtf8(content).replace(QStringLiteral("{S}"), stamp).toUtf8());
        }
    }

    void write(const QString& path, const QByteArray& content) const
    {
        const QString full = m_dir.filePath(path);
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(content);
    }

    QString recordings() const { return m_dir.filePath(QStringLiteral("Recordings")); }

private:
    QTemporaryDir m_dir;
};

std::string createdName(const QString& recordings, const QDateTime& t)
{
    return QFileInfo(createRecordingFile(recordings, t, {})->path()).fileName().toStdString();
}

} // namespace

TEST(RecordingFileNames, EveryIdTheLibraryNamesIsTakenWhetherItWasReadAheadOrAtTheFirstRecording)
{
    // Several recordings of one second, named in several places; the first free suffix is used.
    struct Case {
        const char* name;
        DataFolder::Files files;
        const char* expected;
    };
    const Case cases[] = {
        {"two recordings' audio", {{"Recordings/{S}Z.wav", ""}, {"Recordings/{S}Z-2.m4a", ""}}, "Z-3"},
        {"a stack's Inbox item names all its recordings",
         {{"Recordings/{S}Z.wav", ""},
          {"Inbox/6F1C.json", R"({"id":"6F1C","recordingID":"{S}Z","recordingIDs":["{S}Z","{S}Z-2","{S}Z-3"]})"}},
         "Z-4"},
        {"a stash in a folder of a stash", {{"PendingDeletes/6F1C/Recordings/{S}Z.wav", ""}}, "Z-2"},
        {"only a later suffix's record", {{"Transcripts/{S}Z-2.json", "{}"}}, "Z"},
        {"an id within a text, not a name", {{"Inbox/6F1C.json", R"({"transcriptText":"{S}Z was long"})"}}, "Z"},
        {"the neighbouring seconds",
         {{"Recordings/2026-03-14T09-26-52Z.wav", ""}, {"Inbox/6F1C.json", R"({"recordingIDs":["2026-03-14T09-26-54Z"]})"}},
         "Z"},
    };
    const QDateTime t(QDate(2026, 3, 14), QTime(9, 26, 53), Qt::UTC);
    const QString stamp = recordingTimestamp(t);
    for (const Case& c : cases) {
        for (const bool readAhead : {false, true}) {
            const DataFolder data(c.files, stamp);
            if (readAhead) {
                prepareRecordingFileNames(data.recordings());
            }
            EXPECT_EQ(createdName(data.recordings(), t), stamp.toStdString() + c.expected + ".wav")
                << c.name << (readAhead ? " (read ahead)" : "");
        }
    }
}

TEST(RecordingFileNames, WhatAppearsAfterTheLibraryWasReadIsStillRespected)
{
    const QDateTime t(QDate(2026, 3, 14), QTime(9, 26, 53), Qt::UTC);
    const QString stamp = recordingTimestamp(t);
    const DataFolder data;
    EXPECT_EQ(createdName(data.recordings(), t.addSecs(-10)), recordingTimestamp(t.addSecs(-10)).toStdString() + "Z.wav");

    // Another process on the same data folder records in that second: its audio and its record.
    data.write(QStringLiteral("Recordings/%1Z.wav").arg(stamp), "");
    data.write(QStringLiteral("Transcripts/%1Z-2.json").arg(stamp), "{}");
    EXPECT_EQ(createdName(data.recordings(), t), stamp.toStdString() + "Z-3.wav");

    // Ids this process gave stay taken once their files are gone, and the same folder under
    // another spelling is the same library.
    QDir(data.recordings()).removeRecursively();
    QDir().mkpath(data.recordings());
    EXPECT_EQ(createdName(data.recordings() + QStringLiteral("/../Recordings/"), t), stamp.toStdString() + "Z-4.wav");
}

TEST(RecordingFileNames, RecordersStartingTogetherWhileTheLibraryIsReadGetDistinctFreeIds)
{
    const QDateTime t(QDate(2026, 3, 14), QTime(9, 26, 53), Qt::UTC);
    const QString stamp = recordingTimestamp(t);
    // A library large enough that its reading is still under way when the recorders start.
    DataFolder::Files files;
    std::vector<QByteArray> paths;
    for (int i = 0; i < 400; ++i) {
        paths.push_back(QStringLiteral("Inbox/item-%1.json").arg(i).toUtf8());
    }
    for (const QByteArray& path : paths) {
        files.emplace_back(path.constData(), R"({"recordingIDs":["2025-01-01T00-00-00Z"]})");
    }
    files.emplace_back("Inbox/zz-last.json", R"({"recordingIDs":["{S}Z","{S}Z-3"]})");
    const DataFolder data(files, stamp);

    prepareRecordingFileNames(data.recordings());
    QMutex mutex;
    QStringList names;
    std::vector<std::thread> recorders;
    for (int r = 0; r < 4; ++r) {
        recorders.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                const QString name = QFileInfo(createRecordingFile(data.recordings(), t, {})->path()).completeBaseName();
                QMutexLocker lock(&mutex);
                names << name;
            }
        });
    }
    for (std::thread& recorder : recorders) {
        recorder.join();
    }
    const QSet<QString> distinct(names.cbegin(), names.cend());
    EXPECT_EQ(distinct.size(), 20);
    EXPECT_FALSE(distinct.contains(stamp + QStringLiteral("Z")));
    EXPECT_FALSE(distinct.contains(stamp + QStringLiteral("Z-3")));
}
