#include "text/VocabularyHintBuilder.h"

#include "text/TextUtilities.h"

#include <QSet>

namespace velka {

QStringList VocabularyHintBuilder::hints(const QList<VocabularyEntry>& vocabulary, int limit)
{
    QStringList result;
    // A limit of zero or less asks for no hints at all (a stop test made only after an append
    // would still hand out the first word).
    if (limit <= 0) {
        return result;
    }
    QSet<QString> taken;
    for (const VocabularyEntry& entry : vocabulary) {
        if (!entry.isEnabled) {
            continue;
        }
        // A stored word may hold a lone surrogate (a JSON escape can write one); hints are text.
        const QString word = text::replaceLoneSurrogates(text::trimProcessingWhitespace(entry.word));
        if (word.isEmpty() || taken.contains(word)) {
            continue;
        }
        taken.insert(word);
        result.append(word);
        if (result.size() >= limit) {
            break;
        }
    }
    return result;
}

std::optional<QString> TranscriptionPromptBuilder::combinedPrompt(const std::optional<QString>& userPrompt,
                                                                  const QStringList& vocabularyHints)
{
    const QString prompt = userPrompt ? userPrompt->trimmed() : QString();
    if (vocabularyHints.isEmpty()) {
        if (prompt.isEmpty()) {
            return std::nullopt;
        }
        return prompt;
    }
    const QString hintPart = vocabularyHints.join(QStringLiteral(", "));
    if (prompt.isEmpty()) {
        return hintPart;
    }
    return prompt + QStringLiteral("\n\nVocabulary: ") + hintPart;
}

} // namespace velka
