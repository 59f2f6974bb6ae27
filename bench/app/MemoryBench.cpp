// The memory of the real `velka` in a private session (its own X server, session bus, XDG
// folders, the test tone for a microphone), as /proc/<pid>/smaps_rollup reports it: resident
// (RSS) and anonymous memory, in MB.
//
//   tray idle      a set-up user (the Velka Cloud as a loopback fake, a keyring, the accessibility
//                  bus on) started at login with a tray host on the bus: no window open, 60 s
//                  after start
//   main window    the same user without a tray host, so the main window opens at start; 60 s
//                  after start
//   windows        a new user with the tray host: the main window and Setup open at start, then
//                  Settings, History and the feedback sheet from the tray's menu, and the popup;
//                  all closed again, measured a minute after and once closed windows have been
//                  released
//   dictations     the set-up user in the tray: 1,000 dictations on the test tone into the Velka
//                  Cloud; after 10, every 100, and the growth after the 10th
//   local          the same user on the on-device Parakeet engine with the tiny test model: 200
//                  dictations
//
// The idle scenarios run twice: the default launch (no QT_QUICK_BACKEND or QSG_RHI_BACKEND, as a
// user starts velka; on Xvfb OpenGL is Mesa's llvmpipe, so velka chooses the software renderer
// itself) and a launch with QT_QUICK_BACKEND=software, side by side. The dictation scenarios run
// on the default launch.
//
// Figures are printed, never asserted. Run by hand:
//   build/bench/app/velka_app_memory_bench [tray|main|windows|dictations|local ...] [--idle S]
//       [--dictations N] [--local-dictations N] [--release-wait S] [--mappings]
//       [--renderer default|software] [--under "heaptrack -o FILE"] [--library empty|large]
// --mappings adds, per measurement, the mappings holding the most resident memory; --renderer
// runs the idle scenarios on one launch only; --under runs velka under a heap profiler;
// --library large gives the set-up user a library of years (10,000 recordings with their
// transcript records, 2,000 Inbox items) instead of an empty one.

#include "AppSession.h"
#include "X11Windows.h"

#include "support/LibraryFolders.h"
#include "support/cloud/FakeHttpServer.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <vector>

using velka::bench::AppSession;
using velka::bench::MappingFigures;
using velka::bench::MemoryFigures;
using velka::bench::pause;
using velka::bench::waitUntil;
using velka::bench::X11Windows;

namespace {

struct Options {
    QStringList scenarios;
    int idleSeconds = 60;
    int dictations = 1000;
    int localDictations = 200;
    // The launches the idle scenarios run on: true for QT_QUICK_BACKEND=software.
    std::vector<bool> forcedSoftware = {false, true};
    QStringList launcher;
    // How long closed windows are left before the second measurement: longer than the
    // application keeps a closed window.
    int releaseWaitSeconds = 200;
    bool mappings = false;
    bool largeLibrary = false;
};

// A panel's StatusNotifierWatcher: with it on the bus the application shows its tray icon
// (and a login launch stays in the tray). Notes the items that register.
class TrayWatcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    explicit TrayWatcher(QDBusConnection connection) : m_connection(std::move(connection)) {}

    bool publish()
    {
        return m_connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                                               | QDBusConnection::ExportAllSignals)
               && m_connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }

    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        // An item names its bus name, or only its object path on the caller's connection.
        m_items << (service.startsWith(u'/') ? message.service() + service : service);
        Q_EMIT StatusNotifierItemRegistered(m_items.back());
    }
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QDBusConnection m_connection;
    QStringList m_items;
};

// The tray icon's menu as the panel shows it (com.canonical.dbusmenu): clicks items by label.
class TrayMenu {
public:
    TrayMenu(QDBusConnection connection, const QString& item) : m_connection(std::move(connection))
    {
        const qsizetype slash = item.indexOf(u'/');
        m_service = slash < 0 ? item : item.left(slash);
        const QString itemPath = slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash);
        QDBusMessage get = QDBusMessage::createMethodCall(m_service, itemPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
        const QDBusMessage reply = m_connection.call(get, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            m_menuPath = reply.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
        }
        m_itemPath = itemPath;
    }

