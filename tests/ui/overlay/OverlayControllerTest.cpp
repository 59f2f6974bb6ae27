#include "ui/overlay/ModelSwitcherController.h"
#include "ui/overlay/RecordingOverlayController.h"

#include "support/app/FakeAppServices.h"
#include "support/ui/FakeOverlayPlatform.h"

#include <gtest/gtest.h>

namespace velka::ui {
namespace {

using namespace std::chrono_literals;

// Two 1000×800 screens side by side; the left one has a 30-point panel at the top.
struct OverlayRig {
    OverlayRig()
    {
        platform.screenList = {test::FakeOverlayPlatform::screen(u"left"_qs, {0, 0, 1000, 800}, {0, 30, 1000, 770}),
                               test::FakeOverlayPlatform::screen(u"right"_qs, {1000, 0, 1000, 800}, {1000, 0, 1000, 800})};
        platform.pointerPosition = {500, 400};
        env.velkaBackendConfigured = false;
        model = env.makeModel();
        env.clock.runDue();
    }
    void advance(std::chrono::milliseconds d) { env.clock.advance(d); }

    test::FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
    test::FakeOverlayPlatform platform;
};

class Overlay : public ::testing::Test, protected OverlayRig {
protected:
    RecordingOverlayController overlay{platform, env.clock};
};

TEST(OverlayFrame, AnchorsAndNarrowScreens)
{
    const OverlayScreen wide{u"w"_qs, {0, 0, 1000, 800}, {0, 30, 1000, 770}};
    const OverlayScreen narrow{u"n"_qs, {0, 0, 250, 800}, {0, 0, 250, 800}};
    const OverlayScreen tiny{u"t"_qs, {0, 0, 250, 60}, {0, 0, 250, 60}};
    struct Case {
        OverlayScreen screen;
        QSize size;
        RecordingOverlayAnchor anchor;
        QRect expected;
    };
    const std::vector<Case> cases = {
        {wide, {244, 44}, RecordingOverlayAnchor::bottomCenter, {378, 736, 244, 44}},
        {wide, {244, 44}, RecordingOverlayAnchor::topCenter, {378, 50, 244, 44}},
        {wide, {221, 40}, RecordingOverlayAnchor::bottomCenter, {390, 740, 221, 40}}, // 389.5 rounds away from zero
        {narrow, {244, 44}, RecordingOverlayAnchor::bottomCenter, {20, 736, 244, 44}},
        {tiny, {244, 44}, RecordingOverlayAnchor::topCenter, {20, -4, 244, 44}}, // never below the bottom position
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RecordingOverlayController::frameFor(c.screen, c.size, c.anchor), c.expected) << c.screen.name.toStdString();
    }
}

TEST_F(Overlay, ShowFromHiddenFadesInOnThePointersScreen)
{
    platform.pointerPosition = {1500, 300};
    overlay.show(*model);
    EXPECT_TRUE(platform.shown);
    EXPECT_EQ(overlay.anchorScreen()->name, u"right"_qs);
    EXPECT_EQ(platform.log, (QStringList{u"frame 1390,740 220x40/0"_qs, u"fade 0/0"_qs, u"front"_qs, u"fade 1/180"_qs}));
    EXPECT_TRUE(overlay.isFollowingPointer());

    // Shown and opaque: a new state only resizes, animated, without a fade.
    platform.log.clear();
    model->setIsRecording(true);
    overlay.show(*model);
    EXPECT_EQ(platform.log, (QStringList{u"frame 1378,736 244x44/220"_qs, u"front"_qs}));
    platform.log.clear();
    overlay.show(*model);
    EXPECT_EQ(platform.log, QStringList{u"front"_qs}) << "an unchanged frame is not set again";
}

TEST_F(Overlay, ShowDuringAFadeOutKeepsThePanel)
{
    overlay.show(*model);
    overlay.hide();
    EXPECT_FALSE(overlay.isFollowingPointer());
    EXPECT_EQ(platform.currentOpacity, 0.0);
    advance(100ms);
    platform.log.clear();
    overlay.show(*model);
    EXPECT_EQ(platform.log, (QStringList{u"front"_qs, u"fade 1/120"_qs}));
    EXPECT_TRUE(overlay.isFollowingPointer());
    advance(100ms);
    EXPECT_TRUE(platform.shown) << "the old fade's completion leaves the panel alone";
}

TEST_F(Overlay, OnlyTheLastHideOrdersOut)
{
    overlay.show(*model);
    overlay.hide();
    advance(100ms);
    overlay.hide();
    advance(60ms);
    EXPECT_TRUE(platform.shown) << "the first hide's completion is stale";
    advance(100ms);
    EXPECT_FALSE(platform.shown);
    EXPECT_FALSE(overlay.anchorScreen());
    overlay.hide();
    EXPECT_EQ(platform.log.last(), u"out"_qs) << "a hidden panel is left alone";
}

TEST_F(Overlay, FollowsThePointerAfterItStaysOnAnotherScreen)
{
    overlay.show(*model);
    platform.pointerPosition = {1500, 400};
    advance(100ms); // tick: a move is pending
    platform.pointerPosition = {500, 400};
    advance(100ms); // back before 0.2 s: cancelled
    advance(300ms);
    EXPECT_EQ(overlay.anchorScreen()->name, u"left"_qs);

    platform.pointerPosition = {1500, 400};
    advance(100ms);
    advance(200ms); // debounce over: fade out
    EXPECT_EQ(platform.currentOpacity, 0.0);
    advance(150ms);
    EXPECT_EQ(overlay.anchorScreen()->name, u"right"_qs);
    EXPECT_EQ(platform.currentFrame, QRect(1390, 740, 220, 40));
    EXPECT_EQ(platform.currentOpacity, 1.0);
}

TEST_F(Overlay, AMoveEndingOverNoScreenComesBackWhereItWas)
{
    overlay.show(*model);
    const QRect before = platform.currentFrame;
    platform.pointerPosition = {1500, 400};
    advance(300ms);
    EXPECT_EQ(platform.currentOpacity, 0.0);
    platform.pointerPosition = {5000, 5000};
    advance(150ms);
    EXPECT_EQ(platform.currentOpacity, 1.0) << "never left transparent";
    EXPECT_EQ(platform.currentFrame, before);
    EXPECT_FALSE(overlay.isMovePending());
    platform.pointerPosition = {1500, 400};
    advance(400ms);
    advance(150ms);
    EXPECT_EQ(overlay.anchorScreen()->name, u"right"_qs) << "a later move still works";
}

TEST_F(Overlay, AMoveFinishingAfterHideDoesNothing)
{
    overlay.show(*model);
    platform.pointerPosition = {1500, 400};
    advance(300ms); // fading out for the move
    overlay.hide();
    platform.log.clear();
    advance(150ms);
    EXPECT_EQ(platform.log, QStringList{u"out"_qs});
    EXPECT_FALSE(platform.shown);
}

TEST_F(Overlay, AnchorChangeMovesAVisiblePanelOnly)
{
    model->setRecordingOverlayAnchor(RecordingOverlayAnchor::topCenter);
    overlay.updateFrameIfVisible(*model);
    EXPECT_TRUE(platform.log.isEmpty());
    overlay.show(*model);
    model->setRecordingOverlayAnchor(RecordingOverlayAnchor::bottomCenter);
    platform.log.clear();
    overlay.updateFrameIfVisible(*model);
    EXPECT_EQ(platform.log, QStringList{u"frame 390,740 220x40/220"_qs});
}

class Switcher : public ::testing::Test, protected OverlayRig {
protected:
    ModelSwitcherController switcher{platform, env.clock};
};

TEST(SwitcherPlacement, CentredBelowThePointerAndClamped)
{
    const QRect v{0, 30, 1000, 770};
    EXPECT_EQ(ModelSwitcherController::placement({500, 300}, v), QRect(380, 320, 240, 300));
    EXPECT_EQ(ModelSwitcherController::placement({990, 790}, v), QRect(740, 480, 240, 300));
    EXPECT_EQ(ModelSwitcherController::placement({5, 0}, v), QRect(20, 50, 240, 300));
    EXPECT_EQ(ModelSwitcherController::placement({100, 100}, {0, 0, 200, 200}), QRect(20, -120, 240, 300))
        << "on a too small area the bottom margin wins";
}

TEST_F(Switcher, SectionsFollowTheModel)
{
    switcher.show(*model);
    EXPECT_TRUE(switcher.isEmpty());
    env.storeKey(TranscriptionMode::groq, u"k"_qs);
    model->refreshAPIKeyStatus(TranscriptionMode::groq);
    env.localModels->installedParakeet.insert(u"v3"_qs);
    model->refreshLocalModels();
    env.clock.runDue();
    ASSERT_EQ(switcher.localRows().size(), 1);
    EXPECT_EQ(switcher.localRows().first().title, u"Parakeet"_qs);
    EXPECT_EQ(switcher.localRows().first().subtitle, u"Very fast \u2022 On-device"_qs);
    ASSERT_EQ(switcher.cloudRows().size(), 1);
    EXPECT_EQ(switcher.cloudRows().first().title, displayName(TranscriptionMode::groq));
    EXPECT_FALSE(switcher.cloudRows().first().isCurrent);
    EXPECT_EQ(ModelSwitcherController::row(ModelSwitcherItem::local(LocalTranscriptionEngine::whisperKit), true).title,
              u"Whisper"_qs);
}

TEST_F(Switcher, ChoosingSwitchesAndCloses)
{
    env.storeKey(TranscriptionMode::groq, u"k"_qs);
    model->refreshAPIKeyStatus(TranscriptionMode::groq);
    model->setModelSwitcherDropdownVisible(true);
    platform.pointerPosition = {500, 300};
    switcher.show(*model);
    EXPECT_EQ(platform.currentFrame, QRect(380, 320, 240, 300));
    switcher.choose(u"cloud-groq"_qs);
    EXPECT_EQ(model->transcriptionMode(), TranscriptionMode::groq);
    EXPECT_FALSE(model->modelSwitcherDropdownVisible());
    env.clock.advance(120ms);
    EXPECT_FALSE(platform.shown);
}

TEST_F(Switcher, EscapeClosesEvenWithNothingToChoose)
{
    model->setModelSwitcherDropdownVisible(true);
    switcher.show(*model);
    ASSERT_TRUE(switcher.isEmpty());
    const TranscriptionMode before = model->transcriptionMode();
    switcher.dismiss();
    env.clock.advance(120ms);
    EXPECT_FALSE(platform.shown);
    EXPECT_FALSE(model->modelSwitcherDropdownVisible());
    EXPECT_EQ(model->transcriptionMode(), before);
}

TEST_F(Switcher, HoldDuringAFadeOutReopensAtThePointer)
{
    switcher.show(*model);
    switcher.hide();
    env.clock.advance(60ms);
    platform.pointerPosition = {1500, 300};
    platform.log.clear();
    switcher.show(*model);
    EXPECT_EQ(platform.log, (QStringList{u"frame 1380,320 240x300/0"_qs, u"front"_qs, u"fade 1/150"_qs}));
    env.clock.advance(100ms);
    EXPECT_TRUE(platform.shown);
}

} // namespace
} // namespace velka::ui
