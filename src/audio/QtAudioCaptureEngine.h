#pragma once

#include "audio/AudioCaptureEngine.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QObject>
#include <QThread>

#include <atomic>
#include <mutex>

class QAudioSource;
class QIODevice;

namespace velka {

class QtCaptureWorker;

// Microphone capture through QAudioSource on its own thread. The engine reads the device the
// user chose directly (it never changes the system's default input); without a chosen device,
// or once that device is gone, it follows the system default. It asks the sound server for
// float mono at the target rate and otherwise takes the device's preferred format, which the
// pipeline converts. Captured audio is delivered to the tap in blocks of 1024 frames.
class QtAudioCaptureEngine final : public AudioCaptureEngine {
public:
    explicit QtAudioCaptureEngine(double targetSampleRate);
    ~QtAudioCaptureEngine() override;

    AudioStreamFormat inputFormat() override;
    QString currentDeviceUID() override;
    bool hasCaptureUnit() const override { return true; }
    std::optional<std::uint32_t> currentDeviceID() override;
    std::int32_t setCurrentDevice(const AudioInputDevice& device) override;

    void installTap(Tap tap) override;
    void removeTap() override;
    void connectCapture(const AudioStreamFormat&) override {}
    void disconnectCapture() override {}
    void start() override;
    void stop() override;
    void reset() override;
    bool isRunning() const override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;

    static AudioStreamFormat toStreamFormat(const QAudioFormat& format);

private:
    friend class QtCaptureWorker;
    QAudioDevice currentDevice();
    QAudioFormat captureFormatFor(const QAudioDevice& device) const;
    void deliver(const AudioBuffer& buffer);
    void notifyChange();

    double m_targetRate;
    QThread m_thread;
    QtCaptureWorker* m_worker = nullptr;
    std::mutex m_mutex;
    Tap m_tap;
    std::function<void()> m_changeHandler;
    std::optional<QByteArray> m_boundDeviceId;
    int m_listenerId = 0;
};

} // namespace velka
