#pragma once

// What crosses the border between the dictation paths and an AI text-transform provider, and the
// choices of the after-the-fact transform of finished text.

#include "core/runtime/CancelToken.h"
#include "core/runtime/Error.h"
#include "core/runtime/RawEnum.h"
#include "text/settings/AITextTransform.h"
#include "text/settings/TextProcessingSettings.h"

#include <QCoro/QCoroTask>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace velka {

// Where a transformed text goes.
enum class TextTransformDestination { insert, inbox };

template<>
struct EnumTraits<TextTransformDestination> {
    static constexpr EnumEntry<TextTransformDestination> entries[] = {
        {TextTransformDestination::insert, u"insert"},
        {TextTransformDestination::inbox, u"inbox"},
    };
};

inline size_t qHash(TextTransformDestination v, size_t seed = 0) noexcept { return ::qHash(rawValue(v), seed); }

struct TextTransformRequest {
    QString inputText;
    AITextTransform transform = AITextTransform::none;
    // The user's instruction for the custom transform.
    std::optional<QString> customInstruction;
    // The dictation's language; absent when the engine detected it.
    std::optional<QString> languageCode;
    // The application the text is meant for (its desktop-file id) and its name.
    std::optional<QString> sourceAppBundleIdentifier;
    std::optional<QString> sourceAppName;
    TextTransformDestination destination = TextTransformDestination::insert;
    QList<VocabularyEntry> vocabulary;
    // Context around the insertion point; the application leaves both absent.
    std::optional<QString> nearbyText;
    std::optional<QString> selectedText;
};

// The model's findings about language and tone.
struct TextTransformMetadata {
    std::optional<QString> detectedLanguage;
    std::optional<QString> targetLanguage;
    std::optional<QString> tone;

    friend bool operator==(const TextTransformMetadata&, const TextTransformMetadata&) = default;

    // {"detected_language", "target_language", "tone"}: only the members present.
    QJsonObject toJson() const;
    // Missing or null members are absent; a member of another type than string gives no value.
    static std::optional<TextTransformMetadata> fromJson(const QJsonObject& object);
};

struct TextTransformResult {
    QString outputText;
    // Identifier of the provider that did the work ("openai").
    QString provider;
    std::optional<QString> modelId;
    // Non-fatal issues the model reported; empty when none.
    QStringList warnings;
    std::optional<QString> inferredIntent;
    std::optional<TextTransformMetadata> metadata;
};

// A language-model provider of text transforms.
class TextTransformProvider {
public:
    virtual ~TextTransformProvider();

    virtual QString providerIdentifier() const = 0;
    // `modelId` absent: the provider's default model. Throws the provider's errors, or
    // CancelledError when `cancel` fires.
    virtual QCoro::Task<TextTransformResult> transform(TextTransformRequest request, std::optional<QString> modelId,
                                                       CancelToken cancel) = 0;
};

// Why an after-the-fact transform cannot run or produced nothing.
class PostFinishTextTransformError : public Error {
public:
    enum class Code { emptyInput, localOnlyMode, transformNone, customInstructionMissing, missingAPIKey, emptyResult };

    explicit PostFinishTextTransformError(Code code);

    Code code() const noexcept { return m_code; }
    static QString description(Code code);

    friend bool operator==(const PostFinishTextTransformError& a, const PostFinishTextTransformError& b)
    {
        return a.m_code == b.m_code;
    }

private:
    Code m_code;
};

namespace PostFinishTextTransform {

// The transforms offered in the menus: every transform but `none` and `custom`, in order.
std::array<AITextTransform, 4> menuTransforms();

// Source text for transforming the latest dictation: the last transcript's text, else the
// recording's text; trimmed; none when both are absent or blank.
std::optional<QString> preferredLatestSourceText(const std::optional<QString>& lastTranscriptText,
                                                 const std::optional<QString>& recordingText);
// Source text for transforming a stored recording: the cleaned text (never AI-transformed), else
// the final text; trimmed; none when both are absent or blank.
std::optional<QString> preferredRecordingSourceText(const std::optional<QString>& finalText,
                                                    const std::optional<QString>& cleanedText);

} // namespace PostFinishTextTransform

} // namespace velka
