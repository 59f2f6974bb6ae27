#pragma once

#include "support/ManualClock.h"
#include "support/ui/FakeUiPorts.h"
#include "ui/history/HistoryScreenPresenter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace velka::test {

// The ports, a manual clock, a fake audio backend and an application folder of its own.
class HistoryFixture : public ::testing::Test {
protected:
    HistoryFixture()
    {
        qputenv("VELKA_APP_SUPPORT_DIR", folder.path().toUtf8());
    }
    ~HistoryFixture() override { qunsetenv("VELKA_APP_SUPPORT_DIR"); }

    std::unique_ptr<ui::HistoryScreenPresenter> make(ui::HistoryScreenPresenter::Layout layout)
    {
        return std::make_unique<ui::HistoryScreenPresenter>(layout, history, availability, transforms, clipboard,
                                                            revealer, fakePlaybackFactory(playback), clock);
    }

    // Creates the transcript record "<id>.json" in the application folder.
    void writeTranscriptRecord(const QString& id);

    QTemporaryDir folder;
    ManualClock clock;
    FakeHistoryPort history;
    FakeModelAvailability availability;
    FakePostTransformPort transforms;
    FakeClipboard clipboard;
    FakeFileRevealer revealer;
    std::shared_ptr<FakePlaybackState> playback = std::make_shared<FakePlaybackState>();
};

inline void HistoryFixture::writeTranscriptRecord(const QString& id)
{
    QDir dir(folder.path());
    dir.mkpath(QStringLiteral("Transcripts"));
    QFile file(dir.filePath(QStringLiteral("Transcripts/") + id + QStringLiteral(".json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}");
}

} // namespace velka::test
