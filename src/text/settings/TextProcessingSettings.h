#pragma once

// The user's choices for the local clean-up of transcripts and their custom vocabulary, with the
// JSON document they are stored as.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace velka {

// A term the user cares about and, optionally, the misheard form replaced by it. Strings are kept
// exactly as entered; trimming happens where they are used.
struct VocabularyEntry {
    QUuid id = QUuid::createUuid();
    bool isEnabled = true;
    QString word;
    // The misheard form; absent: the entry is only a hint.
    std::optional<QString> correction;

    friend bool operator==(const VocabularyEntry&, const VocabularyEntry&) = default;

    // {"id": upper-case UUID, "isEnabled", "word", "correction" (only when present)}.
    QJsonObject toJson() const;
    // Reads the current layout and the older {"from", "to"} one. A member of the wrong JSON type
    // or an "id" that is not a UUID gives no entry.
    static std::optional<VocabularyEntry> fromJson(const QJsonValue& value);
};

struct TextProcessingSettings;

// The outcome of reading a stored settings document.
struct TextProcessingSettingsDecoding;

struct TextProcessingSettings {
    bool fixSpacing = true;
    bool removeFillerWordsEnglish = false;
    bool convertDictationCommandsEnglish = true;
    // Applied in list order.
    QList<VocabularyEntry> vocabulary;

    friend bool operator==(const TextProcessingSettings&, const TextProcessingSettings&) = default;

    // Every key is written; vocabulary entries in list order.
    QJsonObject toJson() const;
    // The stored form: compact UTF-8 JSON with sorted keys.
    QByteArray encode() const;

    // The one decoder of the stored document. It reads what it can: a switch of the wrong type
    // keeps its default and a vocabulary entry that cannot be read is skipped, so one bad value
    // never costs the user the rest of their vocabulary. Anything not understood is logged
    // (without contents) and reported in `complete`.
    static TextProcessingSettingsDecoding decode(const QByteArray& data);
    static TextProcessingSettingsDecoding fromJson(const QJsonObject& object);
};

struct TextProcessingSettingsDecoding {
    TextProcessingSettings settings;
    // False when any part of the document was not understood (not JSON, not an object, a value of
    // the wrong type, a bad entry). Such a document must not be written back over: it still holds
    // what the user stored.
    bool complete = true;
    // Vocabulary entries left out because they could not be read.
    int skippedEntries = 0;
};

} // namespace velka
