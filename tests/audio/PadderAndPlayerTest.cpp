#include "audio/AudioFilePadder.h"
#include "audio/FfmpegMedia.h"
#include "audio/RecordingPlayer.h"
#include "audio/WavFile.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/audio/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velka;
using namespace velka::test;
using namespace std::chrono_literals;

namespace {

QString makeWav(const QTemporaryDir& dir, const QString& name, WavFormat format, std::int64_t frames, float value = 0.5f)
{
    const QString path = dir.filePath(name);
    auto writer = WavWriter::create(path, format, WavWriter::Mode::overwrite);
    writer->writeFloat(std::vector<float>(static_cast<std::size_t>(frames * format.channels), value));
    return path;
}

struct PadCopy {
    QString path;
    ~PadCopy() { QFile::remove(path); }
};

} // namespace

TEST(AudioFilePadder, PadsShortWavFilesWithSilenceInAPrivateCopy)
{
    QTemporaryDir dir;
    const QString input = makeWav(dir, "short.wav", {WavFormat::pcm, 1, 16000, 16}, 6400);
    const QByteArray before = [&] { QFile f(input); f.open(QIODevice::ReadOnly); return f.readAll(); }();

    const auto padded = AudioFilePadder::padToMinimumDurationIfNeeded(input, 1.0);
    ASSERT_TRUE(padded);
    PadCopy cleanup{*padded};
    const QFileInfo info(*padded);
    EXPECT_TRUE(info.fileName().startsWith(u"velka-pad-"));
    EXPECT_TRUE(info.fileName().endsWith(u".wav"));
    EXPECT_EQ(info.fileName().mid(10, 36), info.fileName().mid(10, 36).toUpper());
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
    EXPECT_EQ(QFileInfo(info.path()).permissions() & (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup), QFile::Permissions());

    auto reader = WavReader::open(*padded);
    EXPECT_EQ(reader->format(), (WavFormat{WavFormat::pcm, 1, 16000, 16}));
    EXPECT_EQ(reader->frameCount(), 16000);
    const auto samples = reader->readFloat(16000);
    EXPECT_NEAR(samples[6399], 0.5, 1e-3);
    for (std::size_t i = 6400; i < samples.size(); ++i) {
        ASSERT_EQ(samples[i], 0.0f) << i;
    }
    QFile after(input);
    after.open(QIODevice::ReadOnly);
    EXPECT_EQ(after.readAll(), before); // the input is never changed

    // Equal length needs no copy.
    EXPECT_FALSE(AudioFilePadder::padToMinimumDurationIfNeeded(makeWav(dir, "exact.wav", {}, 16000), 1.0));
}

TEST(AudioFilePadder, RequiredLengthRoundsUpAndKeepsTheFormat)
{
    QTemporaryDir dir;
    struct Case {
        WavFormat format;
        double minimum;
        std::int64_t frames;
        float silence;
    } cases[] = {
        {{WavFormat::pcm, 2, 44100, 16}, 0.5, 22050, 0.0f},
        {{WavFormat::pcm, 2, 44100, 16}, 0.50001, 22051, 0.0f},
        {{WavFormat::ieeeFloat, 1, 48000, 32}, 0.25, 12000, 0.0f},
        {{WavFormat::pcm, 1, 8000, 8}, 1.0, 8000, 0.0f}, // unsigned 8-bit silence is the midpoint
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString input = makeWav(dir, QStringLiteral("in%1").arg(n++), c.format, 100);
        const auto padded = AudioFilePadder::padToMinimumDurationIfNeeded(input, c.minimum);
        ASSERT_TRUE(padded);
        PadCopy cleanup{*padded};
        EXPECT_TRUE(padded->endsWith(u".wav")) << "no extension gives .wav";
        auto reader = WavReader::open(*padded);
        EXPECT_EQ(reader->format(), c.format);
        EXPECT_EQ(reader->frameCount(), c.frames);
        const auto samples = reader->readFloat(c.frames);
        EXPECT_EQ(samples.back(), c.silence);
    }
}