    // Clicks the item labelled `label` (without mnemonics); false when there is none.
    bool click(const QString& label)
    {
        const std::optional<int> id = find(label);
        if (!id) {
            return false;
        }
        QDBusMessage event = QDBusMessage::createMethodCall(m_service, m_menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                            QStringLiteral("Event"));
        event << *id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0))) << uint(0);
        return m_connection.call(event, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

    // A left click on the icon (the panel's "Activate").
    bool activate()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(m_service, m_itemPath, QStringLiteral("org.kde.StatusNotifierItem"),
                                                           QStringLiteral("Activate"));
        call << 600 << 10;
        return m_connection.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

private:
    std::optional<int> find(const QString& label)
    {
        if (m_menuPath.isEmpty()) {
            return std::nullopt;
        }
        QDBusMessage get = QDBusMessage::createMethodCall(m_service, m_menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                          QStringLiteral("GetLayout"));
        get << 0 << -1 << QStringList{QStringLiteral("label")};
        const QDBusMessage reply = m_connection.call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
            return std::nullopt;
        }
        return findIn(reply.arguments().at(1).value<QDBusArgument>(), label);
    }

    // One node of the layout, (ia{sv}av): its id, its properties and its children.
    static std::optional<int> findIn(const QDBusArgument& node, const QString& label)
    {
        int id = 0;
        QVariantMap properties;
        node.beginStructure();
        node >> id >> properties;
        std::optional<int> found;
        if (properties.value(QStringLiteral("label")).toString().remove(u'&') == label) {
            found = id;
        }
        node.beginArray();
        while (!node.atEnd()) {
            QDBusVariant child;
            node >> child;
            if (!found) {
                found = findIn(child.variant().value<QDBusArgument>(), label);
            }
        }
        node.endArray();
        node.endStructure();
        return found;
    }

    QDBusConnection m_connection;
    QString m_service;
    QString m_itemPath;
    QString m_menuPath;
};

void printMemory(const char* what, AppSession& session, const Options& options)
{
    if (!session.isRunning()) {
        std::printf("%-46s velka is no longer running; its last output:\n%s\n", what,
                    session.output().right(3000).constData());
        return;
    }
    const qint64 pid = session.pid();
    const MemoryFigures memory = MemoryFigures::of(pid);
    std::printf("%-46s RSS %7.1f MB   anonymous %7.1f MB\n", what, memory.rss / 1024.0, memory.anonymous / 1024.0);
    if (options.mappings) {
        const std::vector<MappingFigures> mappings = MappingFigures::of(pid);
        for (std::size_t i = 0; i < mappings.size() && i < 14; ++i) {
            std::printf("    %7.1f MB (anonymous %6.1f MB)  %s\n", mappings[i].rss / 1024.0, mappings[i].anonymous / 1024.0,
                        qPrintable(mappings[i].name));
        }
    }
    std::fflush(stdout);
}

// A session with the tray host on its bus (when `tray`), velka started with `arguments` and
// running; null with the reason printed when something could not be had.
struct TraySession {
    AppSession session;
    std::optional<QDBusConnection> bus;
    std::unique_ptr<TrayWatcher> watcher;

    ~TraySession()
    {
        session.stopVelka();
        if (bus) {
            QDBusConnection::disconnectFromBus(bus->name());
        }
    }

    // The launch as a user makes it, or with QT_QUICK_BACKEND=software.
    void render(bool forcedSoftware, const Options& options)
    {
        session.unsetEnvironment = {QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("QSG_RHI_BACKEND")};
        if (forcedSoftware) {
            session.unsetEnvironment.removeAll(QStringLiteral("QT_QUICK_BACKEND"));
            session.extraEnvironment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        }
        session.launcher = options.launcher;
    }

    bool start(bool tray)
    {
        if (!session.start()) {
            std::printf("  cannot run: %s\n", qPrintable(session.error()));
            return false;
        }
        bus = QDBusConnection::connectToBus(session.busAddress(), QStringLiteral("velka-bench"));
        if (!bus->isConnected()) {
            std::printf("  cannot run: the benchmark could not join the session bus\n");
            return false;
        }
        if (tray) {
            watcher = std::make_unique<TrayWatcher>(*bus);
            if (!watcher->publish()) {
                std::printf("  cannot run: the tray host could not join the session bus\n");
                return false;
            }
        }
        return true;
    }

