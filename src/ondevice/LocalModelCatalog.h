#pragma once

// The on-device models offered for download: nine Whisper-family models and two Parakeet
// versions, built afresh from the option enumerations on every read.

#include "core/runtime/RawEnum.h"
#include "ondevice/options/OnDeviceModelOptions.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace velka {

// The engine that runs a catalogue model; also the "engine" value of a model folder's manifest.
enum class LocalModelEngine { whisperKit, parakeet };

template<>
struct EnumTraits<LocalModelEngine> {
    static constexpr EnumEntry<LocalModelEngine> entries[] = {
        {LocalModelEngine::whisperKit, u"whisperKit"},
        {LocalModelEngine::parakeet, u"parakeet"},
    };
};

// The user's engine choice and the catalogue's engine correspond case by case.
LocalModelEngine toModelEngine(LocalTranscriptionEngine engine);
LocalTranscriptionEngine toTranscriptionEngine(LocalModelEngine engine);

// One downloadable model. Equality and hashing use `id` alone.
struct LocalModelDescriptor {
    QString id;          // "<engine raw value>:<modelId>"
    LocalModelEngine engine = LocalModelEngine::whisperKit;
    QString modelId;     // a WhisperModelOption raw value, or "v3" / "v2"
    QString displayName;
    QString detail;
    std::optional<qint64> sizeBytes;
    bool isRecommended = false;

    friend bool operator==(const LocalModelDescriptor& a, const LocalModelDescriptor& b) { return a.id == b.id; }

    static QList<LocalModelDescriptor> whisperKitCatalog();
    static QList<LocalModelDescriptor> parakeetCatalog();
    // The Whisper list followed by the Parakeet list.
    static QList<LocalModelDescriptor> fullCatalog();
    // The catalogue row with this id, if any.
    static std::optional<LocalModelDescriptor> find(const QString& id);
};

inline size_t qHash(const LocalModelDescriptor& descriptor, size_t seed = 0) noexcept
{
    return qHash(descriptor.id, seed);
}

// The two Parakeet versions. "v2" selects v2; every other model id selects v3.
enum class ParakeetVersion { v2, v3 };
ParakeetVersion parakeetVersion(const QString& modelId);
// "v2" or "v3".
QString parakeetVersionText(ParakeetVersion version);

} // namespace velka
