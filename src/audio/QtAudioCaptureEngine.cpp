#include "audio/QtAudioCaptureEngine.h"

#include "audio/AudioInputDeviceManager.h"
#include "audio/TestToneEngine.h"

#include <QAudioSource>
#include <QMediaDevices>

namespace velka {

namespace {
constexpr std::uint32_t kBlockFrames = 1024;

SampleFormat toSampleFormat(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8: return SampleFormat::uint8;
    case QAudioFormat::Int16: return SampleFormat::int16;
    case QAudioFormat::Int32: return SampleFormat::int32;
    case QAudioFormat::Float: return SampleFormat::float32;
    default: return SampleFormat::other;
    }
}
} // namespace

// Lives on the engine's capture thread and owns the QAudioSource there.
class QtCaptureWorker : public QObject {
public:
    explicit QtCaptureWorker(QtAudioCaptureEngine* engine) : m_engine(engine) {}

    QString start(const QAudioDevice& device, const QAudioFormat& format)
    {
        stop();
        {
            std::lock_guard lock(m_idMutex);
            m_deviceId = device.id();
        }
        m_format = format;
        m_stream = toStreamFormat(format);
        m_pending.clear();
        m_source = new QAudioSource(device, format, this);
        m_source->setBufferSize(format.bytesForFrames(kBlockFrames * 4));
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            const QString reason = QStringLiteral("Audio input could not be started (error %1).").arg(int(m_source->error()));
            delete m_source;
            m_source = nullptr;
            m_io = nullptr;
            return reason;
        }
        connect(m_io, &QIODevice::readyRead, this, [this] { readAvailable(); });
        connect(m_source, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            if (m_source && (state == QAudio::StoppedState || m_source->error() != QAudio::NoError) && m_running) {
                // The device went away or failed: let the pipeline's recovery rewire.
                m_running = false;
                m_engine->notifyChange();
            }
        });
        m_running = true;
        return {};
    }

    void stop()
    {
        m_running = false;
        if (m_source) {
            m_source->disconnect(this);
            m_source->stop();
            delete m_source;
            m_source = nullptr;
            m_io = nullptr;
        }
        m_pending.clear();
    }

    std::atomic<bool> m_running{false};
    QByteArray deviceId() const
    {
        std::lock_guard lock(m_idMutex);
        return m_deviceId;
    }

private:
    mutable std::mutex m_idMutex;
    QByteArray m_deviceId;

    static AudioStreamFormat toStreamFormat(const QAudioFormat& f) { return QtAudioCaptureEngine::toStreamFormat(f); }

    void readAvailable()
    {
        if (!m_io) {
            return;
        }
        m_pending.append(m_io->readAll());
        const qsizetype blockBytes = static_cast<qsizetype>(kBlockFrames) * m_stream.bytesPerFrame();
        while (blockBytes > 0 && m_pending.size() >= blockBytes) {
            AudioBuffer buffer;
            buffer.format = m_stream;
            buffer.frameLength = kBlockFrames;
            buffer.data = m_pending.left(blockBytes);
            m_pending.remove(0, blockBytes);
            m_engine->deliver(buffer);
        }
    }

    QtAudioCaptureEngine* m_engine;
    QAudioSource* m_source = nullptr;
    QIODevice* m_io = nullptr;
    QAudioFormat m_format;
    AudioStreamFormat m_stream;
    QByteArray m_pending;
};

AudioStreamFormat QtAudioCaptureEngine::toStreamFormat(const QAudioFormat& format)
{
    AudioStreamFormat out;
    out.sampleRate = format.sampleRate();
    out.channelCount = static_cast<std::uint32_t>(std::max(0, format.channelCount()));
    out.sampleFormat = toSampleFormat(format.sampleFormat());
    out.isInterleaved = true;
    return out;
}

QtAudioCaptureEngine::QtAudioCaptureEngine(double targetSampleRate) : m_targetRate(targetSampleRate)
{
    m_thread.setObjectName(QStringLiteral("velka.audioCapture"));
    m_worker = new QtCaptureWorker(this);
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

QtAudioCaptureEngine::~QtAudioCaptureEngine()
{
    setConfigurationChangeHandler({});
    stop();
    m_thread.quit();
    m_thread.wait();
}

QAudioDevice QtAudioCaptureEngine::currentDevice()
{
    std::optional<QByteArray> bound;
    {
        std::lock_guard lock(m_mutex);
        bound = m_boundDeviceId;
    }
    if (bound) {
        for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
            if (device.id() == *bound) {
                return device;
            }
        }
    }
    // The sound server's default input, as the installed device system reports it (Qt's own
    // idea of the default can lag behind), else Qt's.
    if (const auto defaultUID = AudioInputDeviceManager::system()->defaultSourceUID()) {
        for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
            if (QString::fromUtf8(device.id()) == *defaultUID) {
                return device;
            }
        }
    }
    return QMediaDevices::defaultAudioInput();
}

