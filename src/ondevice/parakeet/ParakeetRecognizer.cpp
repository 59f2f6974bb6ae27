#include "ondevice/parakeet/ParakeetRecognizer.h"

#include "ondevice/inference/AudioInput.h"
#include "ondevice/inference/Kernels.h"
#include "ondevice/inference/PackedWeightFile.h"
#include "ondevice/inference/SafeTensors.h"
#include "ondevice/inference/Workers.h"
#include "ondevice/parakeet/ParakeetConfig.h"
#include "ondevice/parakeet/ParakeetDecoding.h"
#include "ondevice/parakeet/ParakeetFrontEnd.h"
#include "ondevice/parakeet/ParakeetModel.h"
#include "ondevice/parakeet/ParakeetVocabulary.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace velka::parakeet {

VELKA_DEFINE_LOG(lcParakeet, "Parakeet")

namespace {

constexpr qint64 kConfigLimit = 64ll * 1024 * 1024;

const QString kWeightsFile = QStringLiteral("model.safetensors");

QString weightCachePath(const QString& folder)
{
    return inference::PackedWeightFile::cachePathFor(QDir(folder).filePath(kWeightsFile), QStringLiteral("parakeet"));
}

std::unique_ptr<inference::TensorStore> openWeights(const QString& folder)
{
    const QString path = QDir(folder).filePath(kWeightsFile);
    if (!QFileInfo::exists(path))
        throw inference::ModelFileError(QStringLiteral("The model folder lacks %1.").arg(kWeightsFile));
    std::vector<std::unique_ptr<inference::SafeTensorsFile>> files;
    files.push_back(inference::SafeTensorsFile::open(path));
    return inference::TensorStore::fromFiles(std::move(files));
}

} // namespace

bool isParakeetModelFolderComplete(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    try {
        const ParakeetConfig config = ParakeetConfig::fromJson(readParakeetFile(folder, QStringLiteral("config.json"), kConfigLimit));
        const auto store = openWeights(folder);
        ParakeetModel::checkTensors(*store, config);
        return true;
    } catch (const Error& e) {
        qCDebug(lcParakeet) << "[Models] Parakeet folder incomplete:" << e.message();
        return false;
    }
}

void removeParakeetWeightCache(const QString& folder)
{
    inference::PackedWeightFile::remove(weightCachePath(folder));
}

ParakeetRecognizer::ParakeetRecognizer() = default;
ParakeetRecognizer::~ParakeetRecognizer() = default;

std::shared_ptr<ParakeetRecognizer> ParakeetRecognizer::load(const QString& folder, int threads)
{
    LoadOptions options;
    options.threads = threads;
    return load(folder, options);
}

