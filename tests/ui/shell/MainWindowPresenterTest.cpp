#include "ui/shell/MainWindowPresenter.h"

#include "ShellFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velka::ui {
namespace {

using namespace std::chrono_literals;

class MainWindow : public ::testing::Test, protected test::ShellRig {
protected:
    MainWindowPresenter window{*model};
};

TEST_F(MainWindow, SwitchingScreensClearsTheOtherSelections)
{
    window.setSelectedHistoryRecordingId(u"r1"_qs);
    window.setSelectedInboxItemId(u"i1"_qs);
    model->setMainSelection(MainSelection::history);
    EXPECT_EQ(window.selectedHistoryRecordingId(), u"r1"_qs);
    EXPECT_TRUE(window.selectedInboxItemId().isEmpty());
    window.setSelectedInboxItemId(u"i2"_qs);
    model->setMainSelection(MainSelection::inbox);
    EXPECT_TRUE(window.selectedHistoryRecordingId().isEmpty());
    EXPECT_EQ(window.selectedInboxItemId(), u"i2"_qs);
    window.setSelectedHistoryRecordingId(u"r2"_qs);
    model->setMainSelection(MainSelection::now);
    EXPECT_TRUE(window.selectedHistoryRecordingId().isEmpty());
    EXPECT_TRUE(window.selectedInboxItemId().isEmpty());
    EXPECT_EQ(window.screen(), 0);
}

TEST_F(MainWindow, CloseIsTwoSteps)
{
    model->setMainSelection(MainSelection::history);
    window.setSelectedHistoryRecordingId(u"r1"_qs);
    window.closeHistoryFlow();
    EXPECT_TRUE(window.selectedHistoryRecordingId().isEmpty());
    EXPECT_EQ(model->mainSelection(), MainSelection::history);
    window.closeHistoryFlow();
    EXPECT_EQ(model->mainSelection(), MainSelection::now);

    model->setMainSelection(MainSelection::inbox);
    window.setSelectedInboxItemId(u"i1"_qs);
    window.closeInboxFlow();
    EXPECT_EQ(model->mainSelection(), MainSelection::inbox);
    window.closeInboxFlow();
    EXPECT_EQ(model->mainSelection(), MainSelection::now);
}

TEST_F(MainWindow, PermissionBannerSnoozesForSixHoursAndReturns)
{
    EXPECT_FALSE(window.showsPermissionBanner());
    setGrants(PermissionState::denied, true);
    EXPECT_TRUE(window.showsPermissionBanner());
    EXPECT_EQ(window.bannerSubtitle(), u"Enable Microphone access to record audio."_qs);
    EXPECT_EQ(window.bannerPrimaryTitle(), u"Fix Microphone"_qs);
    QSignalSpy spy(&window, &MainWindowPresenter::bannerChanged);
    window.bannerSnooze();
    EXPECT_FALSE(window.showsPermissionBanner());
    env.clock.advance(std::chrono::hours(6) - 1s);
    EXPECT_FALSE(window.showsPermissionBanner());
    spy.clear();
    env.clock.advance(2s);
    EXPECT_TRUE(window.showsPermissionBanner());
    EXPECT_GT(spy.count(), 0) << "the view hears that the snooze ended";
}

TEST_F(MainWindow, ContentSizeStaysInsideTheLimits)
{
    EXPECT_EQ(MainWindowPresenter::clampedContentSize({300, 2000}), QSize(420, 760));
    EXPECT_EQ(MainWindowPresenter::clampedContentSize({500, 600}), QSize(460, 620));
    EXPECT_EQ(MainWindowPresenter::clampedContentSize({440, 680}), QSize(440, 680));
}

} // namespace
} // namespace velka::ui
