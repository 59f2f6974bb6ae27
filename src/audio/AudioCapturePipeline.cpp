#include "audio/AudioCapturePipeline.h"

#include "audio/AudioInputDeviceManager.h"
#include "audio/AudioLogging.h"
#include "audio/RecordingFileNames.h"
#include "core/AppPaths.h"
#include "core/TranscriptionEngine.h"
#include "core/runtime/Tasks.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>
#include <numbers>

namespace velka {

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr std::uint32_t kTapFrames = 1024;
} // namespace

std::optional<double> AudioCapturePipeline::DiagnosticsSnapshot::timeToFirstBuffer() const
{
    if (!startedAt || !firstBufferAt) {
        return std::nullopt;
    }
    return static_cast<double>(startedAt->msecsTo(*firstBufferAt)) / 1000.0;
}

AudioCapturePipeline::AudioCapturePipeline(Configuration configuration, LevelHandler levelHandler,
                                           StreamingHandler streamingHandler, ErrorHandler errorHandler,
                                           Environment environment, QObject* parent)
    : QObject(parent)
    , m_config(std::move(configuration))
    , m_levelHandler(std::move(levelHandler))
    , m_streamingHandler(std::move(streamingHandler))
    , m_errorHandler(std::move(errorHandler))
    , m_clock(environment.clock ? *environment.clock : Clock::system())
    , m_engineFactory(environment.engineFactory ? std::move(environment.engineFactory) : AudioEngineFactory(makeSystemAudioEngine))
    , m_recordingsDirectory(environment.recordingsDirectory ? std::move(environment.recordingsDirectory)
                                                            : std::function<QString()>(AppPaths::recordingsDirectory))
    , m_errorQueue(m_config.fileWriterQueueLabel + QStringLiteral(".errors"))
    , m_fileWriterQueue(m_config.fileWriterQueueLabel)
{
    m_controlQueue.setMaxThreadCount(1);
    m_controlQueue.setObjectName(m_config.fileWriterQueueLabel + QStringLiteral(".control"));
}

AudioCapturePipeline::~AudioCapturePipeline()
{
    *m_alive = false;
    m_controlQueue.waitForDone();
    // A running engine would call into a dead object: take it down first. The file is left as
    // written; the reader copes with a header that was never completed.
    std::shared_ptr<AudioCaptureEngine> engine;
    std::optional<CancelToken> task;
    {
        std::lock_guard lock(m_lock);
        engine = std::move(m_engine);
        task = std::exchange(m_routeChangeTask, std::nullopt);
        m_isStopping = true;
    }
    if (engine) {
        engine->setConfigurationChangeHandler({});
        engine->removeTap();
        engine->stop();
    }
    if (task) {
        task->cancel();
    }
}

const QLoggingCategory& AudioCapturePipeline::log() const
{
    return m_config.logger ? m_config.logger() : lcAudio();
}

double AudioCapturePipeline::levelForPeak(double peak)
{
    if (!(peak > 0)) {
        return 0.0;
    }
    const double db = 20.0 * std::log10(peak);
    if (db < 0) {
        return (std::max(db, -50.0) + 50.0) / 50.0;
    }
    return 1.0;
}

QByteArray AudioCapturePipeline::pcm16Bytes(const float* samples, std::size_t count)
{
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(count * 2));
    char* out = bytes.data();
    for (std::size_t i = 0; i < count; ++i) {
        const float x = std::clamp(samples[i], -1.0f, 1.0f);
        const auto value = static_cast<std::int16_t>(static_cast<std::int32_t>(x * 32767.0f));
        const auto u = static_cast<std::uint16_t>(value);
        out[2 * i] = static_cast<char>(u & 0xFF);
        out[2 * i + 1] = static_cast<char>(u >> 8);
    }
    return bytes;
}

std::optional<QString> AudioCapturePipeline::boundDeviceDescription(AudioCaptureEngine* engine) const
{
    if (!engine || !engine->hasCaptureUnit()) {
        return std::nullopt;
    }
    const auto id = AudioInputDeviceManager::currentInputDeviceID(engine);
    if (!id) {
        return std::nullopt;
    }
    if (const auto device = AudioInputDeviceManager::device(*id)) {
        return device->description();
    }
    return std::nullopt;
}

AudioCaptureEngine::Tap AudioCapturePipeline::makeTap()
{
    std::weak_ptr<bool> alive = m_alive;
    return [this, alive](const AudioBuffer& buffer) {
        if (auto a = alive.lock(); a && *a) {
            handleTap(buffer);
        }
    };
}