    // A user who finished Setup: the Velka Cloud (`backend`, with the installation's tokens in an
    // unlocked keyring) and the accessibility bus switched on.
    bool setUpUser(velka::test::FakeHttpServer& backend)
    {
        // A run of an hour or more outlives the access token: the refresh must succeed too, or
        // every later dictation fails before it reaches the service.
        const QByteArray tokens = R"({"access_token":"bench-access","access_token_expires_in":3600,"refresh_token":"bench-refresh"})";
        backend.serve("POST", QStringLiteral("/v1/installations"), velka::test::FakeHttpReply::json(200, tokens));
        backend.serve("POST", QStringLiteral("/v1/auth/refresh"), velka::test::FakeHttpReply::json(200, tokens));
        backend.serve("POST", QStringLiteral("/v1/transcriptions"),
                      velka::test::FakeHttpReply::json(
                          200, R"({"text":"Hello comma world period","mode":"quality","provider":"fake"})"));
        session.extraEnvironment.insert(QStringLiteral("VELKA_BACKEND_BASE_URL"), backend.baseUrl().toString());
        QProcess& keyring = session.startService(QStringLiteral("gnome-keyring-daemon"),
                                                 {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                                  QStringLiteral("--components=secrets")});
        if (!keyring.waitForStarted(5000)) {
            std::printf("  cannot run: gnome-keyring-daemon did not start\n");
            return false;
        }
        keyring.write("velka-bench-password");
        keyring.closeWriteChannel();
        if (!waitUntil([&] { return bus->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")); },
                       20000)) {
            std::printf("  cannot run: the Secret Service did not come up\n");
            return false;
        }
        QDBusMessage enable = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                             QStringLiteral("org.freedesktop.DBus.Properties"),
                                                             QStringLiteral("Set"));
        enable << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
               << QVariant::fromValue(QDBusVariant(QVariant(true)));
        if (bus->call(enable, QDBus::Block, 15000).type() != QDBusMessage::ReplyMessage) {
            std::printf("  cannot run: the accessibility bus does not start in the private session\n");
            return false;
        }
        QDir().mkpath(session.path("config") + QStringLiteral("/Velka"));
        QFile defaults(session.path("config") + QStringLiteral("/Velka/defaults.json"));
        if (!defaults.open(QIODevice::WriteOnly)) {
            std::printf("  cannot write the preferences\n");
            return false;
        }
        defaults.write(R"({"transcription.mode": {"type": "string", "value": "velka"}})");
        return true;
    }

    // The set-up user's library of years, written where velka keeps its data.
    void writeLargeLibrary()
    {
        const QString folder = session.extraEnvironment.value(QStringLiteral("VELKA_APP_SUPPORT_DIR"),
                                                              session.path("data") + QStringLiteral("/Velka"));
        qputenv("VELKA_APP_SUPPORT_DIR", folder.toUtf8());
        velka::bench::writeLargeLibrary();
        qunsetenv("VELKA_APP_SUPPORT_DIR");
    }

    bool launch(const QStringList& arguments)
    {
        session.launch(arguments);
        // A heap profiler slows the start several times over.
        const int slowdown = session.launcher.isEmpty() ? 1 : 6;
        if (!session.waitFor("[App] started", 1, 60000 * slowdown)) {
            std::printf("  velka did not start:\n%s\n", session.output().right(2000).constData());
            return false;
        }
        const QByteArray& output = session.output();
        const qsizetype drawn = output.indexOf("[App] windows drawn by");
        if (drawn >= 0) {
            std::printf("  %s\n", output.mid(drawn + 6, output.indexOf('\n', drawn) - drawn - 6).constData());
        }
        if (watcher && !waitUntil([this] { return !watcher->items().isEmpty(); }, 10000 * slowdown)) {
            std::printf("  velka showed no tray icon\n");
            return false;
        }
        return true;
    }

    TrayMenu menu() { return TrayMenu(*bus, watcher->items().constFirst()); }
};

// The library the user starts with: empty, or with --library large one of years, said in the
// scenario's heading.
bool withLibrary(TraySession& s, const Options& options)
{
    if (options.largeLibrary) {
        std::printf("  library: 10,000 recordings with their transcript records, 2,000 Inbox items\n");
        s.writeLargeLibrary();
    }
    return true;
}

const char* launchName(bool forcedSoftware)
{
    return forcedSoftware ? "QT_QUICK_BACKEND=software" : "default launch";
}

void idleScenario(const Options& options, bool tray, bool forcedSoftware)
{
    std::printf(tray ? "tray idle (a set-up user's login launch, tray host: no window open), %s\n"
                     : "main window (a set-up user, no tray host: the main window opens at start), %s\n",
                launchName(forcedSoftware));
    velka::test::FakeHttpServer backend;
    TraySession s;
    s.render(forcedSoftware, options);
    if (!s.start(tray) || !s.setUpUser(backend) || !withLibrary(s, options)
        || !s.launch(tray ? QStringList{QStringLiteral("--autostart")} : QStringList{})) {
        return;
    }
    pause(options.idleSeconds * 1000);
    X11Windows x(s.session.display());
    std::printf("  windows shown: %s\n", qPrintable(x.shown(s.session.pid()).join(QStringLiteral(", "))));
    printMemory(qPrintable(QStringLiteral("  %1 s after start").arg(options.idleSeconds)), s.session, options);
}

