#include "AppFolderFixture.h"

#include "core/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velka;
using velka::test::ScopedEnv;

namespace {

// A fresh home and data folder, so the default root and "~" land in a temporary place.
class AppPathsTest : public ::testing::Test {
protected:
    AppPathsTest()
        : m_home("HOME", m_dir.filePath("home").toUtf8()),
          m_data("XDG_DATA_HOME", m_dir.filePath("data").toUtf8()),
          m_override(ScopedEnv::unset("VELKA_APP_SUPPORT_DIR"))
    {
    }
    QString home() const { return m_dir.filePath("home"); }
    QString data() const { return m_dir.filePath("data"); }
    QString scratch() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    ScopedEnv m_home;
    ScopedEnv m_data;
    ScopedEnv m_override;
};

} // namespace

TEST_F(AppPathsTest, OverrideIsTrimmedThenExpanded)
{
    const QString previous = QDir::currentPath();
    QDir::setCurrent(scratch());
    struct Restore {
        QString path;
        ~Restore() { QDir::setCurrent(path); }
    } restore{previous};
    struct Case {
        QByteArray value;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"~/tmp/alt", home() + "/tmp/alt"},
        {"  ~/tmp/alt \n", home() + "/tmp/alt"},      // a tilde after white space is still the home folder
        {"~", home()},
        {"~root/alt", "/root/alt"},
        {"~no-such-user-velka/x", scratch() + "/~no-such-user-velka/x"},
        {"\t" + scratch().toUtf8() + "/x  ", scratch() + "/x"},
        {"relative/root", scratch() + "/relative/root"},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {" \n\t", std::nullopt},
    };
    for (const auto& c : cases) {
        ScopedEnv env("VELKA_APP_SUPPORT_DIR", c.value);
        EXPECT_EQ(AppPaths::appSupportDirectoryOverride(), c.expected) << c.value.toStdString();
    }
    {
        auto unset = ScopedEnv::unset("VELKA_APP_SUPPORT_DIR");
        EXPECT_EQ(AppPaths::appSupportDirectoryOverride(), std::nullopt);
    }
    // Reading the override touches no disk.
    EXPECT_FALSE(QFileInfo::exists(home() + "/tmp"));
}

TEST_F(AppPathsTest, FoldersAreCreatedUnderTheRootOnEveryCall)
{
    // Default root: "Velka" in the XDG data folder.
    EXPECT_EQ(AppPaths::appSupportDirectory(), data() + "/Velka");
    struct Case {
        QString (*function)();
        const char* name;
    };
    const Case cases[] = {
        {&AppPaths::recordingsDirectory, "Recordings"},
        {&AppPaths::transcriptsDirectory, "Transcripts"},
        {&AppPaths::inboxDirectory, "Inbox"},
        {&AppPaths::modelsDirectory, "Models"},
        {&AppPaths::pendingDeletesDirectory, "PendingDeletes"},
    };
    for (const auto& c : cases) {
        const QString path = c.function();
        EXPECT_EQ(path, data() + "/Velka/" + c.name);
        EXPECT_TRUE(QFileInfo(path).isDir()) << c.name;
    }

    // White space alone keeps the default root.
    {
        ScopedEnv blank("VELKA_APP_SUPPORT_DIR", "   ");
        EXPECT_EQ(AppPaths::inboxDirectory(), data() + "/Velka/Inbox");
    }

    // A changed variable takes effect on the next call; parents are created.
    ScopedEnv env("VELKA_APP_SUPPORT_DIR", "~/tmp/alt");
    EXPECT_EQ(AppPaths::inboxDirectory(), home() + "/tmp/alt/Inbox");
    EXPECT_TRUE(QFileInfo(home() + "/tmp/alt/Inbox").isDir());

    // A folder removed while running comes back empty.
    QFile(home() + "/tmp/alt/Inbox/a.json").open(QIODevice::WriteOnly);
    ASSERT_TRUE(QDir(home() + "/tmp/alt/Inbox").removeRecursively());
    EXPECT_EQ(AppPaths::inboxDirectory(), home() + "/tmp/alt/Inbox");
    EXPECT_TRUE(QDir(home() + "/tmp/alt/Inbox").isEmpty());
}

TEST_F(AppPathsTest, AFileInPlaceOfTheRootFailsEveryFolder)
{
    const QString blocked = scratch() + "/blocked";
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ScopedEnv env("VELKA_APP_SUPPORT_DIR", blocked.toUtf8());

    for (auto function : {&AppPaths::appSupportDirectory, &AppPaths::recordingsDirectory,
                          &AppPaths::transcriptsDirectory, &AppPaths::inboxDirectory,
                          &AppPaths::modelsDirectory, &AppPaths::pendingDeletesDirectory}) {
        try {
            function();
            ADD_FAILURE() << "expected a failure";
        } catch (const AppPathsError& error) {
            EXPECT_NE(error.code(), 0);
            EXPECT_TRUE(error.message().startsWith("The folder “" + blocked)) << error.message().toStdString();
        }
    }
    EXPECT_TRUE(QFileInfo(blocked).isFile()); // the file in the way is left alone
}

TEST(SafeFileNameComponent, RejectsNamesThatLeaveTheFolder)
{
    struct Case {
        QString name;
        bool safe;
    };
    const Case cases[] = {
        {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", true},
        {"2025-03-01T14-05-09Z", true},
        {"2025-03-01T14-05-09Z_import_Meeting notes", true},
        {"name.with.dots", true},
        {"", false},
        {"..", false},
        {".", false},
        {".hidden", false},
        {"../outside", false},
        {"a/b", false},
        {"/etc/passwd", false},
        {"a\\b", false},
        {"a..b", false},
        {QString("a") + QChar(u'\0') + "b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSafeFileNameComponent(c.name), c.safe) << c.name.toStdString();
    }
}