QAudioFormat QtAudioCaptureEngine::captureFormatFor(const QAudioDevice& device) const
{
    QAudioFormat wanted;
    wanted.setSampleRate(static_cast<int>(m_targetRate));
    wanted.setChannelCount(1);
    wanted.setSampleFormat(QAudioFormat::Float);
    if (device.isFormatSupported(wanted)) {
        return wanted;
    }
    return device.preferredFormat();
}

AudioStreamFormat QtAudioCaptureEngine::inputFormat()
{
    const QAudioDevice device = currentDevice();
    if (device.isNull()) {
        return {};
    }
    return toStreamFormat(captureFormatFor(device));
}

QString QtAudioCaptureEngine::currentDeviceUID()
{
    const QAudioDevice device = currentDevice();
    return device.isNull() ? QString() : QString::fromUtf8(device.id());
}

std::optional<std::uint32_t> QtAudioCaptureEngine::currentDeviceID()
{
    const QString uid = currentDeviceUID();
    if (uid.isEmpty()) {
        return std::nullopt;
    }
    return audioDeviceNumber(uid);
}

std::int32_t QtAudioCaptureEngine::setCurrentDevice(const AudioInputDevice& device)
{
    for (const QAudioDevice& candidate : QMediaDevices::audioInputs()) {
        if (QString::fromUtf8(candidate.id()) == device.id) {
            std::lock_guard lock(m_mutex);
            m_boundDeviceId = candidate.id();
            return 0;
        }
    }
    return kAudioBadObjectStatus;
}

void QtAudioCaptureEngine::installTap(Tap tap)
{
    std::lock_guard lock(m_mutex);
    m_tap = std::move(tap);
}

void QtAudioCaptureEngine::removeTap()
{
    std::lock_guard lock(m_mutex);
    m_tap = nullptr;
}

void QtAudioCaptureEngine::deliver(const AudioBuffer& buffer)
{
    Tap tap;
    {
        std::lock_guard lock(m_mutex);
        tap = m_tap;
    }
    if (tap) {
        tap(buffer);
    }
}

void QtAudioCaptureEngine::start()
{
    const QAudioDevice device = currentDevice();
    if (device.isNull()) {
        throw AudioEngineError(QStringLiteral("Audio input is not available. Please check your microphone permissions and device."));
    }
    const QAudioFormat format = captureFormatFor(device);
    QString failure;
    QMetaObject::invokeMethod(m_worker, [&] { failure = m_worker->start(device, format); },
                              QThread::currentThread() == &m_thread ? Qt::DirectConnection : Qt::BlockingQueuedConnection);
    if (!failure.isEmpty()) {
        throw AudioEngineError(failure);
    }
}

void QtAudioCaptureEngine::stop()
{
    if (!m_thread.isRunning()) {
        return;
    }
    QMetaObject::invokeMethod(m_worker, [this] { m_worker->stop(); },
                              QThread::currentThread() == &m_thread ? Qt::DirectConnection : Qt::BlockingQueuedConnection);
}

void QtAudioCaptureEngine::reset()
{
    stop();
}

bool QtAudioCaptureEngine::isRunning() const
{
    if (!m_worker || !m_worker->m_running) {
        return false;
    }
    // Capturing from a device that is no longer the one to use (the chosen device went away,
    // or the default input changed) counts as not running, so recovery restarts on the new one.
    const QAudioDevice device = const_cast<QtAudioCaptureEngine*>(this)->currentDevice();
    return !device.isNull() && device.id() == m_worker->deviceId();
}

void QtAudioCaptureEngine::setConfigurationChangeHandler(std::function<void()> handler)
{
    auto system = AudioInputDeviceManager::system();
    int oldListener = 0;
    {
        std::lock_guard lock(m_mutex);
        m_changeHandler = std::move(handler);
        oldListener = std::exchange(m_listenerId, 0);
    }
    if (oldListener) {
        system->removeChangeListener(oldListener);
    }
    bool subscribe = false;
    {
        std::lock_guard lock(m_mutex);
        subscribe = static_cast<bool>(m_changeHandler);
    }
    if (subscribe) {
        const int id = system->addChangeListener([this] { notifyChange(); });
        std::lock_guard lock(m_mutex);
        m_listenerId = id;
    }
}

void QtAudioCaptureEngine::notifyChange()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_changeHandler;
    }
    if (handler) {
        handler();
    }
}

std::unique_ptr<AudioCaptureEngine> makeSystemAudioEngine(const AudioEngineRequest& request)
{
    if (request.mode == AudioInputMode::testTone) {
        return std::make_unique<TestToneEngine>(request);
    }
    return std::make_unique<QtAudioCaptureEngine>(request.targetSampleRate);
}

} // namespace velka