void windowsScenario(const Options& options, bool forcedSoftware)
{
    std::printf("every window opened and closed (tray host; a new user, so Setup opens at start), %s\n",
                launchName(forcedSoftware));
    TraySession s;
    s.render(forcedSoftware, options);
    if (!s.start(true) || !s.launch({})) {
        return;
    }
    X11Windows x(s.session.display());
    const qint64 pid = s.session.pid();
    pause(5000);
    printMemory("  at start (main window and Setup)", s.session, options);
    TrayMenu menu = s.menu();
    // Each window in turn, left open a moment so it draws.
    const auto open = [&](const char* what, const std::function<bool()>& action) {
        if (!action()) {
            std::printf("  could not open %s\n", what);
        }
        pause(3000);
        std::printf("  opened %s; shown: %s\n", what, qPrintable(x.shown(pid).join(QStringLiteral(", "))));
    };
    open("Settings", [&] { return menu.click(QStringLiteral("Settings\u2026")); });
    open("the History window", [&] { return menu.click(QStringLiteral("Open History Window")); });
    open("the feedback sheet", [&] { return menu.click(QStringLiteral("Send Feedback\u2026")); });
    printMemory("  with every window open", s.session, options);
    std::printf("  closed: %s\n", qPrintable(x.closeAll(pid).join(QStringLiteral(", "))));
    pause(2000);
    // What is left (a dialog of a closed window) goes too.
    x.closeAll(pid);
    pause(2000);
    open("the tray popup", [&] { return menu.activate(); });
    x.closeAll(pid);
    pause(2000);
    std::printf("  shown now: %s\n", qPrintable(x.shown(pid).join(QStringLiteral(", "))));
    pause(options.idleSeconds * 1000);
    printMemory(qPrintable(QStringLiteral("  %1 s after closing them").arg(options.idleSeconds)), s.session, options);
    const int rest = options.releaseWaitSeconds - options.idleSeconds;
    if (rest > 0) {
        pause(rest * 1000);
        printMemory(qPrintable(QStringLiteral("  %1 s after closing them").arg(options.releaseWaitSeconds)), s.session, options);
    }
}

// A tiny Parakeet model (our generator's, as the on-device tests use it) installed where velka
// looks for the v3 release, and the preferences that select it; false with the reason printed.
bool installTinyParakeet(TraySession& s)
{
    const QString support = s.session.path("data") + QStringLiteral("/velka-support");
    const QString folder = support + QStringLiteral("/Models/ParakeetModels/parakeet-tdt-0.6b-v3");
    QProcess generator;
    generator.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VELKA_TINY_PARAKEET_SCRIPT), folder});
    if (!generator.waitForFinished(300000) || generator.exitCode() != 0) {
        std::printf("  cannot run: the tiny model could not be made: %s\n", generator.readAllStandardError().constData());
        return false;
    }
    s.session.extraEnvironment.insert(QStringLiteral("VELKA_APP_SUPPORT_DIR"), support);
    QFile defaults(s.session.path("config") + QStringLiteral("/Velka/defaults.json"));
    if (!defaults.open(QIODevice::WriteOnly)) {
        std::printf("  cannot write the preferences\n");
        return false;
    }
    defaults.write(R"({"transcription.mode": {"type": "string", "value": "local"},
                       "models.local.engine": {"type": "string", "value": "parakeet"},
                       "models.parakeet.version": {"type": "string", "value": "v3"}})");
    return true;
}

