#include "platform/linux/input/DesktopApplications.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace velka::linux_input {

namespace {
constexpr qint64 kMaxDesktopFileBytes = 256 * 1024;
}

DesktopEntryIndex::DesktopEntryIndex(QStringList applicationDirs) : m_dirs(std::move(applicationDirs)) {}

QStringList DesktopEntryIndex::defaultApplicationDirs()
{
    QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    dirs << QDir::homePath() + QStringLiteral("/.local/share/flatpak/exports/share/applications")
         << QStringLiteral("/var/lib/flatpak/exports/share/applications")
         << QStringLiteral("/var/lib/snapd/desktop/applications");
    dirs.removeDuplicates();
    return dirs;
}

bool DesktopEntryIndex::isSafeId(const QString& id)
{
    static const QRegularExpression plain(QStringLiteral("\\A[A-Za-z0-9_-][A-Za-z0-9._-]{0,250}\\z"));
    return plain.match(id).hasMatch() && !id.contains(QStringLiteral(".."));
}

std::optional<DesktopEntry> DesktopEntryIndex::parse(const QString& id, const QByteArray& content)
{
    DesktopEntry entry;
    entry.id = id;
    bool inGroup = false;
    bool sawGroup = false;
    for (const QByteArray& rawLine : content.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        if (line.startsWith('[')) {
            inGroup = line == "[Desktop Entry]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup) {
            continue;
        }
        const int eq = line.indexOf('=');
        if (eq <= 0) {
            continue;
        }
        const QByteArray key = line.left(eq).trimmed();
        const QString value = QString::fromUtf8(line.mid(eq + 1).trimmed());
        if (key == "Name") {
            entry.name = value;
        } else if (key == "StartupWMClass") {
            entry.startupWMClass = value;
        } else if (key == "Categories") {
            entry.categories = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        }
    }
    if (!sawGroup) {
        return std::nullopt;
    }
    if (entry.name.isEmpty()) {
        entry.name = id;
    }
    return entry;
}

std::optional<DesktopEntry> DesktopEntryIndex::find(const QString& id)
{
    if (!isSafeId(id)) {
        return std::nullopt;
    }
    if (auto it = m_byId.constFind(id); it != m_byId.constEnd()) {
        return *it;
    }
    std::optional<DesktopEntry> found;
    for (const QString& dir : std::as_const(m_dirs)) {
        QFile file(dir + QLatin1Char('/') + id + QStringLiteral(".desktop"));
        if (file.size() > kMaxDesktopFileBytes || !file.open(QIODevice::ReadOnly)) {
            continue;
        }
        found = parse(id, file.read(kMaxDesktopFileBytes));
        if (found) {
            break;
        }
    }
    m_byId.insert(id, found);
    return found;
}

void DesktopEntryIndex::loadAll()
{
    if (m_loadedAll) {
        return;
    }
    m_loadedAll = true;
    for (const QString& dir : std::as_const(m_dirs)) {
        const QDir folder(dir);
        for (const QString& name : folder.entryList({QStringLiteral("*.desktop")}, QDir::Files)) {
            const QString id = name.chopped(8);
            if (auto entry = find(id)) {
                m_all << *entry;
            }
        }
    }
}

std::optional<DesktopEntry> DesktopEntryIndex::findByWindowClass(const QString& wmClass)
{
    if (wmClass.isEmpty()) {
        return std::nullopt;
    }
    loadAll();
    for (const auto& entry : std::as_const(m_all)) {
        if (!entry.startupWMClass.isEmpty() && entry.startupWMClass.compare(wmClass, Qt::CaseInsensitive) == 0) {
            return entry;
        }
    }
    return std::nullopt;
}

std::optional<QString> scopeIdOfProcess(quint32 pid)
{
    if (pid == 0) {
        return std::nullopt;
    }
    QFile file(QStringLiteral("/proc/%1/cgroup").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return desktopIdFromCgroup(QString::fromUtf8(file.read(64 * 1024)));
}

std::optional<QString> desktopIdFromCgroup(const QString& cgroupText)
{
    // app-<launcher>-<desktop id>-<random or pid>.scope, with the id's own dashes escaped as \x2d.
    static const QRegularExpression scope(QStringLiteral(R"(/app-(?:[^-/]+)-([^/]+)-[^-/]+\.scope)"));
    const auto match = scope.match(cgroupText);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    QString id = match.captured(1);
    id.replace(QStringLiteral("\\x2d"), QStringLiteral("-"));
    if (id.endsWith(QStringLiteral(".desktop"))) {
        id.chop(8);
    }
    if (!DesktopEntryIndex::isSafeId(id)) {
        return std::nullopt;
    }
    return id;
}

std::optional<FrontmostApplication> resolveApplication(const WindowIdentity& window,
                                                       const std::optional<QString>& scopeId,
                                                       DesktopEntryIndex& index)
{
    auto make = [](const DesktopEntry& entry) {
        return FrontmostApplication{entry.id, entry.name, isTerminalApplication(entry.id, entry.categories)};
    };
    QStringList candidates;
    if (scopeId) {
        candidates << *scopeId;
    }
    candidates << window.gtkApplicationId << window.wmClassClass << window.wmClassClass.toLower()
               << window.wmClassInstance << window.wmClassInstance.toLower();
    for (const QString& id : std::as_const(candidates)) {
        if (id.isEmpty()) {
            continue;
        }
        if (auto entry = index.find(id)) {
            return make(*entry);
        }
    }
    if (auto entry = index.findByWindowClass(window.wmClassClass)) {
        return make(*entry);
    }
    if (auto entry = index.findByWindowClass(window.wmClassInstance)) {
        return make(*entry);
    }
    for (const QString& id : std::as_const(candidates)) {
        if (!id.isEmpty() && DesktopEntryIndex::isSafeId(id)) {
            return FrontmostApplication{id, id, isTerminalApplication(id)};
        }
    }
    return std::nullopt;
}

} // namespace velka::linux_input
