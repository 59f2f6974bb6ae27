#include "realtime/RealtimeSessionSupport.h"

#include "cloud/CloudProviderEndpoints.h"
#include "telemetry/TelemetryRedactor.h"
#include "telemetry/TelemetryVocabulary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace velka {

void RealtimeSessionSpan::open(const std::optional<TelemetryContext>& parent, TelemetryAttributes attributes)
{
    attributes.insert(TelemetryAttributeKey::phase, TelemetryPhase::realtime);
    m_span = AppTelemetry::startSpan(TelemetrySpanName::realtimeSession, parent, attributes);
    m_context = m_span->childContext();
    m_firstTextMarked = false;
}

void RealtimeSessionSpan::recordEvent(const QString& name, const TelemetryAttributes& attributes) const
{
    if (!m_span) {
        return;
    }
    AppTelemetry::recordEvent(name, m_context, TelemetrySeverity::info, attributes);
}

void RealtimeSessionSpan::addAttributes(const TelemetryAttributes& attributes) const
{
    if (m_span) {
        m_span->addAttributes(attributes);
    }
}

void RealtimeSessionSpan::markFirstText()
{
    if (m_firstTextMarked) {
        return;
    }
    m_firstTextMarked = true;
    recordEvent(RealtimeSpanEvent::firstText);
}

void RealtimeSessionSpan::endWithError(const std::exception_ptr& error)
{
    end(TelemetryStatus::error(TelemetryRedactor::errorCategory(error)), error);
}

void RealtimeSessionSpan::end(const TelemetryStatus& status, const std::exception_ptr& error)
{
    if (!m_span) {
        return;
    }
    TelemetryAttributes attributes;
    if (error) {
        attributes = AppTelemetry::errorAttributes(error);
    }
    m_span->end(status, attributes);
    m_span.reset();
    m_context.reset();
}

QString requestedLanguageForTelemetry(const std::optional<QString>& languageCode)
{
    if (!languageCode || isBlank(*languageCode)) {
        return QStringLiteral("auto");
    }
    return languageCode->trimmed();
}

std::optional<QByteArray> readRealtimeAPIKey(KeychainStore& keychain, const QString& account)
{
    const std::optional<QString> stored = keychain.readPassword(KeychainStore::appService(), account);
    if (!stored) {
        return std::nullopt;
    }
    return headerSafeKey(*stored);
}

QUrl webSocketURL(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty()) {
        return {};
    }
    QUrl result = url;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) {
        result.setScheme(QStringLiteral("wss"));
    } else if (scheme == QLatin1String("http") || scheme == QLatin1String("ws")) {
        result.setScheme(QStringLiteral("ws"));
    } else {
        return {};
    }
    return result;
}

std::optional<QJsonValue> parseJSONValue(const QByteArray& bytes, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error == QJsonParseError::NoError) {
        return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    }
    // A bare scalar ("42", "\"text\"", "null") is JSON too: read it as the one element of an array.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + bytes + "]");
    if (wrapped.isArray() && wrapped.array().size() == 1) {
        return wrapped.array().at(0);
    }
    if (error) {
        *error = parseError.errorString();
    }
    return std::nullopt;
}

QString compactJSON(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString trimmingLeadingEllipsis(const QString& text)
{
    qsizetype start = 0;
    for (;;) {
        if (text.mid(start, 3) == QLatin1String("...")) {
            start += 3;
        } else if (start < text.size() && text.at(start) == QChar(0x2026)) {
            start += 1;
        } else {
            break;
        }
    }
    qsizetype end = text.size();
    const auto isSpaceOrTab = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && isSpaceOrTab(text.at(start))) {
        ++start;
    }
    while (end > start && isSpaceOrTab(text.at(end - 1))) {
        --end;
    }
    return text.mid(start, end - start);
}

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace velka
