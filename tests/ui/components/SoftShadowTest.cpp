#include "ui/components/SoftShadow.h"

#include "support/RunTask.h"

#include <QColor>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

Q_IMPORT_QML_PLUGIN(Velka_ComponentsPlugin)

namespace {

// A white card with the switcher's shadow (black at 0.3, blur 20, 10 down) on a white window,
// drawn as the screen shows it; at 200 % when the test runs with QT_SCALE_FACTOR=2.
class SoftShadowScene : public ::testing::Test {
protected:
    static constexpr int cardX = 60;
    static constexpr int cardY = 30;
    static constexpr int cardWidth = 240;
    static constexpr int cardHeight = 120;
    static constexpr int blur = 20;
    static constexpr int offsetY = 10;

    void SetUp() override
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(QStringLiteral(R"(
import QtQuick
import Velka.Components
Window {
    width: 360; height: 260; color: "white"; visible: true
    SoftShadow {
        x: %1; y: %2; width: %3; height: %4
        radius: 12; blur: %5; offsetY: %6; color: Qt.rgba(0, 0, 0, 0.3)
    }
    Rectangle { x: %1; y: %2; width: %3; height: %4; radius: 12; color: "white" }
}
)")
                              .arg(cardX)
                              .arg(cardY)
                              .arg(cardWidth)
                              .arg(cardHeight)
                              .arg(blur)
                              .arg(offsetY)
                              .toUtf8(),
                          QUrl());
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_NE(window, nullptr) << component.errorString().toStdString();
        // A window grabbed before it is shown on the screen may be drawn without its scale.
        ASSERT_TRUE(velka::test::waitUntil([&] { return window->isExposed(); }));
        ratio = window->effectiveDevicePixelRatio();
        image = window->grabWindow();
        ASSERT_FALSE(image.isNull());
    }

    // The grey level at a point given in points.
    int grey(qreal x, qreal y) const
    {
        const QPoint pixel(int(std::floor(x * ratio)), int(std::floor(y * ratio)));
        return qGray(image.pixel(pixel));
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QImage image;
    qreal ratio = 1;
};

// Below the card the shadow darkens the window most at the card's edge and lightens step by step
// with every device pixel until it is gone, without a flat band; the shadow's own edge (the
// card's moved down) is about half as dark as the shadow at its darkest.
TEST_F(SoftShadowScene, FadesSmoothlyFromTheCardsEdge)
{
    const qreal column = cardX + cardWidth / 2.0;
    const qreal bottom = cardY + cardHeight;
    const int darkest = grey(column, bottom + 0.5 / ratio);
    EXPECT_LT(darkest, 215) << "the shadow is drawn at the card's edge";
    const int shadowEdge = grey(column, bottom + offsetY + 0.5 / ratio);
    const int fullShade = 255 - int(std::lround(0.3 * 255));
    EXPECT_NEAR(shadowEdge, 255 - (255 - fullShade) / 2, 8) << "half the shade where the blurred edge lies";

    int previous = darkest;
    int pixel = 1;
    for (; previous < 240; ++pixel) {
        const int level = grey(column, bottom + (pixel + 0.5) / ratio);
        EXPECT_GT(level, previous) << "a flat or darker run " << pixel << " device pixels below the card";
        if (level <= previous) {
            break;
        }
        previous = level;
    }
    // Gone a blur and a half beyond the shadow's edge.
    EXPECT_GE(grey(column, bottom + offsetY + 1.5 * blur + 1), 254);
    EXPECT_EQ(grey(column, bottom + offsetY + 1.5 * blur + 6), 255);
}

// Every column under the card's straight edge has the same shade (the picture's middle is
// stretched there without a seam), and opposite sides mirror each other about the shadow's
// centre (the card's, moved down), so no piece of the picture is misplaced.
TEST_F(SoftShadowScene, StraightEdgesAreEvenAndOppositeSidesAlike)
{
    const qreal row = cardY + cardHeight + offsetY;
    const int middle = grey(cardX + cardWidth / 2.0, row);
    for (qreal x = cardX + 12 + 1.5 * blur; x <= cardX + cardWidth - 12 - 1.5 * blur; x += 1 / ratio) {
        EXPECT_NEAR(grey(x, row), middle, 1) << "at x " << x;
    }

    // Left and right at the shadow's middle height; above and below the card in its middle and
    // near its corners.
    const qreal centreY = cardY + cardHeight / 2.0 + offsetY;
    for (qreal d = 0.5 / ratio; d < 1.5 * blur + 4; d += 1 / ratio) {
        const int left = grey(cardX - d, centreY);
        const int right = grey(cardX + cardWidth + d, centreY);
        EXPECT_NEAR(left, right, 1) << d << " points beside the card";
        if (d < cardY) {
            for (const qreal x : {cardX + cardWidth / 2.0, cardX + 8.0, cardX + cardWidth - 8.0}) {
                const int above = grey(x, cardY - d);
                const int below = grey(x, cardY + cardHeight + 2.0 * offsetY + d);
                EXPECT_NEAR(above, below, 1) << d << " points above and below the shadow, at x " << x;
            }
        }
    }
    EXPECT_LT(grey(cardX + cardWidth + 0.5, centreY), 240) << "the side is shaded";
    EXPECT_EQ(grey(cardX + cardWidth + 1.5 * blur + 6, centreY), 255);
}

// A shadow whose blur changes (a hovered button) after the page under it has scrolled away and
// back is drawn under its shape, not where the shape was while the page was scrolled.
TEST(SoftShadowOnAMovingPage, StaysUnderItsShapeWhenItChangesAfterAScroll)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Velka.Components
Window {
    id: w
    width: 360; height: 300; color: "white"; visible: true
    property bool scrolled: false
    property bool hovered: false
    Flickable {
        anchors.fill: parent
        clip: true
        contentHeight: 600
        contentY: w.scrolled ? 80 : 0
        SoftShadow {
            x: 40; y: 150; width: 240; height: 48
            radius: 8; blur: w.hovered ? 12 : 8; offsetY: 4; color: Qt.rgba(0, 0, 0, 0.5)
        }
        Rectangle { x: 40; y: 150; width: 240; height: 48; radius: 8; color: "white" }
    }
}
)",
                      QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    ASSERT_TRUE(velka::test::waitUntil([&] { return window->isExposed(); }));
    const auto drawnAfter = [&](const char* property, bool value) {
        QSignalSpy frames(window.get(), &QQuickWindow::frameSwapped);
        window->setProperty(property, value);
        window->update();
        return frames.wait(int(velka::test::kPatience.count()));
    };
    ASSERT_TRUE(drawnAfter("scrolled", true));
    ASSERT_TRUE(drawnAfter("scrolled", false));
    ASSERT_TRUE(drawnAfter("hovered", true));

    // What reached the screen: the scene graph draws a changed frame only where it changed.
    const QImage image = window->screen()->grabWindow(window->winId()).toImage();
    const qreal ratio = window->effectiveDevicePixelRatio();
    const auto grey = [&](qreal x, qreal y) { return qGray(image.pixel(QPoint(int(x * ratio), int(y * ratio)))); };
    EXPECT_LT(grey(160, 150 + 48 + 4), 200) << "shaded just below the shape";
    for (qreal y = 40; y < 120; y += 4) {
        EXPECT_EQ(grey(160, y), 255) << "no shadow " << y << " points down, where the shape was while scrolled";
    }
}

} // namespace