// `count` dictations on the test tone (Right Ctrl held a second each), into the Velka Cloud or,
// with `local`, into the on-device engine; the memory after 10, every 100 and at the end.
void dictationScenario(const Options& options, bool local)
{
    const int count = local ? options.localDictations : options.dictations;
    std::printf(local ? "%d dictations on the test tone into the on-device Parakeet engine (tiny test model), a set-up "
                        "user in the tray, default launch\n"
                      : "%d dictations on the test tone into the Velka Cloud (loopback fake), a set-up user in the tray, "
                        "default launch\n",
                count);
    velka::test::FakeHttpServer backend;
    TraySession s;
    s.render(false, options);
    // The state changes are what the driver follows (no text is logged).
    s.session.extraEnvironment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.velka.Velka.*.debug=true"));
    if (!s.start(true) || !s.setUpUser(backend) || (local && !installTinyParakeet(s)) || !withLibrary(s, options)
        || !s.launch({QStringLiteral("--autostart")})
        || !s.session.waitFor("[Hotkey] listener running")) {
        return;
    }
    pause(5000);
    printMemory("  before the first dictation", s.session, options);
    const auto key = [&](const char* action) {
        return s.session.xvfb().run(QStringLiteral("xdotool"), {QString::fromLatin1(action), QStringLiteral("Control_R")});
    };
    QElapsedTimer timer;
    timer.start();
    MemoryFigures afterTenth;
    for (int i = 1; i <= count; ++i) {
        const int recording = s.session.count("-> recording");
        const int ended = s.session.count("Updating stack count: 0 ");
        // Right Ctrl held about a second once the recording runs.
        if (!key("keydown") || !s.session.waitFor("-> recording", recording + 1, 20000)) {
            std::printf("  dictation %d did not start\n", i);
            key("keyup");
            return;
        }
        pause(1000);
        key("keyup");
        if (!s.session.waitFor("Updating stack count: 0 ", ended + 1, 60000)) {
            std::printf("  dictation %d did not end\n", i);
            return;
        }
        if (i == 10 || i % 100 == 0 || i == count) {
            pause(3000);
            printMemory(qPrintable(QStringLiteral("  after %1 dictations").arg(i)), s.session, options);
            if (i == 10) {
                afterTenth = MemoryFigures::of(s.session.pid());
            }
        }
    }
    const MemoryFigures last = MemoryFigures::of(s.session.pid());
    if (count > 10 && afterTenth.rss >= 0 && last.rss >= 0) {
        std::printf("  growth from the 10th to the %dth: RSS %+.1f MB, anonymous %+.1f MB\n", count,
                    (last.rss - afterTenth.rss) / 1024.0, (last.anonymous - afterTenth.anonymous) / 1024.0);
    }
    const int answered = int(backend.requestsFor("POST", QStringLiteral("/v1/transcriptions")).size());
    std::printf("  %d dictations in %.0f s (%d transcription requests to the cloud)\n", count, timer.elapsed() / 1000.0,
                answered);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const auto number = [&] { return i + 1 < arguments.size() ? arguments[++i].toInt() : 0; };
        if (argument == QStringLiteral("--idle")) {
            options.idleSeconds = number();
        } else if (argument == QStringLiteral("--dictations")) {
            options.dictations = number();
        } else if (argument == QStringLiteral("--local-dictations")) {
            options.localDictations = number();
        } else if (argument == QStringLiteral("--renderer") && i + 1 < arguments.size()) {
            options.forcedSoftware = {arguments[++i] == QStringLiteral("software")};
        } else if (argument == QStringLiteral("--under") && i + 1 < arguments.size()) {
            options.launcher = arguments[++i].split(u' ', Qt::SkipEmptyParts);
        } else if (argument == QStringLiteral("--release-wait")) {
            options.releaseWaitSeconds = number();
        } else if (argument == QStringLiteral("--mappings")) {
            options.mappings = true;
        } else if (argument == QStringLiteral("--library") && i + 1 < arguments.size()) {
            options.largeLibrary = arguments[++i] == QStringLiteral("large");
        } else {
            options.scenarios << argument;
        }
    }
    if (options.scenarios.isEmpty()) {
        options.scenarios = {QStringLiteral("tray"), QStringLiteral("main"), QStringLiteral("windows"),
                             QStringLiteral("dictations"), QStringLiteral("local")};
    }
    for (const QString& scenario : std::as_const(options.scenarios)) {
        if (scenario == QStringLiteral("dictations") || scenario == QStringLiteral("local")) {
            dictationScenario(options, scenario == QStringLiteral("local"));
            continue;
        }
        for (const bool forcedSoftware : options.forcedSoftware) {
            if (scenario == QStringLiteral("tray")) {
                idleScenario(options, true, forcedSoftware);
            } else if (scenario == QStringLiteral("main")) {
                idleScenario(options, false, forcedSoftware);
            } else if (scenario == QStringLiteral("windows")) {
                windowsScenario(options, forcedSoftware);
            } else {
                std::fprintf(stderr, "unknown scenario %s\n", qPrintable(scenario));
                return 2;
            }
        }
    }
    return 0;
}

#include "MemoryBench.moc"
