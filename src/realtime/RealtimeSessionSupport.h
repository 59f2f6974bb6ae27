#pragma once

// Pieces the realtime sessions share: the session span "velka.realtime.session" with its
// events, the provider key as it may go into a header, websocket addresses, and JSON framing.

#include "core/KeychainStore.h"
#include "telemetry/AppTelemetry.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace velka {

// Names of the events recorded on a session span.
namespace RealtimeSpanEvent {
inline const QString sessionReady = QStringLiteral("velka.realtime.session_ready");
inline const QString firstText = QStringLiteral("velka.realtime.first_text");
inline const QString audioBuffered = QStringLiteral("velka.realtime.audio_buffered");
inline const QString commitRequested = QStringLiteral("velka.realtime.commit_requested");
inline const QString commitSent = QStringLiteral("velka.realtime.commit_sent");
inline const QString audioEnded = QStringLiteral("velka.realtime.audio_ended");
inline const QString completed = QStringLiteral("velka.realtime.completed");
} // namespace RealtimeSpanEvent

// The span of one session. Opened by start, ended exactly once; while open, events go into it
// and context() is the child context the session's work (and its audio buffer) runs under.
class RealtimeSessionSpan {
public:
    // "velka.phase" = "realtime" is added to `attributes`. `parent` is the dictation's context.
    void open(const std::optional<TelemetryContext>& parent, TelemetryAttributes attributes);
    bool isOpen() const { return m_span.has_value(); }
    const std::optional<TelemetryContext>& context() const { return m_context; }

    void recordEvent(const QString& name, const TelemetryAttributes& attributes = {}) const;
    // Sets the span's further attributes (Azure Speech keeps its counters this way).
    void addAttributes(const TelemetryAttributes& attributes) const;
    // The first-text mark: one event per span, at the first call.
    void markFirstText();

    void endOk() { end(TelemetryStatus::ok(), nullptr); }
    void endCancelled() { end(TelemetryStatus::cancelled(), nullptr); }
    // The redactor's category word for `error`, with "error.category" and "error.type".
    void endWithError(const std::exception_ptr& error);
    // A missing key: category "auth" (or the given word), no error attributes.
    void endWithCategory(const QString& category) { end(TelemetryStatus::error(category), nullptr); }

private:
    void end(const TelemetryStatus& status, const std::exception_ptr& error);

    std::optional<TelemetrySpan> m_span;
    std::optional<TelemetryContext> m_context;
    bool m_firstTextMarked = false;
};

// The language reported as requested: the code trimmed, or "auto" when absent or blank.
QString requestedLanguageForTelemetry(const std::optional<QString>& languageCode);

// The provider key of `account` under service "com.velka.Velka", as it may go into a header
// (trimmed; none when absent, blank, or holding a line break or other control character).
// A failure of the keychain itself is thrown unchanged.
std::optional<QByteArray> readRealtimeAPIKey(KeychainStore& keychain, const QString& account);

// `url` with https turned into wss and http into ws (ws and wss kept); an invalid URL for any
// other scheme or without a host.
QUrl webSocketURL(const QUrl& url);

// One JSON value of any kind (object, array or scalar, which QJsonDocument alone cannot read);
// none when the bytes are not JSON, with the parser's message in `error`.
std::optional<QJsonValue> parseJSONValue(const QByteArray& bytes, QString* error = nullptr);

// One compact JSON object as the text of one websocket frame.
QString compactJSON(const QJsonObject& object);

// Drops leading "..." and "…" (repeatedly), then spaces and tabs at both ends (not line breaks).
QString trimmingLeadingEllipsis(const QString& text);

// Text trimmed of white space and line breaks is empty.
bool isBlank(const QString& text);

} // namespace velka