std::shared_ptr<ParakeetRecognizer> ParakeetRecognizer::load(const QString& folder, const LoadOptions& options)
{
    std::shared_ptr<ParakeetRecognizer> r(new ParakeetRecognizer);
    r->m_folder = folder;
    const ParakeetConfig config = ParakeetConfig::fromJson(readParakeetFile(folder, QStringLiteral("config.json"), kConfigLimit));
    r->m_threads = options.threads > 0 ? options.threads : inference::inferenceWorkerCount(QThread::idealThreadCount());
    // This recognizer's thread count holds for its own calls only: another pipeline loaded or
    // running on another thread keeps its own.
    const inference::ScopedInferenceThreads loadThreads(r->m_threads);
    // The weights first: their shapes, checked against the file, vouch for the sizes in config.json
    // before anything is allocated by them. Those of a released model (gigabytes) end up in a file
    // of the user's cache folder, mapped, so the system can drop their pages under memory pressure
    // and read them again; those of a small one stay in memory.
    const QString weights = QDir(folder).filePath(kWeightsFile);
    if (QFileInfo(weights).size() >= options.cachedWeightsBytes) {
        inference::PackedWeightFile cache(weightCachePath(folder), {weights});
        r->m_model = ParakeetModel::load(openWeights(folder), config, &cache);
        if (cache.reused()) {
            r->m_weightsInCacheFile = cache.commit();
        } else {
            const std::weak_ptr<ParakeetRecognizer> weak = r;
            r->m_cacheWriter = cache.commitInBackground([weak](const inference::PackedWeightMapping& mapping) {
                if (const auto self = weak.lock())
                    self->moveOntoCacheFile(mapping);
            });
        }
        qCDebug(lcParakeet) << "[Models] packed weights"
                            << (cache.reused() ? "mapped from the cache"
                                               : (r->m_cacheWriter ? "packed; the cache is being written" : "packed (not cached)"));
    } else {
        r->m_model = ParakeetModel::load(openWeights(folder), config);
    }
    r->m_frontEnd = std::make_unique<ParakeetFrontEnd>(config.melBins);
    r->m_vocabulary = std::make_unique<ParakeetVocabulary>(config.vocabulary);
    const QString name = QFileInfo(QDir::cleanPath(folder)).fileName().toLower();
    if (name.endsWith(QLatin1String("v2")))
        r->m_version = QStringLiteral("v2");
    else if (name.endsWith(QLatin1String("v3")))
        r->m_version = QStringLiteral("v3");
    else if (config.vocabulary.size() == 1024)
        r->m_version = QStringLiteral("v2");
    else if (config.vocabulary.size() == 8192)
        r->m_version = QStringLiteral("v3");
    else
        r->m_version = QStringLiteral("unknown");
    qCDebug(lcParakeet) << "[Transcription] loaded Parakeet model" << r->m_version << "with" << config.layers
                        << "layers," << r->m_threads << "threads";
    return r;
}

QString ParakeetRecognizer::transcribeFile(const QString& wavPath, const CancelToken& cancel)
{
    return transcribeSamples(inference::readWavFile16k(wavPath), cancel);
}

ParakeetRecognizer::ReleaseIfCleaned::~ReleaseIfCleaned()
{
    if (!r.m_available)
        r.releaseModel();
}

void ParakeetRecognizer::moveOntoCacheFile(const inference::PackedWeightMapping& mapping)
{
    // The matrices in memory go once the lock is let go: freeing gigabytes never delays the next
    // transcription.
    std::vector<inference::PackedMatrix> inMemory;
    size_t moved = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_model)
            return;
        const ReleaseIfCleaned releaseAtEnd{*this};
        m_model->forEachMatrix([&](inference::PackedMatrix& m) {
            inference::PackedMatrix before = m;
            if (mapping.relocate(m)) {
                ++moved;
                inMemory.push_back(std::move(before));
            }
        });
        m_weightsInCacheFile = moved == mapping.matrices();
    }
    qCDebug(lcParakeet) << "[Models] packed weights cached;" << moved << "of" << mapping.matrices()
                        << "matrices moved onto the cache file";
}

bool ParakeetRecognizer::warmUp(const CancelToken& cancel)
{
    const auto keepAlive = shared_from_this();
    // The pages of the weights, without the lock: a transcription that starts meanwhile runs
    // alongside and finds more of them ready. The copies keep the bytes alive should the model be
    // released meanwhile.
    std::vector<inference::PackedMatrix> matrices;
    {
        std::unique_lock lock(m_mutex, std::try_to_lock);
        if (!lock.owns_lock() || !m_model)
            return false;
        m_model->forEachMatrix([&](inference::PackedMatrix& m) { matrices.push_back(m); });
    }
    for (const inference::PackedMatrix& m : matrices) {
        if (cancel.isCancelled() || !m_available)
            return false;
        inference::touchPages(m.view().data, m.bytes());
    }
    matrices.clear();

    // A moment of silence through the whole recognizer, only while no transcription wants it.
    const CancelToken yield = cancel.child();
    {
        std::lock_guard warming(m_warmingMutex);
        m_warming = yield;
    }
    struct Unregister {
        ParakeetRecognizer& r;
        ~Unregister()
        {
            std::lock_guard warming(r.m_warmingMutex);
            r.m_warming.reset();
        }
    } unregister{*this};
    if (m_waiting > 0)
        return false;
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock() || !m_available || !m_model)
        return false;
    const ReleaseIfCleaned releaseAtEnd{*this};
    try {
        const inference::ScopedInferenceThreads runThreads(m_threads);
        const std::vector<float> silence(ParakeetFrontEnd::kSampleRate, 0.0f);
        recognise(silence, yield);
    } catch (const CancelledError&) {
        return false;
    }
    return true;
}

