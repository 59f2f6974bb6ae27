// Keeping a running capture alive across device and format changes: notifications are debounced,
// the new input format is compared with the one last wired, the converter is remade, and the
// engine is rewired in place, then rebuilt, with a bounded number of retries before the input is
// reported unavailable. The recording file continues throughout.

#include "audio/AudioCapturePipeline.h"

#include "audio/AudioLogging.h"
#include "core/runtime/Tasks.h"

#include <QThread>

namespace velka {

void AudioCapturePipeline::subscribeToRouteChanges()
{
    if (m_config.inputMode == InputMode::testTone) {
        return;
    }
    const std::shared_ptr<AudioCaptureEngine> engine = currentEngine();
    if (!engine) {
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    engine->setConfigurationChangeHandler([this, alive] {
        if (auto a = alive.lock(); a && *a) {
            notifyConfigurationChange();
        }
    });
    m_routeSubscribed = true;
}

void AudioCapturePipeline::unsubscribeFromRouteChanges()
{
    if (!m_routeSubscribed) {
        return;
    }
    m_routeSubscribed = false;
    const std::shared_ptr<AudioCaptureEngine> engine = currentEngine();
    if (engine) {
        engine->setConfigurationChangeHandler({});
    }
}

void AudioCapturePipeline::notifyConfigurationChange()
{
    if (m_config.inputMode == InputMode::testTone) {
        return;
    }
    {
        std::lock_guard lock(m_lock);
        ++m_routeChangeCount;
    }
    if (QThread::currentThread() == thread()) {
        scheduleRouteReconciliation();
    } else {
        std::weak_ptr<bool> alive = m_alive;
        QMetaObject::invokeMethod(this, [this, alive] {
            if (auto a = alive.lock(); a && *a) {
                scheduleRouteReconciliation();
            }
        }, Qt::QueuedConnection);
    }
}

void AudioCapturePipeline::startRouteTask(std::chrono::milliseconds pause, std::int64_t generation)
{
    CancelToken token;
    std::optional<CancelToken> previous;
    {
        std::lock_guard lock(m_lock);
        previous = std::exchange(m_routeChangeTask, token);
    }
    if (previous) {
        previous->cancel();
    }
    detach(runRouteTask(pause, generation, token, m_alive));
}

QCoro::Task<void> AudioCapturePipeline::runRouteTask(std::chrono::milliseconds pause, std::int64_t generation,
                                                     CancelToken token, std::shared_ptr<bool> alive)
{
    std::weak_ptr<bool> weak = alive;
    alive.reset();
    try {
        // Named, not awaited as a temporary: GCC 12 may destroy an awaited expression's
        // argument temporaries twice.
        QCoro::Task<void> sleeping = m_clock.sleep(pause, token);
        co_await std::move(sleeping);
    } catch (const CancelledError&) {
        // A cancelled pause still reaches the reconciliation, which finds its generation stale.
    }
    if (auto a = weak.lock(); a && *a) {
        applyReconciledRouteChange(generation);
    }
}

void AudioCapturePipeline::scheduleRouteReconciliation()
{
    std::int64_t generation = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_isStopping) {
            return;
        }
        generation = ++m_routeChangeGeneration;
    }
    startRouteTask(kRouteDebounce, generation);
}

