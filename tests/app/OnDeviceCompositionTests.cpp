// The on-device model manager behind the application model: the model publishes what the
// manager's downloads (from the loopback model hub onto a disk with faults on demand) do.

#include "app/OnDeviceModels.h"
#include "ondevice/LocalModelDownloadManager.h"
#include "support/app/FakeAppServices.h"
#include "support/ondevice/FakeModelHub.h"
#include "support/ondevice/FakeModelStorage.h"
#include "support/ondevice/ModelFixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velka::test {
namespace {

using namespace std::chrono_literals;
using Kind = LocalModelState::Kind;

class OnDeviceComposition : public ::testing::Test {
protected:
    OnDeviceComposition()
    {
        writeWhisperFolder(source.path() + QStringLiteral("/tiny"));
        hub.addRepository(QStringLiteral("openai/whisper-tiny"),
                          FakeModelHub::filesOfFolder(source.path() + QStringLiteral("/tiny")));
    }

    void makeModel()
    {
        LocalModelDownloadManager::Dependencies dependencies;
        dependencies.storage = storage;
        manager = std::make_shared<LocalModelDownloadManager>(dependencies);
        AppServices services = env.services();
        services.localModelDownloadManager = std::make_shared<OnDeviceModelOperations>(manager);
        model = std::make_unique<AppModel>(services, env.defaults);
    }

    // Runs the event loop and the model's clock until `done` holds or 20 s pass.
    bool waitFor(const std::function<bool()>& done)
    {
        QDeadlineTimer deadline(20000);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            env.clock.advance(10ms);
        }
        return done();
    }

    std::optional<LocalModelStatus> published(const LocalModelDescriptor& descriptor) const
    {
        const LocalModelStatuses statuses = model->localModelStatuses();
        const auto it = statuses.find(descriptor);
        return it == statuses.end() ? std::nullopt : std::optional<LocalModelStatus>(*it);
    }

    QTemporaryDir source;
    ScopedAppSupportDir appSupport;
    FakeModelHub hub;
    std::shared_ptr<FakeModelStorage> storage = std::make_shared<FakeModelStorage>();
    FakeAppEnvironment env;
    std::shared_ptr<LocalModelDownloadManager> manager;
    std::unique_ptr<AppModel> model;
    const LocalModelDescriptor tiny = *LocalModelDescriptor::find(QStringLiteral("whisperKit:tiny"));
};

TEST_F(OnDeviceComposition, TheModelPublishesTheManagersStatusesOfADownload)
{
    struct Case {
        const char* name;
        std::optional<qint64> freeBytes;
        Kind final;
    };
    const Case cases[] = {
        // The full disk first: the second case installs the model for good.
        {"a full disk", 1024, Kind::failed},
        {"room on the disk", std::nullopt, Kind::installed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storage->freeBytes = c.freeBytes;
        makeModel();
        QList<Kind> seen;
        model->downloadLocalModel(tiny);
        ASSERT_TRUE(waitFor([&] {
            if (const auto status = published(tiny); status && (seen.isEmpty() || seen.last() != status->state.kind)) {
                seen << status->state.kind;
            }
            return !seen.isEmpty() && seen.last() == c.final;
        })) << "last published: " << (seen.isEmpty() ? -1 : static_cast<int>(seen.last()));
        EXPECT_EQ(published(tiny)->state.kind, manager->status(tiny)->state.kind);
        EXPECT_EQ(published(tiny)->installedPath.has_value(), c.final == Kind::installed);
        if (c.final == Kind::failed) {
            EXPECT_TRUE(published(tiny)->state.message.startsWith(QStringLiteral("Not enough free space to download")))
                << published(tiny)->state.message.toStdString();
        }
        model.reset();
        manager.reset();
    }
}

} // namespace
} // namespace velka::test
