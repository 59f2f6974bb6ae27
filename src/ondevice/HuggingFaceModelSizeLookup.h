#pragma once

// Expected download sizes from the model hub: the summed sizes of a model's download plan.
// Answers are cached by descriptor id and listings by repository for the life of the object;
// concurrent requests share one hub request; failures are not cached. Main thread.

#include "core/runtime/Tasks.h"
#include "ondevice/HuggingFaceAPI.h"
#include "ondevice/LocalModelCatalog.h"
#include "ondevice/ModelDownloadPlan.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace velka {

class HuggingFaceModelSizeLookup {
public:
    explicit HuggingFaceModelSizeLookup(HuggingFaceHubClient* client);

    // Never throws; no value when the hub cannot tell or the total is not positive.
    QCoro::Task<std::optional<qint64>> expectedBytes(LocalModelDescriptor descriptor);
    // The repository listing, cached after the first success; concurrent calls share one request.
    QCoro::Task<QList<HFFileEntry>> listing(QString repoId);

private:
    struct State {
        HuggingFaceHubClient* client;
        QHash<QString, qint64> cache;
        QHash<QString, SharedTask<std::optional<qint64>>> inFlight;
        QHash<QString, QList<HFFileEntry>> repoTreeCache;
        QHash<QString, SharedTask<QList<HFFileEntry>>> listingsInFlight;
    };
    static QCoro::Task<std::optional<qint64>> fetch(std::shared_ptr<State> state, LocalModelDescriptor descriptor);
    static QCoro::Task<QList<HFFileEntry>> fetchListing(std::shared_ptr<State> state, QString repoId);
    static QCoro::Task<QList<HFFileEntry>> listingOf(std::shared_ptr<State> state, QString repoId);

    std::shared_ptr<State> m_state;
};

} // namespace velka
