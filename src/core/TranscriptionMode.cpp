#include "core/TranscriptionMode.h"

#include <QFileInfo>

#include <cmath>

namespace velka {

namespace {

struct ModeTexts {
    const char16_t* displayName;
    const char16_t* footnote;
    const char16_t* icon;
};

ModeTexts modeTexts(TranscriptionMode mode)
{
    using M = TranscriptionMode;
    switch (mode) {
    case M::local:
        return {u"Local", u"On-device \u2022 Private", u"desktopcomputer"};
    case M::velka:
        return {u"Velka Cloud", u"Cloud \u2022 Recommended", u"sparkles"};
    case M::openAI:
        return {u"OpenAI", u"Cloud \u2022 High accuracy", u"brain"};
    case M::groq:
        return {u"Groq", u"Cloud \u2022 Ultra-fast", u"bolt.fill"};
    case M::mistral:
        return {u"Mistral", u"Cloud \u2022 Voxtral", u"wind"};
    case M::elevenLabs:
        return {u"ElevenLabs", u"Cloud \u2022 Scribe", u"waveform"};
    case M::deepgram:
        return {u"Deepgram", u"Cloud \u2022 Nova-3", u"waveform.path"};
    case M::assemblyAI:
        return {u"AssemblyAI", u"Cloud \u2022 Universal-2", u"cpu"};
    case M::azureSpeech:
        return {u"Azure Speech", u"Cloud \u2022 Fast transcription", u"cloud"};
    }
    return {u"", u"", u"cloud"};
}

constexpr double kWhisperApiSeconds = 819.2;
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kGiB = 1024 * kMiB;

// Drops trailing zeros of a fixed-point text ("26.20" -> "26.2", "2.00" -> "2").
QString trimFraction(QString text)
{
    if (text.contains(u'.')) {
        while (text.endsWith(u'0')) {
            text.chop(1);
        }
        if (text.endsWith(u'.')) {
            text.chop(1);
        }
    }
    return text;
}

} // namespace

QString displayName(TranscriptionMode mode)
{
    return QString::fromUtf16(modeTexts(mode).displayName);
}

QString footnote(TranscriptionMode mode)
{
    return QString::fromUtf16(modeTexts(mode).footnote);
}

QString iconSystemName(TranscriptionMode mode)
{
    return QString::fromUtf16(modeTexts(mode).icon);
}

QString displayName(TranscriptionLanguageOption option)
{
    using L = TranscriptionLanguageOption;
    switch (option) {
    case L::auto_:
        return QStringLiteral("Auto");
    case L::danish:
        return QStringLiteral("Danish");
    case L::english:
        return QStringLiteral("English");
    case L::spanish:
        return QStringLiteral("Spanish");
    case L::french:
        return QStringLiteral("French");
    case L::german:
        return QStringLiteral("German");
    case L::italian:
        return QStringLiteral("Italian");
    case L::portuguese:
        return QStringLiteral("Portuguese");
    case L::dutch:
        return QStringLiteral("Dutch");
    case L::russian:
        return QStringLiteral("Russian");
    case L::chinese:
        return QStringLiteral("Chinese");
    case L::japanese:
        return QStringLiteral("Japanese");
    case L::korean:
        return QStringLiteral("Korean");
    case L::custom:
        return QString::fromUtf16(u"Custom\u2026");
    }
    return {};
}

std::optional<QString> languageCode(TranscriptionLanguageOption option, const QString& customCode)
{
    switch (option) {
    case TranscriptionLanguageOption::auto_:
        return std::nullopt;
    case TranscriptionLanguageOption::custom: {
        const QString trimmed = customCode.trimmed();
        if (trimmed.isEmpty()) {
            return std::nullopt;
        }
        return trimmed;
    }
    default:
        return rawValue(option);
    }
}

std::optional<QString> TranscriptionModelLimits::formattedMaxDuration() const
{
    if (!maxDuration) {
        return std::nullopt;
    }
    // Whole seconds, the fraction dropped toward zero. Guard against values no clock can show.
    const double value = *maxDuration;
    if (!std::isfinite(value) || std::abs(value) > 9.0e15) {
        return std::nullopt;
    }
    const qint64 seconds = static_cast<qint64>(std::trunc(value));
    const qint64 minutes = seconds / 60;
    if (seconds >= 3600) {
        const qint64 hours = minutes / 60;
        const qint64 rest = minutes % 60;
        if (rest != 0) {
            return QStringLiteral("%1 hr %2 min").arg(hours).arg(rest);
        }
        return QStringLiteral("%1 hr").arg(hours);
    }
    const qint64 restSeconds = seconds - 60 * minutes;
    if (restSeconds != 0) {
        return QStringLiteral("%1:%2").arg(minutes).arg(restSeconds, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1 min").arg(minutes);
}

std::optional<QString> TranscriptionModelLimits::formattedSummary() const
{
    QStringList parts;
    if (const auto duration = formattedMaxDuration()) {
        parts << QStringLiteral("Max ") + *duration;
    }
    if (maxFileSizeBytes) {
        parts << formatByteCount(*maxFileSizeBytes);
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(QString::fromUtf16(u" \u00b7 "));
}

bool TranscriptionModelLimits::exceedsFileSize(const QString& filePath) const
{
    if (!maxFileSizeBytes) {
        return false;
    }
    const QFileInfo info(filePath);
    if (!info.exists() || !info.isFile()) {
        return false;
    }
    return info.size() > *maxFileSizeBytes;
}

std::optional<QString> TranscriptionModelLimits::violationMessage(const QString& filePath,
                                                                  std::optional<double> duration) const
{
    if (exceedsFileSize(filePath)) {
        return QStringLiteral("Recording exceeds %1 file size limit.").arg(formatByteCount(*maxFileSizeBytes));
    }
    if (duration && std::isfinite(*duration) && maxDuration && *duration > *maxDuration) {
        if (const auto text = formattedMaxDuration()) {
            return QStringLiteral("Recording exceeds %1 duration limit.").arg(*text);
        }
    }
    return std::nullopt;
}

QString formatByteCount(qint64 bytes)
{
    constexpr double kMB = 1000.0 * 1000.0;
    constexpr double kGB = 1000.0 * kMB;
    const double value = static_cast<double>(bytes);
    // Rounding to one digit can carry a megabyte count up to 1000, which reads as gigabytes.
    if (std::abs(value) >= kGB || std::round(std::abs(value) / kMB * 10.0) >= 10000.0) {
        return trimFraction(QString::number(value / kGB, 'f', 2)) + QStringLiteral(" GB");
    }
    return trimFraction(QString::number(value / kMB, 'f', 1)) + QStringLiteral(" MB");
}

TranscriptionModelLimits modeModelLimits(TranscriptionMode mode)
{
    using M = TranscriptionMode;
    switch (mode) {
    case M::local:
        return {};
    case M::velka:
    case M::openAI:
    case M::groq:
        return {kWhisperApiSeconds, 25 * kMiB};
    case M::mistral:
        return {10800.0, kGiB};
    case M::elevenLabs:
        return {36000.0, 3 * kGiB};
    case M::deepgram:
        return {std::nullopt, 2 * kGiB};
    case M::assemblyAI:
        // 2.2 GiB, rounded down to whole bytes.
        return {36000.0, qint64(2362232012)};
    case M::azureSpeech:
        return {7200.0, 300 * kMiB};
    }
    return {};
}

TranscriptionModelLimits modelLimits(VelkaBackendTranscriptionModelOption) { return modeModelLimits(TranscriptionMode::velka); }
TranscriptionModelLimits modelLimits(OpenAITranscriptionModelOption) { return modeModelLimits(TranscriptionMode::openAI); }
TranscriptionModelLimits modelLimits(GroqTranscriptionModelOption) { return modeModelLimits(TranscriptionMode::groq); }
TranscriptionModelLimits modelLimits(MistralTranscriptionModelOption) { return modeModelLimits(TranscriptionMode::mistral); }
TranscriptionModelLimits modelLimits(ElevenLabsTranscriptionModelOption) { return modeModelLimits(TranscriptionMode::elevenLabs); }
TranscriptionModelLimits modelLimits(DeepgramTranscriptionModelOption) { return modeModelLimits(TranscriptionMode::deepgram); }
TranscriptionModelLimits modelLimits(AssemblyAITranscriptionModelOption) { return modeModelLimits(TranscriptionMode::assemblyAI); }
TranscriptionModelLimits modelLimits(AzureSpeechTranscriptionModelOption) { return modeModelLimits(TranscriptionMode::azureSpeech); }
TranscriptionModelLimits modelLimits(WhisperModelOption) { return {}; }
TranscriptionModelLimits modelLimits(ParakeetModelOption) { return {}; }

} // namespace velka
