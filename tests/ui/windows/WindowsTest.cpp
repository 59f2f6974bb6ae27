#include "app/AppModel.h"
#include "support/app/FakeAppServices.h"
#include "ui/feedback/FeedbackWindowController.h"
#include "ui/settings/SettingsWindowController.h"
#include "ui/setup/PermissionsWindowController.h"
#include "ui/setup/SetupWindowController.h"

#include <QCoreApplication>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Velka_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Velka_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Velka_SetupPlugin)
Q_IMPORT_QML_PLUGIN(Velka_FeedbackPlugin)

namespace velka::test {
namespace {

using namespace velka::ui;

// Fails the test on any QML warning (a missing property, a type error, a binding loop).
class QmlWarnings {
public:
    QmlWarnings() { s_messages.clear(); m_previous = qInstallMessageHandler(&QmlWarnings::handler); }
    ~QmlWarnings() { qInstallMessageHandler(m_previous); }
    static QStringList messages() { return s_messages; }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg
            && (message.contains(QLatin1String(".qml")) || message.contains(QLatin1String("QML")))) {
            s_messages << message;
        }
    }
    static inline QStringList s_messages;
    QtMessageHandler m_previous = nullptr;
};

class Windows : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = env.makeModel(AppModelOptions{true});
        env.clock.runDue();
    }
    FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
    QmlWarnings warnings;
};

TEST_F(Windows, SettingsOpensOnTheModelsTabAndIsReusedUntilClosed)
{
    SettingsWindowController settings(SettingsWindowPorts{});
    model->setPreferencesTab(PreferencesTab::general);
    settings.show(*model);
    QQuickWindow* window = settings.host().window();
    ASSERT_NE(window, nullptr) << QmlWarnings::messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(window->size(), QSize(820, 620));
    EXPECT_EQ(window->minimumSize(), QSize(760, 560));
    EXPECT_EQ(window->title(), QStringLiteral("Settings"));
    QCoreApplication::processEvents();

    for (PreferencesTab tab : {PreferencesTab::hotkeys, PreferencesTab::models, PreferencesTab::text,
                               PreferencesTab::history, PreferencesTab::general}) {
        model->setPreferencesTab(tab);
        QCoreApplication::processEvents();
    }
    settings.show(*model);
    EXPECT_EQ(settings.host().createdCount(), 1);
    window->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(settings.host().window(), nullptr);
    settings.show(*model);
    EXPECT_EQ(settings.host().createdCount(), 2);
    EXPECT_TRUE(QmlWarnings::messages().isEmpty()) << QmlWarnings::messages().join('\n').toStdString();
}

TEST_F(Windows, SetupIsFixedSizeAndPollsWhileShown)
{
    SetupWindowController setup;
    model->setMicrophonePermission(PermissionState::denied);
    setup.show(*model);
    QQuickWindow* window = setup.host().window();
    ASSERT_NE(window, nullptr) << QmlWarnings::messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(window->size(), QSize(660, 430));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    const int reads = env.permissions->reads;
    EXPECT_GT(reads, 0) << "showing refreshes";
    model->setMicrophonePermission(PermissionState::authorized);
    model->setAccessibilityPermission(PermissionState::authorized);
    QCoreApplication::processEvents();
    window->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(setup.host().window(), nullptr);
    EXPECT_TRUE(QmlWarnings::messages().isEmpty()) << QmlWarnings::messages().join('\n').toStdString();
}

TEST_F(Windows, PermissionsPageLoads)
{
    PermissionsWindowController permissions;
    permissions.show(*model);
    ASSERT_NE(permissions.host().window(), nullptr) << QmlWarnings::messages().join(QLatin1Char('\n')).toStdString();
    QCoreApplication::processEvents();
    EXPECT_TRUE(QmlWarnings::messages().isEmpty()) << QmlWarnings::messages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(Windows, FeedbackWindowClosingEndsThePresentation)
{
    FeedbackWindowController feedback;
    model->setIsFeedbackSheetPresented(true);
    feedback.show(*model);
    QQuickWindow* window = feedback.host().window();
    ASSERT_NE(window, nullptr) << QmlWarnings::messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(window->width(), 520);
    QCoreApplication::processEvents();
    window->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->isFeedbackSheetPresented());
    EXPECT_TRUE(QmlWarnings::messages().isEmpty()) << QmlWarnings::messages().join('\n').toStdString();
}

} // namespace
} // namespace velka::test