void AudioCapturePipeline::applyReconciledRouteChange(std::int64_t generation)
{
    std::shared_ptr<AudioCaptureEngine> engine;
    std::optional<AudioStreamFormat> processing;
    {
        std::lock_guard lock(m_lock);
        if (m_isStopping || !m_engine || !m_processingFormat) {
            m_routeChangeTask.reset();
            return;
        }
        if (generation != m_routeChangeGeneration || m_isHandlingRouteChange) {
            return;
        }
        m_isHandlingRouteChange = true;
        m_routeChangeTask.reset();
        engine = m_engine;
        processing = m_processingFormat;
    }
    struct ClearHandling {
        AudioCapturePipeline* self;
        ~ClearHandling()
        {
            std::lock_guard lock(self->m_lock);
            self->m_isHandlingRouteChange = false;
        }
    } clearHandling{this};

    const AudioStreamFormat newFormat = engine->inputFormat();
    if (!(newFormat.sampleRate > 0) || newFormat.channelCount == 0) {
        qCCritical(log()) << "[AudioPipeline] route change: invalid hardware format, ignoring";
        return;
    }
    const std::optional<QString> description = boundDeviceDescription(engine.get());
    const RouteFormatSignature signature = RouteFormatSignature::of(newFormat, engine->currentDeviceUID());
    // An input that failed on the same device and format is no duplicate: it needs a restart,
    // or the recording would go on without sound.
    const bool running = engine->isRunning();
    {
        std::lock_guard lock(m_lock);
        if (running && m_lastRouteSignature && *m_lastRouteSignature == signature) {
            qCDebug(log()) << "[AudioPipeline] route change ignored (duplicate after debounce)";
            return;
        }
    }
    if (description) {
        qCInfo(log()).noquote() << QStringLiteral("[AudioPipeline] route change detected: sampleRate=%1, channels=%2, device=%3")
                                       .arg(newFormat.sampleRate, 0, 'f', 6)
                                       .arg(newFormat.channelCount)
                                       .arg(*description);
    } else {
        qCInfo(log()).noquote() << QStringLiteral("[AudioPipeline] route change detected: sampleRate=%1, channels=%2")
                                       .arg(newFormat.sampleRate, 0, 'f', 6)
                                       .arg(newFormat.channelCount);
    }
    std::shared_ptr<AudioFormatConverter> converter = AudioFormatConverter::create(newFormat, processing->sampleRate);
    if (!converter) {
        handleRouteChangeFailure(generation, QStringLiteral("Could not create route converter."));
        return;
    }
    {
        std::lock_guard lock(m_lock);
        m_converter = converter;
        m_captureFormat = newFormat;
        m_activeInputDeviceDescription = description;
    }
    if (rewirePipelineWithoutRestart(newFormat)) {
        std::lock_guard lock(m_lock);
        m_lastRouteSignature = signature;
        m_routeRecoveryFailureCount = 0;
        qCDebug(log()) << "[AudioPipeline] route change reconciled without engine restart";
        return;
    }
    if (reinitializeEngineForRouteChangeSynchronously(newFormat)) {
        std::lock_guard lock(m_lock);
        m_lastRouteSignature = signature;
        m_routeRecoveryFailureCount = 0;
        qCInfo(log()) << "[AudioPipeline] route change reconciled after engine reinit";
        return;
    }
    handleRouteChangeFailure(generation, QStringLiteral("Route recovery failed after soft/hard attempts."));
}

std::shared_ptr<AudioCaptureEngine> AudioCapturePipeline::currentEngine() const
{
    std::lock_guard lock(m_lock);
    return m_engine;
}

bool AudioCapturePipeline::startQuietly(AudioCaptureEngine& engine)
{
    // During recovery only the outcome counts; the engine's reason is not passed on.
    try {
        engine.start();
        return true;
    } catch (...) {
        return false;
    }
}

bool AudioCapturePipeline::rewirePipelineWithoutRestart(const AudioStreamFormat& format)
{
    const std::shared_ptr<AudioCaptureEngine> engine = currentEngine();
    if (!engine) {
        return false;
    }
    engine->removeTap();
    engine->installTap(makeTap());
    engine->disconnectCapture();
    engine->connectCapture(format);
    if (engine->isRunning()) {
        return true;
    }
    return startQuietly(*engine);
}

bool AudioCapturePipeline::reinitializeEngineForRouteChangeSynchronously(const AudioStreamFormat& format)
{
    const std::shared_ptr<AudioCaptureEngine> engine = currentEngine();
    if (!engine) {
        return false;
    }
    engine->removeTap();
    engine->stop();
    engine->reset();
    engine->removeTap();
    engine->connectCapture(format);
    engine->installTap(makeTap());
    return startQuietly(*engine);
}

void AudioCapturePipeline::handleRouteChangeFailure(std::int64_t generation, const QString& message)
{
    std::int64_t failures = 0;
    std::chrono::milliseconds pause{0};
    std::optional<CancelToken> pending;
    {
        std::lock_guard lock(m_lock);
        if (generation != m_routeChangeGeneration) {
            return;
        }
        const std::int64_t n = m_routeRecoveryFailureCount;
        m_routeRecoveryFailureCount = n + 1;
        failures = n + 1;
        pause = kRouteRetryPauses[std::min<std::int64_t>(std::max<std::int64_t>(n, 0), 2)];
        pending = std::exchange(m_routeChangeTask, std::nullopt);
    }
    if (pending) {
        pending->cancel();
    }
    if (failures > kRouteRetryLimit) {
        qCCritical(log()) << "[AudioPipeline] route recovery failed after retries";
        reportError(AudioPipelineError::engineUnavailable(message));
        return;
    }
    qCCritical(log()).noquote() << QStringLiteral("[AudioPipeline] route recovery failed (%1/%2); retrying").arg(failures).arg(kRouteRetryLimit);
    startRouteTask(pause, generation);
}

} // namespace velka
