#include "support/RunTask.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

Q_IMPORT_QML_PLUGIN(Velka_ComponentsPlugin)

namespace {

// An enabled primary button answers the pointer (its highlight and shadow grow); a disabled one
// looks the same with the pointer over it as without.
TEST(AccentButtonUnderThePointer, OnlyAnEnabledButtonAnswers)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    for (const bool enabled : {true, false}) {
        QQmlComponent component(&engine);
        component.setData(QStringLiteral(R"(
import QtQuick
import Velka.Components
Window {
    width: 300; height: 160; color: "white"; visible: true
    AccentButton { x: 60; y: 50; width: 180; text: "Send Feedback"; enabled: %1 }
}
)")
                              .arg(enabled ? QStringLiteral("true") : QStringLiteral("false"))
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_NE(window, nullptr) << component.errorString().toStdString();
        ASSERT_TRUE(velka::test::waitUntil([&] { return window->isExposed(); }));
        QTest::mouseMove(window.get(), QPoint(5, 5));
        const QImage resting = window->grabWindow();

        QTest::mouseMove(window.get(), QPoint(150, 65));
        if (enabled) {
            EXPECT_TRUE(velka::test::waitUntil([&] { return window->grabWindow() != resting; }))
                << "an enabled button lights up under the pointer";
        } else {
            // Longer than the hover animation takes.
            QTest::qWait(500);
            EXPECT_TRUE(window->grabWindow() == resting) << "a disabled button does not answer the pointer";
        }
    }
}

} // namespace
