#pragma once

// Azure's public speech websocket protocol, as far as live recognition needs it. Every message
// carries headers ("Path", "X-RequestId", "X-Timestamp", "Content-Type") before its body:
//   - text messages: the header lines, a blank line, then the body (speech.config from us;
//     turn.start, speech.hypothesis, speech.phrase, turn.end and others from the service);
//   - binary audio messages: a 2-byte big-endian header length, the header lines ("Path: audio"),
//     then the audio; the first carries a WAV header, an empty body ends the audio.

#include "cloud/AzureSpeechConfiguration.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUrl>

#include <optional>

namespace velka::AzureSpeechProtocol {

// The recognition address of the three configuration forms, with the locale and the simple
// result format as query items; invalid when none can be made.
QUrl connectionURL(const AzureSpeechConfiguration& configuration, const QString& locale);

// A new request or connection id: 32 upper-case hex digits.
QString newId();
// "2026-01-15T09:00:00.000Z"
QString timestamp(const QDateTime& time);

QString textMessage(const QString& path, const QString& requestId, const QDateTime& time, const QByteArray& body);
QByteArray audioMessage(const QString& requestId, const QDateTime& time, const QByteArray& body);
// The body of speech.config: who we are.
QByteArray speechConfigBody();
// A RIFF/WAVE header for 16 kHz, 16-bit, mono PCM of unknown length.
QByteArray streamWavHeader();

struct Message {
    QHash<QString, QString> headers; // names lower-cased
    QByteArray body;
    QString path() const { return headers.value(QStringLiteral("path")); }
};

// None when the text has no header block.
std::optional<Message> parseTextMessage(const QByteArray& text);
// None when the length prefix does not fit.
std::optional<Message> parseAudioMessage(const QByteArray& data);

} // namespace velka::AzureSpeechProtocol