void AudioCapturePipeline::removeFailedStartFile(const QString& path)
{
    // A start that fails after the file was made must not leave an empty recording behind.
    if (!path.isEmpty() && QFile::exists(path) && !QFile::remove(path)) {
        qCWarning(log()) << "[AudioPipeline] could not remove the file of a failed start";
    }
}

void AudioCapturePipeline::start(const std::optional<AudioInputDevice>& preferredInputDevice)
{
    const QString directory = m_recordingsDirectory();
    const QDateTime startedAt = m_clock.now();

    AudioEngineRequest request;
    request.mode = m_config.inputMode;
    request.targetSampleRate = m_config.targetSampleRate;
    std::weak_ptr<bool> alive = m_alive;
    request.renderTone = [this, alive](float* samples, std::uint32_t frames) {
        if (auto a = alive.lock(); a && *a) {
            renderTestTone(samples, frames);
        }
    };

    const bool rateUsable = std::isfinite(m_config.targetSampleRate) && m_config.targetSampleRate >= 1
        && m_config.targetSampleRate <= 768000 && m_config.targetSampleRate == std::floor(m_config.targetSampleRate);

    std::shared_ptr<AudioCaptureEngine> engine;
    AudioStreamFormat captureFormat;
    if (m_config.inputMode == InputMode::testTone) {
        if (!rateUsable) {
            throw TranscriptionEngineError::engineUnavailable(QStringLiteral("Unable to initialize test tone format."));
        }
        engine = m_engineFactory(request);
        engine->reset();
        captureFormat = engine->inputFormat();
    } else {
        engine = m_engineFactory(request);
        engine->reset();
        if (preferredInputDevice) {
            try {
                AudioInputDeviceManager::setInputDevice(preferredInputDevice->deviceID, engine.get());
            } catch (const Error& error) {
                qCCritical(log()).noquote() << QStringLiteral("[AudioPipeline] failed to bind input device %1: %2")
                                                   .arg(preferredInputDevice->description(), error.message());
                throw;
            }
            qCDebug(log()).noquote() << "[AudioPipeline] bound input device to" << preferredInputDevice->description();
        }
        captureFormat = engine->inputFormat();
        if (!(captureFormat.sampleRate > 0) || captureFormat.channelCount == 0) {
            throw TranscriptionEngineError::engineUnavailable(
                QStringLiteral("Audio input is not available. Please check your microphone permissions and device."));
        }
        if (const auto active = boundDeviceDescription(engine.get())) {
            qCDebug(log()).noquote() << "[AudioPipeline] active input device is" << *active;
        }
    }
    qCDebug(log()).noquote() << QStringLiteral("[AudioPipeline] hardware format: sampleRate=%1, channels=%2")
                                    .arg(captureFormat.sampleRate, 0, 'f', 6)
                                    .arg(captureFormat.channelCount);

    if (!rateUsable) {
        throw TranscriptionEngineError::engineUnavailable(QStringLiteral("Unable to initialize PCM recorder format."));
    }
    WavFormat wavFormat;
    wavFormat.sampleRate = static_cast<std::uint32_t>(m_config.targetSampleRate);
    std::shared_ptr<WavWriter> file = createRecordingFile(directory, startedAt, wavFormat);
    const QString filePath = file->path();
    const AudioStreamFormat processingFormat{m_config.targetSampleRate, 1, SampleFormat::float32, false};
    qCDebug(log()).noquote() << QStringLiteral("[AudioPipeline] processingFormat: sampleRate=%1, channels=1, format=1")
                                    .arg(processingFormat.sampleRate, 0, 'f', 6);

    std::shared_ptr<AudioFormatConverter> converter = AudioFormatConverter::create(captureFormat, m_config.targetSampleRate);
    if (!converter) {
        file.reset();
        removeFailedStartFile(filePath);
        throw AudioPipelineError::converterInitializationFailed();
    }

    const std::optional<QString> requested = preferredInputDevice ? std::optional(preferredInputDevice->description()) : std::nullopt;
    std::optional<QString> active = m_config.inputMode == InputMode::microphone ? boundDeviceDescription(engine.get()) : std::nullopt;
    if (!active) {
        active = requested;
    }
    std::optional<CancelToken> staleTask;
    {
        std::lock_guard lock(m_lock);
        m_isStopping = false;
        m_totalFramesWritten = 0;
        m_bufferCount = 0;
        m_smoothedLevel = 0;
        m_fileURL = filePath;
        m_engine = engine;
        m_captureFormat = captureFormat;
        m_processingFormat = processingFormat;
        m_converter = converter;
        m_audioFile = file;
        m_testTonePhase = 0;
        m_lastRouteSignature = RouteFormatSignature::of(captureFormat, engine->currentDeviceUID());
        ++m_routeChangeGeneration;
        staleTask = std::exchange(m_routeChangeTask, std::nullopt);
        m_isHandlingRouteChange = false;
        m_routeRecoveryFailureCount = 0;
        m_routeChangeCount = 0;
        m_startedAt = startedAt;
        m_startedAtMonotonic = m_clock.monotonic();
        m_firstBufferAt.reset();
        m_lastBufferAt.reset();
        m_lastErrorDescription.reset();
        m_requestedInputDeviceDescription = requested;
        m_activeInputDeviceDescription = active;
    }
    if (staleTask) {
        staleTask->cancel();
    }

    engine->removeTap();
    engine->installTap(makeTap());
    engine->connectCapture(captureFormat);
    subscribeToRouteChanges();
    try {
        engine->start();
        qCDebug(log()).noquote() << QStringLiteral("[AudioPipeline] started: %1, converter pre-created").arg(filePath);
    } catch (const std::exception&) {
        const QString description = errorMessage(std::current_exception());
        unsubscribeFromRouteChanges();
        engine->removeTap();
        engine->stop();
        engine->reset();
        {
            std::lock_guard lock(m_lock);
            m_engine.reset();
            m_captureFormat.reset();
            m_processingFormat.reset();
            m_converter.reset();
            m_audioFile.reset();
            m_fileURL.reset();
            m_testTonePhase = 0;
            m_totalFramesWritten = 0;
            m_bufferCount = 0;
            m_smoothedLevel = 0;
            m_routeChangeCount = 0;
            m_isStopping = false;
            m_startedAt.reset();
            m_startedAtMonotonic.reset();
            m_firstBufferAt.reset();
            m_lastBufferAt.reset();
            m_lastErrorDescription = description;
            m_requestedInputDeviceDescription.reset();
            m_activeInputDeviceDescription.reset();
        }
        file.reset();
        removeFailedStartFile(filePath);
        throw;
    }
}

