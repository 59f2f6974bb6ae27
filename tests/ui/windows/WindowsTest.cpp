#include "app/AppModel.h"
#include "support/app/FakeAppServices.h"
#include "ui/feedback/FeedbackWindowController.h"
#include "ui/settings/SettingsWindowController.h"
#include "ui/setup/PermissionsWindowController.h"
#include "ui/setup/SetupWindowController.h"
#include "ui/components/SoftShadow.h"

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
Q_IMPORT_QML_PLUGIN(Velka_ModelsPlugin)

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

// Whether the item is of the QML type `name` or one made from it.
bool isOfQmlType(const QObject* object, const char* name)
{
    const QByteArray prefix = QByteArray(name) + "_QMLTYPE_";
    for (const QMetaObject* meta = object->metaObject(); meta; meta = meta->superClass()) {
        if (QByteArray(meta->className()).startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

// The items drawn inside `root`, at any depth.
QList<QQuickItem*> descendants(QQuickItem* root)
{
    QList<QQuickItem*> out;
    for (QQuickItem* child : root->childItems()) {
        out << child << descendants(child);
    }
    return out;
}

// What the primary buttons and the switches of a window look like, as far as a test can see.
struct ControlLooks {
    int shownPrimary = 0;
    int disabledPrimary = 0;
    int switches = 0;

    // Every shown primary button casts its shadow, drawn with the button at 0.6 opacity while
    // disabled (not dropped), and every switch is the rounded one.
    void check(QQuickWindow* window, const char* where)
    {
        for (QQuickItem* item : descendants(window->contentItem())) {
            if (item->inherits("QQuickSwitch") && item->isVisible()) {
                ++switches;
                EXPECT_TRUE(isOfQmlType(item, "ToggleSwitch")) << where << ": " << item->metaObject()->className();
            }
            if (!isOfQmlType(item, "AccentButton") || !item->isVisible()) {
                continue;
            }
            ++shownPrimary;
            const QString title = item->property("text").toString();
            const bool enabled = item->isEnabled();
            disabledPrimary += enabled ? 0 : 1;
            EXPECT_DOUBLE_EQ(item->opacity(), enabled ? 1.0 : 0.6) << where << ": " << title.toStdString();
            QList<velka::ui::SoftShadow*> shadows;
            for (QQuickItem* part : descendants(item)) {
                if (auto* shadow = qobject_cast<velka::ui::SoftShadow*>(part)) {
                    shadows << shadow;
                }
            }
            ASSERT_EQ(shadows.size(), 1) << where << ": " << title.toStdString();
            EXPECT_TRUE(shadows.front()->isVisible()) << where << ": " << title.toStdString() << (enabled ? "" : " (disabled)");
            qreal opacity = 1;
            for (QQuickItem* up = shadows.front(); up && up != item; up = up->parentItem()) {
                opacity *= up->opacity();
            }
            EXPECT_DOUBLE_EQ(opacity, 1.0) << where << ": " << title.toStdString() << ": the shadow fades with the button only";
        }
    }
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

// The primary buttons of the Settings panes, the feedback sheet and the Setup window, enabled and
// disabled (Send, before there is anything to send), and every switch of these windows.
TEST_F(Windows, PrimaryButtonsCastTheirShadowAndSwitchesAreRounded)
{
    ControlLooks looks;
    SettingsWindowController settings(SettingsWindowPorts{});
    settings.show(*model);
    QQuickWindow* settingsWindow = settings.host().window();
    ASSERT_NE(settingsWindow, nullptr) << QmlWarnings::messages().join(QLatin1Char('\n')).toStdString();
    for (PreferencesTab tab : {PreferencesTab::general, PreferencesTab::hotkeys, PreferencesTab::models, PreferencesTab::text,
                               PreferencesTab::history}) {
        model->setPreferencesTab(tab);
        QCoreApplication::processEvents();
        looks.check(settingsWindow, "Settings");
    }
    const int settingsPrimary = looks.shownPrimary;
    EXPECT_GT(settingsPrimary, 0) << "the Models pane's download button";

    FeedbackWindowController feedback;
    model->setIsFeedbackSheetPresented(true);
    feedback.show(*model);
    ASSERT_NE(feedback.host().window(), nullptr);
    QCoreApplication::processEvents();
    looks.check(feedback.host().window(), "Feedback");

    SetupWindowController setup;
    model->setMicrophonePermission(PermissionState::denied);
    setup.show(*model);
    ASSERT_NE(setup.host().window(), nullptr);
    QCoreApplication::processEvents();
    looks.check(setup.host().window(), "Setup");

    EXPECT_GE(looks.disabledPrimary, 1) << "Send Feedback is disabled";
    EXPECT_GE(looks.switches, 5) << "Settings' and the feedback sheet's switches were seen";
    EXPECT_TRUE(QmlWarnings::messages().isEmpty()) << QmlWarnings::messages().join('\n').toStdString();
}

} // namespace
} // namespace velka::test
