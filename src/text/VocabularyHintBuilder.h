#pragma once

#include "text/settings/TextProcessingSettings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velka {

// Turns the vocabulary into the hint words handed to transcription engines.
class VocabularyHintBuilder {
public:
    // The trimmed words of the enabled entries, first occurrence only (case-sensitive), in entry
    // order, at most `limit` of them. Every caller passes 100.
    static QStringList hints(const QList<VocabularyEntry>& vocabulary, int limit);
};

// Merges the user's transcription prompt with the vocabulary hints.
class TranscriptionPromptBuilder {
public:
    // The trimmed prompt alone, the hints alone ("a, b"), or both as
    // "<prompt>\n\nVocabulary: <hints>"; nothing when both are empty.
    static std::optional<QString> combinedPrompt(const std::optional<QString>& userPrompt,
                                                 const QStringList& vocabularyHints);
};

} // namespace velka
