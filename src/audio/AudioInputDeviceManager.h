#pragma once

#include "audio/AudioInputDevice.h"

#include <memory>

namespace velka {

enum class MicrophoneSelectionMode;

// The application's knowledge of audio input hardware. Stateless: every call asks the installed
// AudioDeviceSystem afresh. The system is the real sound server by default (QMediaDevices) and
// can be replaced (a richer Linux backend, or a hand-built list in tests).
namespace AudioInputDeviceManager {

void setSystem(std::shared_ptr<AudioDeviceSystem> system);
std::shared_ptr<AudioDeviceSystem> system();

AudioInputDeviceSnapshot snapshot();
std::optional<std::uint32_t> defaultInputDeviceID();

// The application records from the chosen device directly and never changes the system's
// default input. This only checks that the device exists: 0 or an absent device fails with
// defaultSelectionFailed('!obj').
void setDefaultInputDevice(std::uint32_t deviceID);

std::optional<AudioInputDevice> preferredRecordingDevice(MicrophoneSelectionMode selectionMode,
                                                         const QString& selectedDeviceUID,
                                                         const AudioInputDeviceSnapshot& snapshot,
                                                         bool clamshellClosed);

// Binds a device to a capture unit; a null unit fails with audioUnitUnavailable.
void setInputDevice(std::uint32_t deviceID, AudioCaptureUnit* unit);
std::optional<std::uint32_t> currentInputDeviceID(AudioCaptureUnit* unit);
std::optional<AudioInputDevice> device(std::uint32_t deviceID);

// Building blocks, public for the observer and for tests.
AudioInputDeviceSnapshot makeSnapshot(const std::vector<RawAudioSource>& sources, const std::optional<QString>& defaultUID);
int externalInputPriority(const AudioInputDevice& device);
std::optional<AudioInputDevice> preferredExternalInputDevice(const std::vector<AudioInputDevice>& devices);
// Localized, case-insensitive ordering of device names.
int compareNames(const QString& a, const QString& b);

} // namespace AudioInputDeviceManager

} // namespace velka
