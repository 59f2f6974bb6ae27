// A dictation through the real `velka` process, from the key press to the text in another
// application: the private session has an X server, a session bus with the accessibility bus and
// an unlocked GNOME Keyring; the cloud service is a loopback fake of ours; the microphone is the
// test tone. The hotkey (Right Ctrl for the Fn binding) is pressed with xdotool into a Qt field,
// then a GTK field, of another process: the first gets the text through the accessibility bus,
// the second by a paste. This test never skips: where the session cannot be had, it fails.

#include "VelkaSession.h"

#include "platform/linux/input/EvdevHotkeyListener.h"
#include "support/cloud/FakeHttpServer.h"
#include "support/input/TextFieldProcess.h"
#include "support/portal/FakeGlobalShortcutsPortal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;

namespace velka::test {

TEST(TextFieldProbe, Field)
{
    if (!isTextFieldProbe()) {
        GTEST_SKIP() << "runs as the text field's process of DictationEndToEnd";
    }
    runTextFieldProbe();
}

namespace {

#ifdef VELKA_EXECUTABLE

// What the fake service answers: the words of a dictation command, which the text processing
// turns into punctuation.
const QByteArray kTranscriptReply = R"({"text":"Hello comma world period","mode":"quality","provider":"fake"})";
const QString kProcessedText = QStringLiteral("Hello, world.");

// The parts of a PCM WAV file the checks read.
struct WavFile {
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    QByteArray samples;

    double seconds() const
    {
        const int frameBytes = channels * bitsPerSample / 8;
        return frameBytes > 0 && sampleRate > 0 ? double(samples.size()) / frameBytes / sampleRate : 0;
    }

    static std::optional<WavFile> parse(const QByteArray& bytes)
    {
        if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
            return std::nullopt;
        }
        WavFile wav;
        bool haveFormat = false;
        qsizetype at = 12;
        while (at + 8 <= bytes.size()) {
            const QByteArray id = bytes.mid(at, 4);
            const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
            const qsizetype body = at + 8;
            if (id == "fmt " && body + 16 <= bytes.size()) {
                wav.channels = qFromLittleEndian<quint16>(bytes.constData() + body + 2);
                wav.sampleRate = int(qFromLittleEndian<quint32>(bytes.constData() + body + 4));
                wav.bitsPerSample = qFromLittleEndian<quint16>(bytes.constData() + body + 14);
                haveFormat = true;
            } else if (id == "data") {
                wav.samples = bytes.mid(body, std::min<qsizetype>(size, bytes.size() - body));
                return haveFormat ? std::optional<WavFile>(wav) : std::nullopt;
            }
            at = body + size + (size % 2);
        }
        return std::nullopt;
    }

    // The first channel as numbers in [-1, 1] (16-bit integer or 32-bit float samples).
    std::vector<double> firstChannel() const
    {
        std::vector<double> out;
        const int sampleBytes = bitsPerSample / 8;
        const int frameBytes = channels * sampleBytes;
        if (frameBytes <= 0) {
            return out;
        }
        for (qsizetype at = 0; at + frameBytes <= samples.size(); at += frameBytes) {
            if (bitsPerSample == 16) {
                out.push_back(qFromLittleEndian<qint16>(samples.constData() + at) / 32768.0);
            } else if (bitsPerSample == 32) {
                out.push_back(qFromLittleEndian<float>(samples.constData() + at));
            }
        }
        return out;
    }
};

class DictationEndToEnd : public VelkaSession {
protected:
    void SetUp() override
    {
        mustRun = true;
        VelkaSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        for (const char* tool : {"xdotool", "gnome-keyring-daemon", "dbus-send"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                FAIL() << tool << " is not installed (scripts/setup.sh installs it)";
            }
        }
        startKeyring();
        if (HasFatalFailure()) {
            return;
        }
        // The accessibility bus: how the text reaches the field, and what the fields register on.
        ASSERT_TRUE(dbusSend({QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                              QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("string:org.a11y.Status"),
                              QStringLiteral("string:IsEnabled"), QStringLiteral("variant:boolean:true")}))
            << "the accessibility bus does not start in the private session";

        backend.serve("POST", QStringLiteral("/v1/installations"),
                      FakeHttpReply::json(200, R"({"access_token":"e2e-access","access_token_expires_in":3600,)"
                                               R"("refresh_token":"e2e-refresh"})"));
        backend.serve("POST", QStringLiteral("/v1/transcriptions"), FakeHttpReply::json(200, kTranscriptReply));

        // The preferences of a user who chose the Velka Cloud: everything else stays at its default.
        ASSERT_TRUE(QDir().mkpath(path("config") + QStringLiteral("/Velka")));
        QFile defaults(path("config") + QStringLiteral("/Velka/defaults.json"));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write(R"({"transcription.mode": {"type": "string", "value": "velka"}})");
        defaults.close();

        extraEnvironment.insert(QStringLiteral("VELKA_BACKEND_BASE_URL"), backend.baseUrl().toString());
        // The state changes and the stack's progress are what the test follows (no text is logged);
        // the rest tells what went wrong when it fails.
        extraEnvironment.insert(QStringLiteral("QT_LOGGING_RULES"),
                                QStringLiteral("com.velka.Velka.*.debug=true"));
    }