void AudioCapturePipeline::renderTestTone(float* samples, std::uint32_t frames)
{
    const double increment = m_config.testToneFrequency * kTwoPi / m_config.targetSampleRate;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double sample = std::sin(m_testTonePhase);
        m_testTonePhase += increment;
        if (m_testTonePhase >= kTwoPi) {
            m_testTonePhase -= kTwoPi;
        }
        samples[i] = static_cast<float>(sample * 0.25);
    }
}

void AudioCapturePipeline::queueWrite(std::shared_ptr<std::vector<float>> samples)
{
    if (samples->empty()) {
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    m_fileWriterQueue.async([this, alive, samples] {
        if (auto a = alive.lock(); !a) {
            return;
        }
        std::shared_ptr<WavWriter> file;
        {
            std::lock_guard lock(m_lock);
            file = m_audioFile;
        }
        if (!file) {
            return;
        }
        try {
            file->writeFloat(*samples);
            std::lock_guard lock(m_lock);
            m_totalFramesWritten += static_cast<std::int64_t>(samples->size());
        } catch (const WavError& error) {
            reportError(AudioPipelineError::fileWriteFailed(error.message()));
        }
    });

}

void AudioCapturePipeline::writeConverterTail(AudioFormatConverter& converter)
{
    auto tail = std::make_shared<std::vector<float>>();
    converter.flush(*tail);
    queueWrite(tail);
    if (m_streamingHandler && !tail->empty()) {
        m_streamingHandler(pcm16Bytes(tail->data(), tail->size()));
    }
}

void AudioCapturePipeline::handleTap(const AudioBuffer& buffer)
{
    bool stopping = false;
    bool first = false;
    std::shared_ptr<AudioFormatConverter> converter;
    std::optional<AudioStreamFormat> processing;
    std::optional<double> sinceStart;
    const QDateTime now = m_clock.now();
    {
        std::lock_guard lock(m_lock);
        stopping = m_isStopping;
        converter = m_converter;
        processing = m_processingFormat;
        if (!m_firstBufferAt) {
            m_firstBufferAt = now;
            first = true;
        }
        m_lastBufferAt = now;
        ++m_bufferCount;
        if (m_startedAt) {
            sinceStart = static_cast<double>(m_startedAt->msecsTo(now)) / 1000.0;
        }
    }
    if (stopping || !processing) {
        return;
    }
    if (first && sinceStart) {
        qCDebug(log()).noquote() << QStringLiteral("[AudioPipeline] first input buffer after %1s").arg(*sinceStart, 0, 'f', 3);
    }

    if (!converter || converter->inputFormat() != buffer.format) {
        if (converter) {
            // The old format's resampler still holds its last few milliseconds: keep them.
            writeConverterTail(*converter);
        }
        converter = AudioFormatConverter::create(buffer.format, processing->sampleRate);
        if (!converter) {
            reportError(AudioPipelineError::converterInitializationFailed());
            return;
        }
        {
            std::lock_guard lock(m_lock);
            m_converter = converter;
        }
        qCDebug(log()).noquote() << QStringLiteral("[AudioPipeline] converter reconfigured: inSR=%1, outSR=%2")
                                        .arg(buffer.format.sampleRate, 0, 'f', 6)
                                        .arg(processing->sampleRate, 0, 'f', 6);
    }

    const double ratio = processing->sampleRate / converter->inputFormat().sampleRate;
    const double wanted = std::ceil(static_cast<double>(buffer.frameLength) * ratio) + 1.0;
    if (!(wanted <= 4294967295.0)) {
        reportError(AudioPipelineError::conversionFailed(QStringLiteral("Failed to allocate output buffer")));
        return;
    }
    auto output = std::make_shared<std::vector<float>>();
    try {
        output->reserve(static_cast<std::size_t>(wanted));
    } catch (const std::bad_alloc&) {
        reportError(AudioPipelineError::conversionFailed(QStringLiteral("Failed to allocate output buffer")));
        return;
    }
    QString conversionError;
    if (!converter->convert(buffer, *output, static_cast<std::size_t>(wanted), &conversionError)) {
        reportError(AudioPipelineError::conversionFailed(conversionError));
        return;
    }
    if (output->empty()) {
        return;
    }

    queueWrite(output);

    if (m_streamingHandler) {
        m_streamingHandler(pcm16Bytes(output->data(), output->size()));
    }

    float peak = 0;
    for (float x : *output) {
        peak = std::max(peak, std::fabs(x));
    }
    const double level = levelForPeak(peak);
    double smoothed = 0;
    {
        std::lock_guard lock(m_lock);
        const double alpha = m_config.levelSmoothingFactor;
        m_smoothedLevel = (1.0 - alpha) * m_smoothedLevel + alpha * level;
        smoothed = m_smoothedLevel;
    }
    if (m_levelHandler) {
        m_levelHandler(smoothed);
    }
}

void AudioCapturePipeline::reportError(const AudioPipelineError& error)
{
    {
        std::lock_guard lock(m_lock);
        m_lastErrorDescription = error.message();
    }
    auto handler = m_errorHandler;
    const QLoggingCategory& category = log();
    m_errorQueue.async([error, handler, &category] {
        qCCritical(category).noquote() << "[AudioPipeline] error:" << error.message();
        if (handler) {
            handler(error);
        }
    });
}

std::optional<AudioPipelineResult> AudioCapturePipeline::stop()
{
    std::shared_ptr<AudioCaptureEngine> engine;
    {
        std::lock_guard lock(m_lock);
        m_isStopping = true;
        ++m_routeChangeGeneration;
        engine = m_engine;
        if (m_routeChangeTask) {
            // Cancelling resumes the sleeping task, which must happen on the owner's thread; the
            // bumped generation already makes it do nothing.
            CancelToken token = *std::exchange(m_routeChangeTask, std::nullopt);
            QMetaObject::invokeMethod(this, [token] { token.cancel(); }, Qt::QueuedConnection);
        }
        m_isHandlingRouteChange = false;
        m_routeRecoveryFailureCount = 0;
        m_lastRouteSignature.reset();
        m_startedAt.reset();
        m_startedAtMonotonic.reset();
        m_firstBufferAt.reset();
        m_lastBufferAt.reset();
        m_routeChangeCount = 0;
        m_requestedInputDeviceDescription.reset();
        m_activeInputDeviceDescription.reset();
    }
    unsubscribeFromRouteChanges();
    if (engine) {
        engine->removeTap();
        engine->stop();
        engine->reset();
    }
    {
        // The engine is stopped, so no tap runs: the resampler's delay can be written out.
        std::shared_ptr<AudioFormatConverter> converter;
        {
            std::lock_guard lock(m_lock);
            converter = m_converter;
        }
        if (converter) {
            writeConverterTail(*converter);
        }
    }
    m_fileWriterQueue.sync([] {});

    std::optional<QString> fileURL;
    std::int64_t frames = 0;
    double sampleRate = m_config.targetSampleRate;
    std::shared_ptr<WavWriter> file;
    {
        std::lock_guard lock(m_lock);
        fileURL = m_fileURL;
        frames = std::max<std::int64_t>(m_totalFramesWritten, 0);
        if (m_processingFormat) {
            sampleRate = m_processingFormat->sampleRate;
        }
        m_totalFramesWritten = 0;
        m_smoothedLevel = 0;
        m_engine.reset();
        m_captureFormat.reset();
        m_converter.reset();
        m_processingFormat.reset();
        file = std::exchange(m_audioFile, nullptr);
        m_fileURL.reset();
        m_testTonePhase = 0;
    }
    if (file) {
        try {
            file->finish();
        } catch (const WavError& error) {
            reportError(AudioPipelineError::fileWriteFailed(error.message()));
        }
        file.reset();
    }
    engine.reset();
    if (!fileURL) {
        return std::nullopt;
    }
    const double duration = static_cast<double>(frames) / sampleRate;
    qCDebug(log()).noquote() << QStringLiteral("[AudioPipeline] saved: %1 (%2s)").arg(*fileURL).arg(duration, 0, 'f', 6);
    return AudioPipelineResult{*fileURL, duration};
}

QCoro::Task<std::optional<AudioPipelineResult>> AudioCapturePipeline::stopAsync()
{
    std::weak_ptr<bool> alive = m_alive;
    QFuture<std::optional<AudioPipelineResult>> future = QtConcurrent::run(&m_controlQueue, [this, alive]() -> std::optional<AudioPipelineResult> {
        if (auto a = alive.lock(); !a || !*a) {
            return std::nullopt;
        }
        return stop();
    });
    co_return co_await future;
}

QCoro::Task<bool> AudioCapturePipeline::waitForInputActivity(double timeout, double pollInterval, CancelToken cancel)
{
    auto active = [this] {
        std::lock_guard lock(m_lock);
        return m_bufferCount >= 1 || m_firstBufferAt.has_value();
    };
    if (timeout <= 0) {
        co_return active();
    }
    Clock& clock = m_clock;
    const auto deadline = clock.monotonic() + fromSeconds(timeout);
    const auto poll = std::max(std::chrono::milliseconds(1), fromSeconds(pollInterval));
    while (clock.monotonic() < deadline) {
        if (active()) {
            co_return true;
        }
        if (cancel.isCancelled()) {
            co_return false;
        }
        const auto left = deadline - clock.monotonic();
        if (left <= std::chrono::milliseconds(0)) {
            break;
        }
        try {
            QCoro::Task<void> sleeping = clock.sleep(std::min(left, poll), cancel);
            co_await std::move(sleeping);
        } catch (const CancelledError&) {
        }
    }
    co_return active();
}

AudioCapturePipeline::DiagnosticsSnapshot AudioCapturePipeline::diagnosticsSnapshot() const
{
    std::shared_ptr<AudioCaptureEngine> engine;
    {
        std::lock_guard lock(m_lock);
        engine = m_engine;
    }
    // Asked outside the lock: the engine may consult the sound server.
    const bool running = engine && engine->isRunning();
    std::lock_guard lock(m_lock);
    DiagnosticsSnapshot s;
    s.inputMode = m_config.inputMode;
    s.isEngineRunning = running && m_engine == engine;
    s.requestedInputDeviceDescription = m_requestedInputDeviceDescription;
    s.activeInputDeviceDescription = m_activeInputDeviceDescription;
    s.targetSampleRate = m_config.targetSampleRate;
    if (m_captureFormat) {
        s.captureSampleRate = m_captureFormat->sampleRate;
        s.captureChannelCount = m_captureFormat->channelCount;
        s.captureFormatDescription = m_captureFormat->sampleFormatCode();
    }
    if (m_processingFormat) {
        s.processingSampleRate = m_processingFormat->sampleRate;
        s.processingChannelCount = m_processingFormat->channelCount;
        s.processingFormatDescription = m_processingFormat->sampleFormatCode();
    }
    if (m_fileURL) {
        s.outputFilename = QFileInfo(*m_fileURL).fileName();
    }
    s.framesWritten = m_totalFramesWritten;
    s.bufferCount = m_bufferCount;
    s.startedAt = m_startedAt;
    s.firstBufferAt = m_firstBufferAt;
    s.lastBufferAt = m_lastBufferAt;
    s.routeChangeCount = m_routeChangeCount;
    s.routeRecoveryFailureCount = m_routeRecoveryFailureCount;
    s.lastErrorDescription = m_lastErrorDescription;
    return s;
}

} // namespace velka