TEST(AudioFilePadder, ErrorsComeInTheRightOrder)
{
    QTemporaryDir dir;
    // A private temporary folder of this test's own: tests running beside it pad files into the
    // shared one, and this test checks that a refused file leaves nothing there.
    QTemporaryDir runtime;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const auto restoreRuntime = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", savedRuntime); });
    const double bad[] = {0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (double m : bad) {
        try {
            AudioFilePadder::padToMinimumDurationIfNeeded(dir.filePath("does-not-exist.wav"), m);
            FAIL() << m;
        } catch (const AudioFilePadderError& e) {
            EXPECT_EQ(e, AudioFilePadderError::invalidMinimumDuration());
            EXPECT_EQ(e.message(), QStringLiteral("Minimum duration is invalid."));
        }
    }
    QFile junk(dir.filePath("junk.m4a"));
    junk.open(QIODevice::WriteOnly);
    junk.write("not audio");
    junk.close();
    EXPECT_THROW(AudioFilePadder::padToMinimumDurationIfNeeded(junk.fileName(), 1.0), MediaFileError);
    QFile fakeWav(dir.filePath("fake.wav"));
    fakeWav.open(QIODevice::WriteOnly);
    fakeWav.write("RIFF1234WAVEjunk");
    fakeWav.close();
    EXPECT_THROW(AudioFilePadder::padToMinimumDurationIfNeeded(fakeWav.fileName(), 1.0), WavError);
    EXPECT_THROW(AudioFilePadder::padToMinimumDurationIfNeeded(dir.filePath("missing.wav"), 1.0), WavError);

    // Headers that claim an absurd rate or channel count would make a second of silence huge.
    const struct {
        int offset;
        QByteArray value;
    } forged[] = {
        {24, QByteArray("\xff\xff\xff\xff", 4)}, // sample rate 4294967295 Hz
        {22, QByteArray("\xff\xff", 2)},         // 65535 channels
    };
    const QStringList before = QDir(AudioFilePadder::privateTemporaryDirectory()).entryList(QDir::Files);
    int n = 0;
    for (const auto& f : forged) {
        const QString path = makeWav(dir, QStringLiteral("forged%1.wav").arg(n++), {}, 10);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(f.offset);
        file.write(f.value);
        file.close();
        try {
            AudioFilePadder::padToMinimumDurationIfNeeded(path, 1.0);
            FAIL() << path.toStdString();
        } catch (const AudioFilePadderError& e) {
            EXPECT_EQ(e, AudioFilePadderError::invalidAudioFormat());
            EXPECT_EQ(e.message(), QStringLiteral("Audio file format is invalid."));
        }
    }
    EXPECT_EQ(QDir(AudioFilePadder::privateTemporaryDirectory()).entryList(QDir::Files), before);
}

TEST(AudioFilePadder, CompressedInputsArePaddedIntoAWavCopy)
{
    QTemporaryDir dir;
    const QString mp3 = dir.filePath("short.mp3");
    ASSERT_TRUE(writeMediaFixture(mp3, {"mp3", false, "libmp3lame", 0.4, 44100, 1}).isEmpty());
    const auto padded = AudioFilePadder::padToMinimumDurationIfNeeded(mp3, 1.0);
    ASSERT_TRUE(padded);
    PadCopy cleanup{*padded};
    EXPECT_TRUE(padded->endsWith(u".wav"));
    auto reader = WavReader::open(*padded);
    EXPECT_EQ(reader->format().sampleRate, 44100u);
    EXPECT_EQ(reader->frameCount(), 44100);
    const QString longMp3 = dir.filePath("long.mp3");
    ASSERT_TRUE(writeMediaFixture(longMp3, {"mp3", false, "libmp3lame", 2.0, 44100, 1}).isEmpty());
    EXPECT_FALSE(AudioFilePadder::padToMinimumDurationIfNeeded(longMp3, 1.0));
}

namespace {

// A scripted platform player.
struct FakePlayback final : AudioPlaybackBackend {
    struct State {
        std::set<QString> playable;
        bool refuseStart = false;
        double duration = 10;
        double position = 0;
        bool playing = false;
        int opened = 0;
        int stops = 0;
        FakePlayback* current = nullptr;
    };
    explicit FakePlayback(std::shared_ptr<State> s) : state(std::move(s)) {}
    ~FakePlayback() override
    {
        if (state->current == this) {
            state->current = nullptr;
        }
    }
    bool open(const QString& path) override
    {
        ++state->opened;
        state->current = this;
        state->position = 0;
        return state->playable.count(path) > 0;
    }
    void prepareToPlay() override {}
    bool play() override
    {
        if (state->refuseStart) {
            return false;
        }
        state->playing = true;
        return true;
    }
    void pause() override { state->playing = false; }
    void stop() override
    {
        state->playing = false;
        ++state->stops;
    }
    double duration() const override { return state->duration; }
    double currentTime() const override { return state->position; }
    void setCurrentTime(double s) override { state->position = s; }
    std::shared_ptr<State> state;
};

} // namespace

TEST(RecordingPlayer, LoadPlayPauseSeekAndFinish)
{
    ManualClock clock;
    auto state = std::make_shared<FakePlayback::State>();
    state->playable = {"/a.wav", "/b.wav"};
    RecordingPlayer player([state] { return std::make_unique<FakePlayback>(state); }, clock);

    player.togglePlayPause(); // nothing loaded: nothing happens
    EXPECT_FALSE(player.isPlaying());

    player.load("/a.wav");
    EXPECT_EQ(player.url(), QStringLiteral("/a.wav"));
    EXPECT_EQ(player.duration(), 10.0);
    player.togglePlayPause();
    EXPECT_TRUE(player.isPlaying());
    state->position = 2.3;
    clock.advance(50ms);
    EXPECT_EQ(player.currentTime(), 2.3);

    player.load("/a.wav"); // same file: playback goes on
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(state->opened, 1);

    player.togglePlayPause(); // pause keeps the position
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(clock.pendingTimerCount(), 0);
    state->position = 9.0;
    clock.advance(200ms);
    EXPECT_EQ(player.currentTime(), 2.3);
    player.togglePlayPause();
    clock.advance(50ms);
    EXPECT_EQ(player.currentTime(), 9.0);

    player.seek(99);
    EXPECT_EQ(state->position, 10.0);
    player.seek(-3);
    EXPECT_EQ(state->position, 0.0);
    EXPECT_EQ(player.currentTime(), 0.0);

    state->current->onFinished(true); // may come from another thread
    QCoreApplication::processEvents();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.currentTime(), 10.0);
    EXPECT_EQ(clock.pendingTimerCount(), 0);
    player.togglePlayPause(); // still loaded: plays again
    EXPECT_TRUE(player.isPlaying());

    state->current->onFinished(true); // a finish still queued when the file is replaced
    player.load("/b.wav");
    player.togglePlayPause();
    QCoreApplication::processEvents();
    EXPECT_TRUE(player.isPlaying()); // belongs to the old player: the new one plays on
    EXPECT_EQ(player.currentTime(), 0.0);
    EXPECT_EQ(clock.pendingTimerCount(), 1);

    player.unload();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.url());
    EXPECT_EQ(player.duration(), 0.0);
    EXPECT_EQ(player.currentTime(), 0.0);
    EXPECT_FALSE(state->playing);
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST(RecordingPlayer, UnplayableFilesAndRefusedStarts)
{
    ManualClock clock;
    auto state = std::make_shared<FakePlayback::State>();
    state->playable = {"/a.wav"};
    RecordingPlayer player([state] { return std::make_unique<FakePlayback>(state); }, clock);
    player.load("/a.wav");
    player.togglePlayPause();
    player.load("/corrupt.wav"); // the old player is stopped first
    EXPECT_GE(state->stops, 1);
    EXPECT_FALSE(player.url());
    EXPECT_EQ(player.duration(), 0.0);
    EXPECT_EQ(player.currentTime(), 0.0);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.player(), nullptr);

    player.load("/a.wav");
    state->refuseStart = true;
    player.togglePlayPause();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST(RecordingPlayer, SystemBackendRefusesFilesItCannotRead)
{
    QTemporaryDir dir;
    const QString good = makeWav(dir, "good.wav", {}, 24000);
    QFile bad(dir.filePath("bad.wav"));
    bad.open(QIODevice::WriteOnly);
    bad.write("definitely not a wav file");
    bad.close();
    auto backend = makeSystemPlaybackBackend();
    EXPECT_TRUE(backend->open(good));
    EXPECT_DOUBLE_EQ(backend->duration(), 1.5);
    auto other = makeSystemPlaybackBackend();
    EXPECT_FALSE(other->open(bad.fileName()));
    EXPECT_FALSE(other->open(dir.filePath("missing.wav")));
}