    void TearDown() override
    {
        for (QProcess* field : {&qtField, &gtkField}) {
            stopHelper(*field);
        }
        // Never leave a key held in the server (it goes away next, but a failed check may come first).
        for (const char* key : {"Escape", "Control_R"}) {
            if (!xvfb.display().isEmpty()) {
                xvfb.run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QString::fromLatin1(key)});
            }
        }
        VelkaSession::TearDown();
        stopHelper(keyring);
    }

    bool dbusSend(const QStringList& arguments, QByteArray* reply = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        startHelper(p, QStringLiteral("dbus-send"), QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply")} + arguments);
        const QString failure = waitForExit({p, QStringLiteral("dbus-send")});
        if (!failure.isEmpty()) {
            std::cerr << failure.toStdString() << std::endl;
        }
        if (reply) {
            *reply = p.readAllStandardOutput();
        }
        return failure.isEmpty();
    }

    // An unlocked keyring on the session bus, where the application keeps its installation and tokens.
    void startKeyring()
    {
        keyring.setProcessEnvironment(environment());
        keyring.setStandardOutputFile(QProcess::nullDevice());
        keyring.setStandardErrorFile(home.path() + QStringLiteral("/keyring.log"));
        startHelper(keyring, QStringLiteral("gnome-keyring-daemon"),
                    {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        // The password and the end of the input reach it once it runs, from the event loop.
        keyring.write("velka-e2e-password");
        keyring.closeWriteChannel();
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, QStringLiteral("velka-e2e-keyring-check"));
        const QString failure = waitWhileRunning(
            {keyring, QStringLiteral("gnome-keyring-daemon"), home.path() + QStringLiteral("/keyring.log")},
            QStringLiteral("to offer the Secret Service on the private bus"),
            [&] { return bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")); });
        QDBusConnection::disconnectFromBus(QStringLiteral("velka-e2e-keyring-check"));
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    bool key(const char* action, const char* name)
    {
        return xvfb.run(QStringLiteral("xdotool"), {QString::fromLatin1(action), QString::fromLatin1(name)});
    }

    // Lets the event loop run (the fake service answers from it) for `duration`.
    static void pause(std::chrono::milliseconds duration)
    {
        QDeadlineTimer deadline(duration);
        waitUntil([&] { return deadline.hasExpired(); }, duration + 1s);
    }

    // How often `text` appears in velka's output so far.
    int count(QProcess& velka, const QByteArray& text)
    {
        QByteArray& seen = output[&velka];
        seen += velka.readAll();
        return int(seen.count(text));
    }

    // Waits for what velka does once asked (a key, a verb, the portal): `text` written `atLeast`
    // times in all.
    ::testing::AssertionResult waitForCount(QProcess& velka, const QByteArray& text, int atLeast)
    {
        return waitForLine(velka, text, atLeast, kPatience);
    }

    QSet<QString> files(const char* folder, const QString& pattern) const
    {
        const QStringList names = QDir(path("data") + QStringLiteral("/Velka/") + QString::fromLatin1(folder))
                                      .entryList({pattern}, QDir::Files);
        return QSet<QString>(names.begin(), names.end());
    }

    // One dictation into `field`: Right Ctrl held about 1.5 s once the recording runs; returns
    // when the field shows the text, the dictation's stack has ended and the clipboard holds
    // `clipboardText` again (a paste puts it back a moment after the text arrives).
    void dictateInto(QProcess& velka, QProcess& field, const QString& toolkit, const QString& initialText,
                     const QString& clipboardText)
    {
        const int recordingBefore = count(velka, "-> recording");
        const int stoppingBefore = count(velka, "-> stopping");
        const int stacksEndedBefore = count(velka, "Updating stack count: 0 ");
        QElapsedTimer sincePress;
        sincePress.start();
        ASSERT_TRUE(key("keydown", "Control_R"));
        ASSERT_TRUE(waitForCount(velka, "-> recording", recordingBefore + 1))
            << toolkit.toStdString() << ": the hotkey did not start a recording";
        pause(1500ms);
        ASSERT_TRUE(key("keyup", "Control_R"));
        ASSERT_TRUE(waitForCount(velka, "-> stopping", stoppingBefore + 1))
            << toolkit.toStdString() << ": releasing the hotkey did not stop the recording";
        captureWindowSeconds = sincePress.elapsed() / 1000.0;
        QString seen;
        ASSERT_TRUE(waitForTextFieldValue(field, initialText + kProcessedText + QLatin1Char(' '), seen))
            << toolkit.toStdString() << ": the text did not reach the field; it printed: " << seen.toStdString();
        EXPECT_TRUE(waitForCount(velka, "Updating stack count: 0 ", stacksEndedBefore + 1))
            << toolkit.toStdString() << ": the dictation's stack did not end";
        std::optional<QString> clipboard;
        const bool restored = waitUntil(
            [&] {
                clipboard = textFieldClipboard(field, seen);
                return clipboard == clipboardText;
            });
        EXPECT_TRUE(restored) << toolkit.toStdString() << ": the clipboard holds "
                              << clipboard.value_or(QStringLiteral("<no answer>")).toStdString();
    }

    // The dictation's recording: about 1.5 s of the 16 kHz test tone, the very bytes the service got.
    void checkRecording(const QString& toolkit, const QString& wavPath)
    {
        QFile file(wavPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << wavPath.toStdString();
        const QByteArray bytes = file.readAll();
        const auto wav = WavFile::parse(bytes);
        ASSERT_TRUE(wav.has_value()) << toolkit.toStdString() << ": not a WAV file";
        EXPECT_EQ(wav->sampleRate, 16000);
        EXPECT_EQ(wav->channels, 1);
        // Held 1.5 s once the recording ran. The capture ends when velka handles the key going up,
        // which a loaded machine delays, but it never holds more than the time from the press
        // until the stop was seen (and the last block of the tone).
        EXPECT_GT(wav->seconds(), 1.2) << toolkit.toStdString();
        EXPECT_LT(wav->seconds(), captureWindowSeconds + 0.2)
            << toolkit.toStdString() << ": from the press to the stop " << captureWindowSeconds << " s";
        // A 440 Hz tone crosses zero 880 times a second, and is loud.
        const std::vector<double> samples = wav->firstChannel();
        ASSERT_FALSE(samples.empty());
        int crossings = 0;
        double energy = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            energy += samples[i] * samples[i];
            if (i > 0 && (samples[i - 1] < 0) != (samples[i] < 0)) {
                ++crossings;
            }
        }
        const double seconds = double(samples.size()) / wav->sampleRate;
        EXPECT_NEAR(crossings / seconds, 880.0, 60.0) << toolkit.toStdString();
        EXPECT_GT(std::sqrt(energy / double(samples.size())), 0.05) << toolkit.toStdString();

        const QList<RecordedRequest> uploads = backend.requestsFor("POST", QStringLiteral("/v1/transcriptions"));
        ASSERT_FALSE(uploads.isEmpty());
        const auto part = uploads.back().part("file");
        ASSERT_TRUE(part.has_value()) << toolkit.toStdString() << ": the upload has no file part";
        EXPECT_TRUE(part->body == bytes) << toolkit.toStdString() << ": the service got other bytes than the recording ("
                                         << part->body.size() << " vs " << bytes.size() << " bytes)";
        EXPECT_EQ(uploads.back().query.queryItemValue(QStringLiteral("mode")), QStringLiteral("quality"));
        // The token the registration gave, kept in the keyring.
        EXPECT_EQ(uploads.back().header("Authorization"), QByteArray("Bearer e2e-access"));
    }

    void checkTranscript(const QString& toolkit, const QString& transcriptPath)
    {
        QFile file(transcriptPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << toolkit.toStdString() << ": no transcript " << transcriptPath.toStdString();
        const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_EQ(record.value(QStringLiteral("engine")).toString(), QStringLiteral("Velka Cloud Quality"));
        EXPECT_EQ(record.value(QStringLiteral("transcriptionMode")).toString(), QStringLiteral("velka"));
        EXPECT_EQ(record.value(QStringLiteral("text")).toString(), kProcessedText) << toolkit.toStdString();
    }

    // Runs `velka <verb>` beside the running instance; true when it passed the request on.
    bool runVerb(const QString& verb)
    {
        QProcess& second = launch({verb});
        const ::testing::AssertionResult ended = waitForEnd(second);
        if (!ended) {
            std::cerr << ended.message() << std::endl;
        }
        return ended && second.exitCode() == 0 && output[&second].contains("passed the request on");
    }

    // Sends `verb`, waits for the state `arrow` ("-> recording") once more and, for a verb that
    // ends the dictation, for its return to idle.
    void expectVerbMoves(QProcess& velka, const char* verb, const char* arrow)
    {
        const int before = count(velka, arrow);
        const int idleBefore = count(velka, "-> idle");
        ASSERT_TRUE(runVerb(QString::fromLatin1(verb))) << verb;
        ASSERT_TRUE(waitForCount(velka, arrow, before + 1)) << verb << " did not lead to " << arrow;
        if (qstrcmp(arrow, "-> recording") != 0) {
            ASSERT_TRUE(waitForCount(velka, "-> idle", idleBefore + 1)) << verb << ": the dictation did not end";
        }
    }

    test::FakeHttpServer backend;
    double captureWindowSeconds = 0; // from the last press until its stop was seen
    QProcess keyring;
    QProcess qtField;
    QProcess gtkField;
};

TEST_F(DictationEndToEnd, HoldingTheHotkeyTypesIntoQtAndGtkFieldsAndEscapeCancels)
{
    QProcess& velka = launch({QStringLiteral("--autostart")});
    ASSERT_TRUE(waitForLine(velka, "[Hotkey] listener running")) << "the hotkey listener did not start";
    ASSERT_TRUE(waitForLine(velka, "[App] started"));

    // Into the Qt field straight through the accessibility bus; into the GTK field, with the bus
    // switched off as on many desktops, by a paste that puts the user's clipboard back.
    struct Case {
        QString toolkit;
        bool accessibilityBus;
        QProcess* field;
    };
    int dictations = 0;
    for (const Case& c : {Case{QStringLiteral("qt"), true, &qtField}, Case{QStringLiteral("gtk"), false, &gtkField}}) {
        SCOPED_TRACE(c.toolkit.toStdString());
        QProcess& field = *c.field;
        if (!c.accessibilityBus) {
            ASSERT_TRUE(dbusSend({QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                  QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                                  QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled"),
                                  QStringLiteral("variant:boolean:false")}));
        }
        const QString initialText = QStringLiteral("Note from %1: ").arg(c.toolkit);
        const QString clipboardText = QStringLiteral("kept on the clipboard by the %1 field").arg(c.toolkit);
        const QSet<QString> wavsBefore = files("Recordings", QStringLiteral("*.wav"));
        const int pasteFallbacksBefore = count(velka, "[Insert] accessibility not authorized");
        field.setProcessEnvironment(environment());
        QString reason;
        ASSERT_TRUE(startTextField(field, c.toolkit, initialText, &reason, clipboardText)) << reason.toStdString();

        dictateInto(velka, field, c.toolkit, initialText, clipboardText);
        if (HasFatalFailure()) {
            return;
        }
        ++dictations;
        // Without the bus the text can only have come by the paste. (With it, velka may still
        // paste when the field's accessible is slow to show on a loaded machine.)
        if (!c.accessibilityBus) {
            EXPECT_TRUE(waitForCount(velka, "[Insert] accessibility not authorized", pasteFallbacksBefore + 1))
                << "velka did not take the paste";
        }
        std::optional<QString> clipboard;
        const std::optional<QString> text = finishTextField(field, &clipboard);
        EXPECT_EQ(text.value_or(QStringLiteral("<none>")), initialText + kProcessedText + QLatin1Char(' '));
        EXPECT_EQ(clipboard.value_or(QStringLiteral("<none>")), clipboardText);
        EXPECT_EQ(backend.requestsFor("POST", QStringLiteral("/v1/transcriptions")).size(), dictations);

        const QSet<QString> newWavs = files("Recordings", QStringLiteral("*.wav")) - wavsBefore;
        ASSERT_EQ(newWavs.size(), 1) << "one recording per dictation";
        const QString stem = QFileInfo(*newWavs.begin()).completeBaseName();
        checkRecording(c.toolkit, path("data") + QStringLiteral("/Velka/Recordings/") + *newWavs.begin());
        checkTranscript(c.toolkit, path("data") + QStringLiteral("/Velka/Transcripts/") + stem + QStringLiteral(".json"));
    }
    // The installation registered once and kept its token for the second dictation.
    EXPECT_EQ(backend.requestsFor("POST", QStringLiteral("/v1/installations")).size(), 1);

    // Escape held while the hotkey is down ends the dictation: nothing is sent or kept.
    const QSet<QString> wavsBefore = files("Recordings", QStringLiteral("*"));
    const QSet<QString> transcriptsBefore = files("Transcripts", QStringLiteral("*"));
    const int recordingBefore = count(velka, "-> recording");
    const int cancelsBefore = count(velka, "-> canceling");
    const int idleBefore = count(velka, "-> idle");
    ASSERT_TRUE(key("keydown", "Control_R"));
    ASSERT_TRUE(waitForCount(velka, "-> recording", recordingBefore + 1)) << "the hotkey did not start a recording";
    pause(500ms);
    ASSERT_TRUE(key("keydown", "Escape"));
    pause(500ms);
    // Held until the cancel is seen: on a loaded machine the listener may see the key late.
    const bool cancelled = waitForCount(velka, "-> canceling", cancelsBefore + 1);
    ASSERT_TRUE(key("keyup", "Escape"));
    ASSERT_TRUE(key("keyup", "Control_R"));
    ASSERT_TRUE(cancelled) << "Escape held did not cancel the recording";
    ASSERT_TRUE(waitForCount(velka, "-> idle", idleBefore + 1)) << "the cancel did not end";
    pause(1000ms); // anything a late stop would still write
    EXPECT_EQ(files("Recordings", QStringLiteral("*")), wavsBefore);
    EXPECT_EQ(files("Transcripts", QStringLiteral("*")), transcriptsBefore);
    EXPECT_EQ(backend.requestsFor("POST", QStringLiteral("/v1/transcriptions")).size(), dictations);

    velka.terminate();
    ASSERT_TRUE(waitForEnd(velka));
    EXPECT_EQ(velka.exitCode(), 0);
}

// Under Wayland, where the keyboards cannot be read and no portal offers global shortcuts, the
// command-line verbs of a second `velka` drive the running one (the desktop's own shortcut
// settings run them); a portal that refuses the shortcuts gives way to them too.
TEST_F(DictationEndToEnd, UnderWaylandWithoutAPortalTheCommandLineVerbsDriveTheRunningInstance)
{
    if (linux_input::EvdevHotkeyListener::hasReadableKeyboard()) {
        GTEST_SKIP() << "this machine's keyboards are readable, so velka listens to them itself";
    }
    extraEnvironment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    for (const bool refusingPortal : {false, true}) {
        SCOPED_TRACE(refusingPortal ? "a portal that refuses" : "no portal");
        FakeGlobalShortcutsPortal::Options refusing;
        refusing.refuseBind = true;
        FakeGlobalShortcutsPortal portal(busAddress, refusing);
        if (refusingPortal) {
            ASSERT_TRUE(portal.start());
        }
        QProcess& velka = launch({QStringLiteral("--autostart")});
        if (refusingPortal) {
            ASSERT_TRUE(waitForLine(velka, "[Hotkey] listener: desktop shortcuts (XDG portal)"));
            ASSERT_TRUE(waitForLine(velka, "[Hotkey] the desktop refused the global shortcuts"));
        }
        ASSERT_TRUE(waitForLine(velka, "[Hotkey] listener: command line (velka --toggle)"))
            << "velka stayed without a hotkey";
        ASSERT_TRUE(waitForLine(velka, "[App] started"));
        const int binds = portal.bindCalls();

        const std::pair<const char*, const char*> steps[] = {
            {"--toggle", "-> recording"}, {"--toggle", "-> stopping"}, {"--start", "-> recording"},
            {"--cancel", "-> canceling"}, {"--start", "-> recording"}, {"--stop", "-> stopping"},
        };
        for (const auto& [verb, arrow] : steps) {
            SCOPED_TRACE(verb);
            expectVerbMoves(velka, verb, arrow);
            if (HasFatalFailure()) {
                return;
            }
        }
        // A stop with nothing recording changes nothing.
        const int stopping = count(velka, "-> stopping");
        ASSERT_TRUE(runVerb(QStringLiteral("--stop")));
        EXPECT_TRUE(waitForCount(velka, "[Hotkey] command line: stop", 2));
        EXPECT_EQ(count(velka, "-> stopping"), stopping);
        EXPECT_EQ(portal.bindCalls(), binds) << "a refusing portal is not asked again";
        EXPECT_TRUE(portal.openSessions().isEmpty());

        velka.terminate();
        ASSERT_TRUE(waitForEnd(velka));
        EXPECT_EQ(velka.exitCode(), 0);
    }
}

// Under Wayland, where the keyboards cannot be read, the desktop's GlobalShortcuts portal (a fake
// on the session bus) carries the hotkey: its Activated and Deactivated start and stop a hold-to-talk
// dictation, and two activations a toggle one; each dictation's transcript is kept.
TEST_F(DictationEndToEnd, UnderWaylandThePortalsShortcutDictatesHeldAndToggled)
{
    if (linux_input::EvdevHotkeyListener::hasReadableKeyboard()) {
        GTEST_SKIP() << "this machine's keyboards are readable, so velka listens to them itself";
    }
    extraEnvironment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    FakeGlobalShortcutsPortal portal(busAddress);
    ASSERT_TRUE(portal.start());
    int dictations = 0;
    for (const char* mode : {"holdToTalk", "toggle"}) {
        SCOPED_TRACE(mode);
        {
            QFile defaults(path("config") + QStringLiteral("/Velka/defaults.json"));
            ASSERT_TRUE(defaults.open(QIODevice::WriteOnly | QIODevice::Truncate));
            defaults.write(QByteArray(R"({"transcription.mode": {"type": "string", "value": "velka"},)")
                           + R"("hotkey.mode": {"type": "string", "value": ")" + mode + R"("}})");
        }
        const bool toggle = qstrcmp(mode, "toggle") == 0;
        QProcess& velka = launch({QStringLiteral("--autostart")});
        ASSERT_TRUE(waitForLine(velka, "[Hotkey] listener: desktop shortcuts (XDG portal)"));
        ASSERT_TRUE(waitForLine(velka, "[App] started"));
        ASSERT_TRUE(waitUntil([&] { return !portal.boundShortcuts().isEmpty(); })) << "nothing was bound";
        EXPECT_EQ(portal.boundShortcuts().constFirst().id, QStringLiteral("dictation"));

        const QSet<QString> transcriptsBefore = files("Transcripts", QStringLiteral("*.json"));
        const int stacksEndedBefore = count(velka, "Updating stack count: 0 ");
        ASSERT_TRUE(portal.activate(QStringLiteral("dictation")));
        if (toggle) {
            ASSERT_TRUE(portal.deactivate(QStringLiteral("dictation")));
        }
        ASSERT_TRUE(waitForCount(velka, "-> recording", 1)) << "the shortcut did not start a recording";
        pause(1500ms);
        EXPECT_EQ(count(velka, "-> stopping"), 0) << "the recording stopped before the shortcut said so";
        if (toggle) {
            ASSERT_TRUE(portal.activate(QStringLiteral("dictation")));
        }
        ASSERT_TRUE(portal.deactivate(QStringLiteral("dictation")));
        ASSERT_TRUE(waitForCount(velka, "-> stopping", 1)) << "the shortcut did not stop the recording";
        ASSERT_TRUE(waitForCount(velka, "Updating stack count: 0 ", stacksEndedBefore + 1))
            << "the dictation's stack did not end";
        ++dictations;
        ASSERT_TRUE(waitUntil([&] { return backend.requestsFor("POST", QStringLiteral("/v1/transcriptions")).size() == dictations; }));
        const QSet<QString> newTranscripts = files("Transcripts", QStringLiteral("*.json")) - transcriptsBefore;
        ASSERT_EQ(newTranscripts.size(), 1);
        checkTranscript(QString::fromLatin1(mode), path("data") + QStringLiteral("/Velka/Transcripts/") + *newTranscripts.begin());

        velka.terminate();
        ASSERT_TRUE(waitForEnd(velka));
        EXPECT_EQ(velka.exitCode(), 0);
        EXPECT_TRUE(waitUntil([&] { return portal.openSessions().isEmpty(); })) << "the session was left open";
    }
}

#endif

} // namespace
} // namespace velka::test