QString ParakeetRecognizer::transcribeSamples(const std::vector<float>& samples16k, const CancelToken& cancel)
{
    // Whoever released the recognizer meanwhile, it lives until this call returns.
    const auto keepAlive = shared_from_this();
    // A warm-up holding the recognizer lets go at its next layer.
    ++m_waiting;
    {
        std::lock_guard warming(m_warmingMutex);
        if (m_warming)
            m_warming->cancel();
    }
    std::unique_lock lock(m_mutex);
    --m_waiting;
    if (!m_available || !m_model)
        throw inference::ModelFileError(QStringLiteral("The Parakeet recognizer has been cleaned up."));
    // The weights' cache file, if being written, waits for this call to end.
    const inference::ForegroundInference foreground;
    // A clean-up during this call leaves the release to its end, whichever way it ends.
    const ReleaseIfCleaned releaseAtEnd{*this};
    const inference::ScopedInferenceThreads runThreads(m_threads);
    return recognise(samples16k, cancel);
}

QString ParakeetRecognizer::recognise(const std::vector<float>& samples16k, const CancelToken& cancel)
{
    const ParakeetConfig& config = m_model->config();
    TdtSettings settings;
    settings.blank = config.blank();
    settings.durations = config.durations;

    const size_t windowSamples = size_t(m_windowSeconds * ParakeetFrontEnd::kSampleRate);
    std::vector<QString> texts;
    for (const auto& [begin, end] : splitIntoWindows(samples16k.data(), samples16k.size(), windowSamples)) {
        cancel.throwIfCancelled();
        const auto features = m_frontEnd->compute(samples16k.data() + begin, end - begin);
        std::vector<float> encoded = m_model->subsample(features.values.data(), features.frames, features.validFrames);
        const int frames = ParakeetModel::encodedLength(features.validFrames);
        m_model->encodeLayers(encoded, frames, cancel);
        cancel.throwIfCancelled();
        const auto joint = m_model->startDecoding(encoded.data(), frames);
        texts.push_back(m_vocabulary->decode(greedyTdtDecode(*joint, frames, settings, cancel)));
    }
    return joinWindowTexts(texts);
}

bool ParakeetRecognizer::isAvailable() const
{
    return m_available;
}

void ParakeetRecognizer::cleanUp()
{
    m_available = false;
    // When a transcription holds the lock, it releases the model as it ends.
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (lock.owns_lock())
        releaseModel();
}

void ParakeetRecognizer::releaseModel()
{
    m_model.reset();
    m_frontEnd.reset();
    m_vocabulary.reset();
}

bool ParakeetRecognizer::releaseWorkingMemory()
{
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    if (m_model)
        m_model->releaseWorkingMemory();
    inference::releaseScratch();
    return true;
}

QString ParakeetRecognizer::versionText() const
{
    return m_version;
}

void ParakeetRecognizer::setThreads(int threads)
{
    std::lock_guard lock(m_mutex);
    m_threads = std::max(1, threads);
}

void ParakeetRecognizer::setWindowSeconds(double seconds)
{
    std::lock_guard lock(m_mutex);
    m_windowSeconds = std::max(1.0, seconds);
}

} // namespace velka::parakeet
