#include "ondevice/HuggingFaceModelSizeLookup.h"

namespace velka {

HuggingFaceModelSizeLookup::HuggingFaceModelSizeLookup(HuggingFaceHubClient* client)
    : m_state(std::make_shared<State>())
{
    m_state->client = client;
}

QCoro::Task<std::optional<qint64>> HuggingFaceModelSizeLookup::expectedBytes(LocalModelDescriptor descriptor)
{
    auto state = m_state;
    const QString key = descriptor.id;
    if (const auto it = state->cache.constFind(key); it != state->cache.constEnd()) {
        co_return *it;
    }
    SharedTask<std::optional<qint64>> running = state->inFlight.value(key);
    if (!running.isValid()) {
        running = SharedTask<std::optional<qint64>>(fetch(state, descriptor));
        if (!running.isFinished()) {
            state->inFlight.insert(key, running);
        }
    }
    const std::optional<qint64> result = co_await running;
    co_return result;
}

QCoro::Task<std::optional<qint64>> HuggingFaceModelSizeLookup::fetch(std::shared_ptr<State> state,
                                                                     LocalModelDescriptor descriptor)
{
    std::optional<qint64> result;
    try {
        const QString repoId = ModelDownloadPlanner::repoIdFor(descriptor);
        QList<HFFileEntry> entries = co_await listingOf(state, repoId);
        const ModelDownloadPlan plan =
            co_await ModelDownloadPlanner::build(state->client, descriptor.engine, repoId, entries, CancelToken::none());
        if (plan.totalBytes() > 0) {
            result = plan.totalBytes();
        }
    } catch (...) {
        result.reset();
    }
    state->inFlight.remove(descriptor.id);
    if (result) {
        state->cache.insert(descriptor.id, *result);
    }
    co_return result;
}

QCoro::Task<QList<HFFileEntry>> HuggingFaceModelSizeLookup::listing(QString repoId)
{
    co_return co_await listingOf(m_state, repoId);
}

QCoro::Task<QList<HFFileEntry>> HuggingFaceModelSizeLookup::listingOf(std::shared_ptr<State> state, QString repoId)
{
    if (const auto it = state->repoTreeCache.constFind(repoId); it != state->repoTreeCache.constEnd()) {
        co_return *it;
    }
    SharedTask<QList<HFFileEntry>> running = state->listingsInFlight.value(repoId);
    if (!running.isValid()) {
        running = SharedTask<QList<HFFileEntry>>(fetchListing(state, repoId));
        if (!running.isFinished()) {
            state->listingsInFlight.insert(repoId, running);
        }
    }
    QList<HFFileEntry> entries = co_await running;
    co_return entries;
}

QCoro::Task<QList<HFFileEntry>> HuggingFaceModelSizeLookup::fetchListing(std::shared_ptr<State> state, QString repoId)
{
    try {
        QList<HFFileEntry> entries =
            co_await state->client->listTree(repoId, QString(), true, std::nullopt, CancelToken::none());
        state->listingsInFlight.remove(repoId);
        state->repoTreeCache.insert(repoId, entries);
        co_return entries;
    } catch (...) {
        state->listingsInFlight.remove(repoId);
        throw;
    }
}

} // namespace velka
