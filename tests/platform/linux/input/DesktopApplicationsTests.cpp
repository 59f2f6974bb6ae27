#include "platform/linux/input/DesktopApplications.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velka;
using namespace velka::linux_input;

namespace {
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}
} // namespace

TEST(DesktopApplications, SafeIdsAndScopes)
{
    for (const char* ok : {"org.gnome.TextEditor", "firefox", "md.obsidian.Obsidian", "code-oss", "_x"}) {
        EXPECT_TRUE(DesktopEntryIndex::isSafeId(ok)) << ok;
    }
    for (const char* bad : {"", "../etc/passwd", "a/b", ".hidden", "a..b", "a b", "x\n", "é"}) {
        EXPECT_FALSE(DesktopEntryIndex::isSafeId(QString::fromUtf8(bad))) << bad;
    }
    struct Case {
        const char* cgroup;
        std::optional<QString> id;
    };
    const Case cases[] = {
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.TextEditor-4242.scope\n",
         QStringLiteral("org.gnome.TextEditor")},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-flatpak-md.obsidian.Obsidian-123.scope",
         QStringLiteral("md.obsidian.Obsidian")},
        {"0::/user.slice/.../app-gnome-gnome\\x2dterminal-99.scope", QStringLiteral("gnome-terminal")},
        {"0::/user.slice/.../app-gnome-firefox.desktop-77.scope", QStringLiteral("firefox")},
        {"0::/user.slice/.../app-gnome-..\\x2f..-1.scope", std::nullopt},
        {"0::/user.slice/user-1000.slice/session-2.scope", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(desktopIdFromCgroup(QString::fromUtf8(c.cgroup)), c.id) << c.cgroup;
    }
}

TEST(DesktopApplications, ResolvesTheFocusedWindowToItsDesktopFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.filePath("org.gnome.TextEditor.desktop"),
              "[Desktop Entry]\nName=Text Editor\nName[de]=Texteditor\nCategories=GNOME;Utility;TextEditor;\n");
    writeFile(dir.filePath("obsidian.desktop"), "[Desktop Entry]\nName=Obsidian\nStartupWMClass=obsidian\n");
    writeFile(dir.filePath("org.gnome.Terminal.desktop"),
              "[Desktop Entry]\nName=Terminal\nCategories=GNOME;System;TerminalEmulator;\n");
    writeFile(dir.filePath("code.desktop"), "[Desktop Entry]\nName=Visual Studio Code\nStartupWMClass=Code\n");
    writeFile(dir.filePath("broken.desktop"), "no group here\n");
    DesktopEntryIndex index({dir.path()});

    struct Case {
        const char* name;
        WindowIdentity window;
        std::optional<QString> scope;
        QString id;
        QString displayName;
        bool terminal;
    };
    const Case cases[] = {
        {"GTK application id", {"org.gnome.TextEditor", "gnome-text-editor", "Gnome-text-editor", 0}, std::nullopt,
         "org.gnome.TextEditor", "Text Editor", false},
        {"scope id wins", {"", "x", "X", 0}, QStringLiteral("org.gnome.Terminal"), "org.gnome.Terminal", "Terminal",
         true},
        {"lower-cased class", {"", "obsidian", "Obsidian", 0}, std::nullopt, "obsidian", "Obsidian", false},
        {"StartupWMClass", {"", "code", "Code", 0}, std::nullopt, "code", "Visual Studio Code", false},
        {"no desktop file: the class stands in", {"", "xeyes", "XEyes", 0}, std::nullopt, "XEyes", "XEyes", false},
        {"unsafe ids are never used as file names", {"../../etc/passwd", "../x", "", 0}, std::nullopt, "", "", false},
        {"a file without the group is not an application", {"", "broken", "broken", 0}, std::nullopt, "broken",
         "broken", false},
    };
    for (const auto& c : cases) {
        const auto app = resolveApplication(c.window, c.scope, index);
        if (c.id.isEmpty()) {
            EXPECT_FALSE(app.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(app.has_value()) << c.name;
        EXPECT_EQ(app->identifier, c.id) << c.name;
        EXPECT_EQ(app->displayName, c.displayName) << c.name;
        EXPECT_EQ(app->isTerminal, c.terminal) << c.name;
    }
}
