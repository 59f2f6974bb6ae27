#include "text/settings/TextProcessingSettings.h"

#include "core/runtime/Logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

VELKA_DECLARE_LOG(lcTextSettings)
VELKA_DEFINE_LOG(lcTextSettings, "Text")

namespace velka {

namespace {

const QString kId = QStringLiteral("id");
const QString kIsEnabled = QStringLiteral("isEnabled");
const QString kWord = QStringLiteral("word");
const QString kCorrection = QStringLiteral("correction");
const QString kLegacyFrom = QStringLiteral("from");
const QString kLegacyTo = QStringLiteral("to");

const QString kFixSpacing = QStringLiteral("fixSpacing");
const QString kRemoveFillers = QStringLiteral("removeFillerWordsEnglish");
const QString kConvertCommands = QStringLiteral("convertDictationCommandsEnglish");
const QString kVocabulary = QStringLiteral("vocabulary");

// A member that is absent or null is missing; one of another type is an error.
enum class Member { missing, present, wrongType };

Member stringMember(const QJsonObject& object, const QString& key, QString& out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return Member::missing;
    }
    if (!value.isString()) {
        return Member::wrongType;
    }
    out = value.toString();
    return Member::present;
}

Member boolMember(const QJsonObject& object, const QString& key, bool& out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return Member::missing;
    }
    if (!value.isBool()) {
        return Member::wrongType;
    }
    out = value.toBool();
    return Member::present;
}

// QUuid accepts braces and other forms; the stored form is exactly 8-4-4-4-12 hex digits.
std::optional<QUuid> parseCanonicalUuid(const QString& text)
{
    if (text.size() != 36) {
        return std::nullopt;
    }
    for (int i = 0; i < 36; ++i) {
        const QChar c = text.at(i);
        const bool hyphenPosition = (i == 8 || i == 13 || i == 18 || i == 23);
        const char16_t u = c.unicode();
        const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (hyphenPosition ? u != u'-' : !hex) {
            return std::nullopt;
        }
    }
    return QUuid(text);
}

} // namespace

QJsonObject VocabularyEntry::toJson() const
{
    QJsonObject object;
    object.insert(kId, id.toString(QUuid::WithoutBraces).toUpper());
    object.insert(kIsEnabled, isEnabled);
    object.insert(kWord, word);
    if (correction) {
        object.insert(kCorrection, *correction);
    }
    return object;
}

std::optional<VocabularyEntry> VocabularyEntry::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    VocabularyEntry entry;

    QString idText;
    switch (stringMember(object, kId, idText)) {
    case Member::wrongType:
        return std::nullopt;
    case Member::present: {
        const auto parsed = parseCanonicalUuid(idText);
        if (!parsed) {
            return std::nullopt;
        }
        entry.id = *parsed;
        break;
    }
    case Member::missing:
        break; // keeps the fresh identifier
    }

    if (boolMember(object, kIsEnabled, entry.isEnabled) == Member::wrongType) {
        return std::nullopt;
    }

    // Every member read is type-checked, including those of the layout not used.
    QString word, correction, from, to;
    const Member wordMember = stringMember(object, kWord, word);
    const Member correctionMember = stringMember(object, kCorrection, correction);
    const Member fromMember = stringMember(object, kLegacyFrom, from);
    const Member toMember = stringMember(object, kLegacyTo, to);
    if (wordMember == Member::wrongType) {
        return std::nullopt;
    }

    if (wordMember == Member::present) {
        if (correctionMember == Member::wrongType) {
            return std::nullopt;
        }
        entry.word = word;
        if (correctionMember == Member::present) {
            entry.correction = correction;
        }
        return entry;
    }

    if (toMember == Member::wrongType) {
        return std::nullopt;
    }
    if (toMember == Member::missing) {
        entry.word = QString();
        return entry;
    }
    entry.word = to;
    if (fromMember == Member::wrongType) {
        return std::nullopt;
    }
    if (fromMember == Member::present) {
        const QString trimmedFrom = from.trimmed();
        // Canonically equivalent spellings (composed or decomposed accents) are the same term.
        const QString trimmedTo = to.trimmed();
        const bool sameTerm = trimmedFrom == trimmedTo
            || trimmedFrom.normalized(QString::NormalizationForm_C) == trimmedTo.normalized(QString::NormalizationForm_C);
        if (!trimmedFrom.isEmpty() && !sameTerm) {
            entry.correction = trimmedFrom;
        }
    }
    return entry;
}

QJsonObject TextProcessingSettings::toJson() const
{
    QJsonArray entries;
    for (const auto& entry : vocabulary) {
        entries.append(entry.toJson());
    }
    QJsonObject object;
    object.insert(kFixSpacing, fixSpacing);
    object.insert(kRemoveFillers, removeFillerWordsEnglish);
    object.insert(kConvertCommands, convertDictationCommandsEnglish);
    object.insert(kVocabulary, entries);
    return object;
}

QByteArray TextProcessingSettings::encode() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

TextProcessingSettingsDecoding TextProcessingSettings::decode(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCWarning(lcTextSettings) << "[Text] stored text-processing settings are not a JSON object; using defaults"
                                  << "and keeping the stored document";
        TextProcessingSettingsDecoding result;
        result.complete = false;
        return result;
    }
    return fromJson(document.object());
}

TextProcessingSettingsDecoding TextProcessingSettings::fromJson(const QJsonObject& object)
{
    TextProcessingSettingsDecoding result;
    TextProcessingSettings& settings = result.settings;

    const std::pair<const QString*, bool*> switches[] = {
        {&kFixSpacing, &settings.fixSpacing},
        {&kRemoveFillers, &settings.removeFillerWordsEnglish},
        {&kConvertCommands, &settings.convertDictationCommandsEnglish},
    };
    for (const auto& [key, target] : switches) {
        if (boolMember(object, *key, *target) == Member::wrongType) {
            qCWarning(lcTextSettings) << "[Text] stored text-processing setting" << *key
                                      << "has the wrong type; using its default";
            result.complete = false;
        }
    }

    const QJsonValue vocabulary = object.value(kVocabulary);
    if (vocabulary.isArray()) {
        const QJsonArray entries = vocabulary.toArray();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (auto entry = VocabularyEntry::fromJson(entries.at(i))) {
                settings.vocabulary.append(std::move(*entry));
            } else {
                ++result.skippedEntries;
            }
        }
        if (result.skippedEntries > 0) {
            qCWarning(lcTextSettings) << "[Text] skipped" << result.skippedEntries << "of" << entries.size()
                                      << "stored vocabulary entries that could not be read";
            result.complete = false;
        }
    } else if (!vocabulary.isUndefined() && !vocabulary.isNull()) {
        qCWarning(lcTextSettings) << "[Text] stored vocabulary is not a list; starting with an empty vocabulary";
        result.complete = false;
    }
    return result;
}

} // namespace velka
