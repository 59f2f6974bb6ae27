#include "audio/AudioImportService.h"
#include "audio/FfmpegMedia.h"
#include "audio/MediaDurationProvider.h"
#include "core/AppPaths.h"
#include "support/RunTask.h"
#include "support/audio/MediaFixtures.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velka;
using namespace velka::test;

namespace {

struct ImportFixture {
    QTemporaryDir root;
    QString recordings;
    QString sources;

    ImportFixture()
    {
        QDir(root.path()).mkpath("Recordings");
        QDir(root.path()).mkpath("Recordings-old");
        QDir(root.path()).mkpath("in");
        recordings = root.filePath("Recordings");
        sources = root.filePath("in");
    }
    QString source(const QString& name, const MediaFixture& fx)
    {
        const QString path = QDir(sources).filePath(name);
        const QString problem = writeMediaFixture(path, fx);
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        return path;
    }
    QString plain(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(sources).filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    void plainIn(const QString& folder, const QString& name)
    {
        QFile f(QDir(folder).filePath(name));
        f.open(QIODevice::WriteOnly);
    }
    QStringList recordingFiles() const
    {
        return QDir(recordings).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    QString import(const QString& path, CancelToken cancel = CancelToken::none())
    {
        return runTask(AudioImportService::importFile(QUrl::fromLocalFile(path), recordings, cancel));
    }
    int importError(const QUrl& url)
    {
        try {
            runTask(AudioImportService::importFile(url, recordings));
        } catch (const AudioImportError& e) {
            return e.code();
        }
        return 0;
    }
};

int audioCodecOf(const QString& path, QString* codecName = nullptr)
{
    AudioFileDecoder decoder(path);
    (void)codecName;
    return decoder.channels();
}

} // namespace

TEST(AudioImportNames, SanitizedComponentAndNames)
{
    using AudioImportService::sanitizedComponent;
    const std::pair<QString, QString> cases[] = {
        {"   ", "Audio"},
        {"a/b:c", "a-b-c"},
        {"a --  b", "a - b"},
        {"--x--", "x"},
        {"line\nbreak\ttab", "line break tab"},
        {" - ", "Audio"},
        {QString(80, u'a'), QString(60, u'a')},
        {QString(59, u'a') + QStringLiteral("e\u0301xyz"), QString(59, u'a') + QStringLiteral("e\u0301")},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(sanitizedComponent(in), out) << in.toStdString();
    }
    const QDateTime t(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC);
    EXPECT_EQ(AudioImportService::importedFilename("/x/Team sync.mov", QStringLiteral("m4a"), t),
              QStringLiteral("2025-03-01T14-05-09Z_import_Team sync.m4a"));
    EXPECT_EQ(AudioImportService::importedFilename("/x/Talk.WAV", std::nullopt, t), QStringLiteral("2025-03-01T14-05-09Z_import_Talk.WAV"));
    EXPECT_EQ(AudioImportService::importedFilename("/x/noext", std::nullopt, t), QStringLiteral("2025-03-01T14-05-09Z_import_noext.wav"));

    using K = AudioImportService::SourceKind;
    const std::pair<const char*, K> kinds[] = {{"a.WAV", K::audio}, {"a.aif", K::audio}, {"a.caf", K::audio}, {"a.MKV", K::video},
                                               {"a.3gp", K::video}, {"a.flac", K::none}, {"noext", K::none}};
    for (const auto& [name, kind] : kinds) {
        EXPECT_EQ(AudioImportService::classifySourceKind(name), kind) << name;
    }
}

// Names the transcript and History stores would refuse (a backslash, a run of dots, a dot before
// the extension) are made safe; whatever is left unusable becomes "Audio".
TEST(AudioImportNames, ImportedNamesAreAlwaysUsableRecordingNames)
{
    const QDateTime t(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC);
    const QString prefix = QStringLiteral("2025-03-01T14-05-09Z_import_");
    struct Case {
        QString source;
        bool video;
        QString expected;
    };
    const Case cases[] = {
        {"/x/Interview....MP3", false, "Interview.MP3"},
        {"/x/AC\\DC live.wav", false, "AC-DC live.wav"},
        {"/x/\\.mp4", true, "Audio.m4a"},
        {"/x/Take 1..mp4", true, "Take 1.m4a"},
        {"/x/...wav", false, "Audio.wav"},
        {"/x/a..b...c.wav", false, "a.b.c.wav"},
        {"/x/" + QString(59, u'a') + QStringLiteral(".b.wav"), false, QString(59, u'a') + QStringLiteral(".wav")},
        {"/x/.hidden.wav", false, ".hidden.wav"},
    };
    for (const auto& c : cases) {
        const QString name = AudioImportService::importedFilename(c.source, c.video ? std::optional<QString>(QStringLiteral("m4a")) : std::nullopt, t);
        EXPECT_EQ(name, prefix + c.expected) << c.source.toStdString();
        EXPECT_TRUE(isSafeFileNameComponent(name)) << name.toStdString();
        EXPECT_TRUE(isSafeFileNameComponent(name.left(name.lastIndexOf(u'.')))) << name.toStdString();
    }
}

TEST(AudioImport, ABackslashAndDotsInTheSourceNameGiveAUsableRecording)
{
    ImportFixture f;
    const QString imported = f.import(f.plain("Interview....wav", QByteArray("RIFF")));
    const QString name = QFileInfo(imported).fileName();
    EXPECT_TRUE(name.endsWith(QStringLiteral("Z_import_Interview.wav"))) << name.toStdString();
    EXPECT_EQ(f.recordingFiles(), QStringList{name});
}

TEST(AudioImportNames, UniqueNameSkipsEveryTakenOne)
{
    ImportFixture f;
    for (const char* taken : {"talk.m4a", "talk-2.m4a", "notes", "a.b.wav"}) {
        f.plainIn(f.recordings, taken);
    }
    const std::pair<const char*, const char*> cases[] = {
        {"talk.m4a", "talk-3.m4a"},
        {"notes", "notes-2"},
        {"a.b.wav", "a.b-2.wav"}, // only the last extension is kept apart
        {"free.wav", "free.wav"},
    };
    for (const auto& [preferred, expected] : cases) {
        EXPECT_EQ(AudioImportService::uniqueURL(f.recordings, preferred), QDir(f.recordings).filePath(expected)) << preferred;
    }
}

TEST(AudioImport, RefusesBeforeTouchingAnything)
{
    ImportFixture f;
    EXPECT_EQ(f.importError(QUrl("https://example.com/talk.wav")), 1);
    EXPECT_EQ(f.importError(QUrl::fromLocalFile(f.sources + "/gone.flac")), 2); // missing wins over unsupported
    EXPECT_EQ(f.importError(QUrl::fromLocalFile(f.plain("Talk.flac", "fLaC"))), 3);
    EXPECT_TRUE(f.recordingFiles().isEmpty());
}

TEST(AudioImport, AudioFilesAreCopiedUnderUniqueNames)
{
    ImportFixture f;
    const QString talk = f.plain("Talk.WAV", QByteArray("RIFF....WAVE") + QByteArray(100, 'x'));
    const QString first = f.import(talk);
    const QString second = f.import(talk);
    EXPECT_TRUE(QFileInfo(first).fileName().endsWith(u"Z_import_Talk.WAV")) << first.toStdString();
    // Within one second the stamp repeats and the second copy is numbered; across a second
    // boundary it has a stamp of its own.
    const QString firstName = QFileInfo(first).fileName();
    const QString secondName = QFileInfo(second).fileName();
    if (secondName.left(19) == firstName.left(19)) {
        EXPECT_EQ(secondName, firstName.left(19) + QStringLiteral("Z_import_Talk-2.WAV"));
    } else {
        EXPECT_TRUE(secondName.endsWith(u"Z_import_Talk.WAV")) << secondName.toStdString();
    }
    EXPECT_NE(first, second);
    QFile copy(first);
    copy.open(QIODevice::ReadOnly);
    EXPECT_EQ(copy.readAll().size(), 112);
    EXPECT_EQ(f.recordingFiles().size(), 2); // no temporary leftovers

    // Already in Recordings: returned as it is. A look-alike sibling folder is not Recordings.
    EXPECT_EQ(f.import(first), first);
    const QString sibling = f.root.filePath("Recordings-old/old.wav");
    QFile::copy(talk, sibling);
    EXPECT_NE(f.import(sibling), sibling);
    EXPECT_EQ(f.recordingFiles().size(), 3);
}

TEST(AudioImport, VideoAudioTracksBecomeM4a)
{
    ImportFixture f;
    struct Case {
        const char* name;
        MediaFixture fx;
        int channels;
    } cases[] = {
        {"aac.mp4", {"mp4", true, "aac", 1.0, 44100, 2}, 2},        // AAC: copied as it is
        {"pcm.mkv", {"matroska", true, "pcm_s16le", 1.0, 22050, 2}, 1}, // decoded, downmixed, encoded
        {"mp3.mkv", {"matroska", true, "libmp3lame", 1.0, 44100, 1}, 1},
        {"adts.mpeg", {"mpegts", true, "aac", 1.0, 44100, 2}, 1}, // AAC without a decoder config: encoded
    };
    for (const auto& c : cases) {
        const QString src = f.source(c.name, c.fx);
        const QString out = f.import(src);
        EXPECT_TRUE(out.endsWith(u".m4a")) << c.name;
        EXPECT_TRUE(out.startsWith(f.recordings + u'/')) << c.name;
        const auto duration = probeMediaDuration(out);
        ASSERT_TRUE(duration.has_value()) << c.name;
        EXPECT_NEAR(*duration, 1.0, 0.1) << c.name;
        EXPECT_EQ(audioCodecOf(out), c.channels) << c.name;
    }
    // Only finished files remain.
    for (const auto& name : f.recordingFiles()) {
        EXPECT_FALSE(name.startsWith(u'.')) << name.toStdString();
    }
}

// A campaign found an AAC track whose timing was damaged (a sample duration of 0xFFFFFF0A): copied
// as it was, it made an M4A file without a readable audio stream. An import gives readable
// audio or fails leaving nothing.
TEST(AudioImport, ADamagedTrackImportsAsReadableAudioOrNotAtAll)
{
    ImportFixture f;
    const QString good = f.source("good.mp4", {"mp4", true, "aac", 0.2, 22050, 2});
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // The audio track's time-to-sample table: one run of AAC frames of 1024 samples each.
    const QByteArray run = QByteArray("stts\0\0\0\0\0\0\0\x01", 12);
    const QByteArray frames = QByteArray("\0\0\x04\0", 4);
    qsizetype at = -1;
    for (qsizetype from = bytes.indexOf(run); from >= 0; from = bytes.indexOf(run, from + 1)) {
        if (bytes.mid(from + 16, 4) == frames) {
            at = from + 16;
        }
    }
    ASSERT_GE(at, 0);
    bytes.replace(at, 4, QByteArray("\xff\xff\xff\x0a", 4));
    const QString damaged = f.plain("damaged.mp4", bytes);

    try {
        const QString imported = f.import(damaged);
        EXPECT_NO_THROW(AudioFileDecoder{imported});
        EXPECT_EQ(f.recordingFiles(), QStringList{QFileInfo(imported).fileName()});
    } catch (const Error& e) {
        EXPECT_TRUE(f.recordingFiles().isEmpty()) << e.message().toStdString();
    }
}

TEST(AudioImport, BrokenVideosFailCleanly)
{
    ImportFixture f;
    const QString silent = f.source("silent.mp4", {"mp4", true, nullptr, 1.0});
    EXPECT_EQ(f.importError(QUrl::fromLocalFile(silent)), 4);

    const QString good = f.source("good.mp4", {"mp4", true, "aac", 1.0, 44100, 1});
    QFile full(good);
    full.open(QIODevice::ReadOnly);
    const QByteArray bytes = full.readAll();
    const QString paths[] = {
        f.plain("zero.mp4", {}),
        f.plain("text.mov", "this is not a video"),
        f.plain("truncated.mp4", bytes.left(bytes.size() / 3)),
        f.plain("headless.mkv", bytes.mid(bytes.size() / 2)),
    };
    for (const auto& p : paths) {
        try {
            f.import(p);
            // A truncated file may still carry some audio; then the import succeeds with it.
        } catch (const Error& e) {
            EXPECT_FALSE(e.message().isEmpty()) << p.toStdString();
        }
    }
    for (const auto& name : f.recordingFiles()) {
        EXPECT_FALSE(name.startsWith(u'.')) << "partial file left: " << name.toStdString();
        EXPECT_TRUE(probeMediaDuration(f.recordings + u'/' + name).has_value()) << name.toStdString();
    }
}

// Playlists and concatenation scripts name other files, and a live playlist waits for more of
// itself forever: whatever their extension says, they are not media, and the files they name
// are never read.
TEST(AudioImport, FilesThatNameOtherFilesAreNotMedia)
{
    ImportFixture f;
    f.source("other.wav", {"wav", false, "pcm_s16le", 1.0, 16000, 1});
    const std::pair<const char*, QByteArray> cases[] = {
        {"playlist.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nother.wav\n#EXT-X-ENDLIST\n"},
        {"concat.mov", "ffconcat version 1.0\nfile 'other.wav'\n"},
        {"live.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nnext.ts\n"}, // waits for next.ts
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        const QString path = f.plain(name, text);
        // On a worker, so a file that never ends fails the test rather than hanging it.
        QFuture<QStringList> checked = QtConcurrent::run([path] {
            QStringList read;
            if (probeMediaDuration(path)) {
                read << QStringLiteral("length");
            }
            try {
                AudioFileDecoder decoder(path);
                read << QStringLiteral("decoder");
            } catch (const MediaFileError&) {
            }
            return read;
        });
        QDeadlineTimer deadline(std::chrono::seconds(20));
        while (!checked.isFinished() && !deadline.hasExpired()) {
            QThread::msleep(10);
        }
        ASSERT_TRUE(checked.isFinished()) << "still reading";
        EXPECT_EQ(checked.result(), QStringList());
        EXPECT_THROW(f.import(path), Error);
        EXPECT_TRUE(f.recordingFiles().isEmpty());
    }
}

namespace {

// An AIFF file of 16-bit mono samples that says it runs at `rate` Hz.
QByteArray aiffAt(double rate, int frames)
{
    QByteArray samples(frames * 2, '\x10');
    int exponent = 0;
    const double fraction = std::frexp(rate, &exponent); // rate = fraction * 2^exponent, fraction in [0.5, 1)
    const quint64 mantissa = quint64(std::ldexp(fraction, 64));
    QByteArray comm;
    QDataStream out(&comm, QIODevice::WriteOnly);
    out << qint16(1) << quint32(frames) << qint16(16) << quint16(16383 + exponent - 1) << mantissa;
    QByteArray ssnd(8, '\0');
    ssnd += samples;
    auto chunk = [](const char* id, const QByteArray& body) {
        QByteArray bytes(id);
        QDataStream size(&bytes, QIODevice::Append);
        size << quint32(body.size());
        return bytes + body;
    };
    const QByteArray form = "AIFF" + chunk("COMM", comm) + chunk("SSND", ssnd);
    return chunk("FORM", form);
}

// A mono 32-bit float WAV file of `samples` at 22050 Hz.
QByteArray floatWav(const std::vector<float>& samples)
{
    QByteArray data(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(float)));
    QByteArray fmt;
    QDataStream f(&fmt, QIODevice::WriteOnly);
    f.setByteOrder(QDataStream::LittleEndian);
    f << quint16(3) << quint16(1) << quint32(22050) << quint32(22050 * 4) << quint16(4) << quint16(32);
    QByteArray body = "WAVE";
    QDataStream b(&body, QIODevice::Append);
    b.setByteOrder(QDataStream::LittleEndian);
    b.writeRawData("fmt ", 4);
    b << quint32(fmt.size());
    b.writeRawData(fmt.constData(), int(fmt.size()));
    b.writeRawData("data", 4);
    b << quint32(data.size());
    b.writeRawData(data.constData(), int(data.size()));
    QByteArray riff = "RIFF";
    QDataStream r(&riff, QIODevice::Append);
    r.setByteOrder(QDataStream::LittleEndian);
    r << quint32(body.size());
    return riff + body;
}

} // namespace

// Float samples can hold anything. A campaign found a file of five samples, one of them 3.4e7,
// that kept the AAC encoder's rate control busy for minutes; decoded samples are held to full
// scale (NaN as silence), so such a file exports at once.
TEST(AudioImport, FloatSamplesBeyondFullScaleAreHeldToIt)
{
    ImportFixture f;
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> samples = {33565408.0f, -1e30f, std::nanf(""), inf, -inf, 0.5f, -0.25f};
    AudioFileDecoder decoder(f.plain("loud.wav", floatWav(samples)));
    std::vector<float> decoded;
    while (decoder.read(decoded)) {
    }
    EXPECT_EQ(decoded, (std::vector<float>{1.0f, -1.0f, 0.0f, 1.0f, -1.0f, 0.5f, -0.25f}));

    // As a video's audio track: encoded within the time limit, and readable.
    const QByteArray found = floatWav({-8.8e-5f, -8.8e-5f, -8.8e-5f, -8.8e-5f, 33565408.0f});
    const QString video = f.plain("loud.mov", found);
    const QString imported = runTask(AudioImportService::importFile(QUrl::fromLocalFile(video), f.recordings),
                                     std::chrono::seconds(20));
    EXPECT_NO_THROW(AudioFileDecoder{imported});
}

// A header may claim any sample rate: past those of real audio the stream is refused, as
// converting it would take gigabytes of filter or hours of output.
TEST(AudioImport, AudioAtImpossibleSampleRatesIsRefused)
{
    ImportFixture f;
    const std::pair<double, bool> rates[] = {{44100, true}, {768000, true}, {20000000, false}, {100, false}};
    for (const auto& [rate, usable] : rates) {
        SCOPED_TRACE(rate);
        const QString audio = f.plain(QStringLiteral("tone-%1.aiff").arg(rate), aiffAt(rate, 2000));
        bool opened = false;
        try {
            AudioFileDecoder decoder(audio);
            opened = true;
        } catch (const MediaFileError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("The audio stream has no usable format."));
        }
        EXPECT_EQ(opened, usable);
        // The same stream as a video's audio track: extracted, or refused without a file.
        const QString video = f.plain(QStringLiteral("clip-%1.mov").arg(rate), aiffAt(rate, 2000));
        const QStringList before = f.recordingFiles();
        if (usable) {
            EXPECT_TRUE(f.import(video).endsWith(u".m4a"));
        } else {
            EXPECT_THROW(f.import(video), MediaFileError);
            EXPECT_EQ(f.recordingFiles(), before);
        }
    }
}

