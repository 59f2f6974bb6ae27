#include "ui/setup/DesktopSettingsLauncher.h"

#include <QSet>

#include <gtest/gtest.h>

namespace velka::test {
namespace {

using ui::DesktopSettingsLauncher;
using ui::ProgramCommand;

class FakeLauncher final : public ui::ProgramLauncher {
public:
    QSet<QString> installed;
    bool startSucceeds = true;
    QList<ProgramCommand> started;
    QString findExecutable(const QString& name) const override
    {
        return installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
    }
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        started.append({program, arguments});
        return startSucceeds;
    }
};

TEST(DesktopSettingsLauncher, SoundSettingsPerDesktop)
{
    struct Case {
        QString desktop;
        QStringList installed;
        std::optional<ProgramCommand> expected;
    };
    const QStringList all = {QStringLiteral("gnome-control-center"), QStringLiteral("systemsettings"),
                             QStringLiteral("pavucontrol"), QStringLiteral("cinnamon-settings")};
    const QList<Case> cases = {
        {QStringLiteral("GNOME"), all, ProgramCommand{QStringLiteral("/usr/bin/gnome-control-center"), {QStringLiteral("sound")}}},
        {QStringLiteral("ubuntu:GNOME"), all,
         ProgramCommand{QStringLiteral("/usr/bin/gnome-control-center"), {QStringLiteral("sound")}}},
        {QStringLiteral("KDE"), all, ProgramCommand{QStringLiteral("/usr/bin/systemsettings"), {QStringLiteral("kcm_pulseaudio")}}},
        {QStringLiteral("XFCE"), all, ProgramCommand{QStringLiteral("/usr/bin/pavucontrol"), {}}},
        {QStringLiteral("X-Cinnamon:Cinnamon"), all, ProgramCommand{QStringLiteral("/usr/bin/cinnamon-settings"), {QStringLiteral("sound")}}},
        {QStringLiteral("GNOME"), {}, std::nullopt},
        {QStringLiteral("Sway"), all, std::nullopt},
        {QString(), all, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop.toStdString());
        FakeLauncher launcher;
        launcher.installed = QSet<QString>(c.installed.begin(), c.installed.end());
        EXPECT_EQ(DesktopSettingsLauncher::soundSettingsCommand(c.desktop, launcher), c.expected);
    }
}

TEST(DesktopSettingsLauncher, OnlyTheMicrophoneHasAPageAndFailedLaunchesReportNone)
{
    auto launcher = std::make_shared<FakeLauncher>();
    launcher->installed = {QStringLiteral("gnome-control-center")};
    DesktopSettingsLauncher opener(QStringLiteral("GNOME"), launcher);

    EXPECT_FALSE(opener.openPrivacy(PermissionKind::accessibility));
    EXPECT_TRUE(launcher->started.isEmpty());

    EXPECT_TRUE(opener.openPrivacy(PermissionKind::microphone));
    ASSERT_EQ(launcher->started.size(), 1);
    EXPECT_EQ(launcher->started[0].arguments, QStringList{QStringLiteral("sound")});

    launcher->startSucceeds = false;
    EXPECT_FALSE(opener.openPrivacy(PermissionKind::microphone)) << "the caller then shows the in-app page";
}

} // namespace
} // namespace velka::test
