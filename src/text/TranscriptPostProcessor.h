#pragma once

#include "core/TranscriptionPipelineRunner.h"
#include "text/settings/TextProcessingSettings.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace velka {

// One spoken dictation command: a compiled expression and the text that replaces each match.
struct DictationCommandRule {
    QRegularExpression regex;
    QString replacement;
};

// Turns the raw text of a transcription engine into the cleaned text of a dictation: line
// endings, English dictation commands, English fillers, spacing, the user's vocabulary rules,
// trimming. Pure and deterministic; safe to call from any thread. The object has no state (the
// fixed expressions are compiled once per process), so one shared instance serves everyone; it
// is what the transcription pipeline is given to clean transcripts and build prompts.
class TranscriptPostProcessor final : public TranscriptPostProcessing {
public:
    QString process(const QString& text, const TextProcessingSettings& settings,
                    const std::optional<QString>& languageCode) const override;
    QStringList vocabularyHints(const QList<VocabularyEntry>& vocabulary, int limit) const override;
    std::optional<QString> combinedPrompt(const std::optional<QString>& userPrompt,
                                          const QStringList& hints) const override;

    static std::shared_ptr<const TranscriptPostProcessor> shared();

    // The language counts as English when absent, empty, or starting with "en" exactly.
    static bool isEnglish(const std::optional<QString>& languageCode);

    static QString applyDictationCommandsEnglish(const QString& text);
    static QString removeFillerWordsEnglish(const QString& text);
    static QString collapseExtraWhitespacePreservingNewlines(const QString& text);
    static QString fixSpacing(const QString& text);
    static QString applyVocabularyRules(const QList<VocabularyEntry>& vocabulary, const QString& text);

    // The twelve command rules in the order they are applied.
    static const QList<DictationCommandRule>& dictationCommandRulesEnglish();
};

} // namespace velka