TEST(AudioImport, CancellationEndsTheImportAndLeavesNothing)
{
    ImportFixture f;
    const QString video = f.source("long.mkv", {"matroska", true, "pcm_s16le", 5.0, 44100, 1});
    CancelToken cancel;
    cancel.cancel();
    EXPECT_THROW(f.import(video, cancel), CancelledError);
    EXPECT_TRUE(f.recordingFiles().isEmpty());

    // Cancelled while the worker runs: checked per packet.
    CancelToken later;
    auto task = AudioImportService::importFile(QUrl::fromLocalFile(video), f.recordings, later);
    later.cancel();
    EXPECT_THROW(runTask(std::move(task)), CancelledError);
    EXPECT_TRUE(f.recordingFiles().isEmpty()) << f.recordingFiles().join(u',').toStdString();
}

TEST(MediaDurations, WavFromOurReaderOthersFromFfmpeg)
{
    ImportFixture f;
    const QString mp3 = f.source("a.mp3", {"mp3", false, "libmp3lame", 2.0, 44100, 1});
    const auto d = runTask(MediaDurationProvider().duration(mp3));
    ASSERT_TRUE(d);
    EXPECT_NEAR(*d, 2.0, 0.1);
    EXPECT_FALSE(MediaDurationProvider::durationNow(f.plain("x.m4a", "garbage")).has_value());
    EXPECT_FALSE(MediaDurationProvider::durationNow(f.sources + "/missing.wav").has_value());
}
