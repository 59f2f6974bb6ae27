#pragma once

// Finding an installed model on disk. Nothing is cached: every call reads the disk again. None
// of these fails; a folder that cannot be derived or listed counts as no folder.

#include "ondevice/LocalModelCatalog.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velka {

// Whether a folder holds a complete model of a Parakeet version.
using ParakeetCompletenessCheck = std::function<bool(const QString& folder, ParakeetVersion version)>;

namespace InstalledModelLookup {

// The four JSON files of a Whisper release and complete weights: "model.safetensors", or the
// index with every shard it names; each weights file's header must be readable and the file
// exactly as long as its last tensor's end.
bool isWhisperKitModelPresent(const QString& folder);
// A safetensors file whose header reads and whose length matches the tensors it declares.
bool isCompleteSafetensorsFile(const QString& path);
// The Parakeet recognition library's completeness test.
bool isParakeetFolderComplete(const QString& folder, ParakeetVersion version);

// The WhisperKitModelSpec folder candidates that hold the model, then (listing order) folders whose
// manifest names this Whisper model, then folders whose name matches the model spec; each must hold
// the model.
std::optional<QString> installedWhisperKitPath(const QString& modelId);
// Every folder installedWhisperKitPath could return for the model, in the same order.
QStringList acceptedWhisperKitFolders(const QString& modelId);
// The version folder when it holds a complete model (by `check`, else the library's test) and
// its manifest, if one decodes, names this model.
std::optional<QString> installedParakeetPath(const QString& modelId, const ParakeetCompletenessCheck& check);

// The folder a download of the model fills; no value when it cannot be derived.
std::optional<QString> downloadDestination(const LocalModelDescriptor& descriptor);

} // namespace InstalledModelLookup

} // namespace velka
