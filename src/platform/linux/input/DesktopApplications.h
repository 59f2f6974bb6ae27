#pragma once

#include "input/TextInsertionPlatform.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace velka::linux_input {

// One application's .desktop file: what identifies and names it.
struct DesktopEntry {
    QString id; // file name without ".desktop"
    QString name;
    QString startupWMClass;
    QStringList categories;
};

// The installed applications' desktop files, looked up by id or window class.
class DesktopEntryIndex {
public:
    // `applicationDirs`: folders holding .desktop files; by default the XDG data dirs'
    // "applications" folders with the Flatpak exports.
    explicit DesktopEntryIndex(QStringList applicationDirs = defaultApplicationDirs());

    std::optional<DesktopEntry> find(const QString& id);
    std::optional<DesktopEntry> findByWindowClass(const QString& wmClass);

    static QStringList defaultApplicationDirs();
    // Parses the [Desktop Entry] group; no value when it is not one.
    static std::optional<DesktopEntry> parse(const QString& id, const QByteArray& content);
    // A desktop id taken from another program (window property, process data) is used in a file
    // name only when it is a plain name: letters, digits, '.', '_' and '-', not starting with '.'.
    static bool isSafeId(const QString& id);

private:
    void loadAll();

    QStringList m_dirs;
    QHash<QString, std::optional<DesktopEntry>> m_byId;
    bool m_loadedAll = false;
    QList<DesktopEntry> m_all;
};

// The desktop id in a process's systemd scope ("app-gnome-org.gnome.TextEditor-1234.scope",
// "app-flatpak-md.obsidian.Obsidian-5678.scope"), from the text of /proc/<pid>/cgroup.
std::optional<QString> desktopIdFromCgroup(const QString& cgroupText);
// The same for a running process (none for pid 0 or an unreadable cgroup file).
std::optional<QString> scopeIdOfProcess(quint32 pid);

// What the window system says about the focused window.
struct WindowIdentity {
    QString gtkApplicationId; // _GTK_APPLICATION_ID
    QString wmClassInstance;  // WM_CLASS, first part
    QString wmClassClass;     // WM_CLASS, second part
    quint32 pid = 0;          // _NET_WM_PID
};

// Picks the application's desktop id and display name: the systemd scope's id, the GTK
// application id, the window class (exact, lower-case, the instance, StartupWMClass), in that
// order; an application without a desktop file keeps its class as identifier.
std::optional<FrontmostApplication> resolveApplication(const WindowIdentity& window,
                                                       const std::optional<QString>& scopeId,
                                                       DesktopEntryIndex& index);

} // namespace velka::linux_input
