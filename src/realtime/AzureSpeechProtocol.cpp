#include "realtime/AzureSpeechProtocol.h"

#include "cloud/CloudProviderEndpoints.h"
#include "realtime/RealtimeSessionSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QUuid>
#include <QtEndian>

namespace velka::AzureSpeechProtocol {

namespace {
const QString kRecognitionPath = QStringLiteral("/speech/recognition/conversation/cognitiveservices/v1");

QByteArray headerBlock(const QList<std::pair<QString, QString>>& headers)
{
    QByteArray out;
    for (const auto& [name, value] : headers) {
        out += name.toUtf8() + ": " + value.toUtf8() + "\r\n";
    }
    return out;
}

void parseHeaders(const QByteArray& block, QHash<QString, QString>& headers)
{
    for (const QByteArray& line : block.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype colon = trimmed.indexOf(':');
        if (colon <= 0) {
            continue;
        }
        headers.insert(QString::fromUtf8(trimmed.left(colon)).trimmed().toLower(),
                       QString::fromUtf8(trimmed.mid(colon + 1)).trimmed());
    }
}
} // namespace

QUrl connectionURL(const AzureSpeechConfiguration& configuration, const QString& locale)
{
    QUrl url;
    switch (configuration.form) {
    case AzureSpeechConfiguration::Form::subscriptionAndRegion:
        url = QUrl(QStringLiteral("wss://%1.stt.speech.microsoft.com").arg(configuration.region.toLower()) + kRecognitionPath);
        break;
    case AzureSpeechConfiguration::Form::host:
        url = webSocketURL(QUrl(configuration.address + kRecognitionPath));
        break;
    case AzureSpeechConfiguration::Form::endpoint:
        url = webSocketURL(QUrl(configuration.address, QUrl::StrictMode));
        break;
    }
    if (!url.isValid() || url.host().isEmpty()) {
        return {};
    }
    QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("language"))) {
        query.addQueryItem(QStringLiteral("language"), locale);
    }
    if (!query.hasQueryItem(QStringLiteral("format"))) {
        query.addQueryItem(QStringLiteral("format"), QStringLiteral("simple"));
    }
    url.setQuery(query);
    return url;
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

QString timestamp(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QString textMessage(const QString& path, const QString& requestId, const QDateTime& time, const QByteArray& body)
{
    const QByteArray headers = headerBlock({{QStringLiteral("Path"), path},
                                            {QStringLiteral("X-RequestId"), requestId},
                                            {QStringLiteral("X-Timestamp"), timestamp(time)},
                                            {QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8")}});
    return QString::fromUtf8(headers + "\r\n" + body);
}

QByteArray audioMessage(const QString& requestId, const QDateTime& time, const QByteArray& body)
{
    const QByteArray headers = headerBlock({{QStringLiteral("Path"), QStringLiteral("audio")},
                                            {QStringLiteral("X-RequestId"), requestId},
                                            {QStringLiteral("X-Timestamp"), timestamp(time)},
                                            {QStringLiteral("Content-Type"), QStringLiteral("audio/x-wav")}});
    QByteArray out(2, Qt::Uninitialized);
    qToBigEndian<quint16>(quint16(headers.size()), out.data());
    return out + headers + body;
}

QByteArray speechConfigBody()
{
    const QJsonObject context{
        {QStringLiteral("system"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Velka")},
                                               {QStringLiteral("version"), QStringLiteral("1.0")},
                                               {QStringLiteral("build"), QStringLiteral("Linux")},
                                               {QStringLiteral("lang"), QStringLiteral("C++")}}},
        {QStringLiteral("os"), QJsonObject{{QStringLiteral("platform"), QStringLiteral("Linux")},
                                           {QStringLiteral("name"), QStringLiteral("Linux")},
                                           {QStringLiteral("version"), QStringLiteral("")}}},
        {QStringLiteral("audio"),
         QJsonObject{{QStringLiteral("source"), QJsonObject{{QStringLiteral("type"), QStringLiteral("Stream")},
                                                            {QStringLiteral("samplerate"), 16000},
                                                            {QStringLiteral("bitspersample"), 16},
                                                            {QStringLiteral("channelcount"), 1}}}}}};
    return QJsonDocument(QJsonObject{{QStringLiteral("context"), context}}).toJson(QJsonDocument::Compact);
}

QByteArray streamWavHeader()
{
    QByteArray header;
    const auto u32 = [&header](quint32 v) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        header.append(b, 4);
    };
    const auto u16 = [&header](quint16 v) {
        char b[2];
        qToLittleEndian<quint16>(v, b);
        header.append(b, 2);
    };
    header += "RIFF";
    u32(0); // length unknown: a stream
    header += "WAVEfmt ";
    u32(16);
    u16(1);         // PCM
    u16(1);         // mono
    u32(16000);     // sample rate
    u32(16000 * 2); // byte rate
    u16(2);         // block align
    u16(16);        // bits per sample
    header += "data";
    u32(0);
    return header;
}

std::optional<Message> parseTextMessage(const QByteArray& text)
{
    qsizetype split = text.indexOf("\r\n\r\n");
    qsizetype skip = 4;
    if (split < 0) {
        split = text.indexOf("\n\n");
        skip = 2;
    }
    if (split < 0) {
        return std::nullopt;
    }
    Message message;
    parseHeaders(text.left(split), message.headers);
    message.body = text.mid(split + skip);
    return message;
}

std::optional<Message> parseAudioMessage(const QByteArray& data)
{
    if (data.size() < 2) {
        return std::nullopt;
    }
    const quint16 length = qFromBigEndian<quint16>(data.constData());
    if (data.size() < 2 + length) {
        return std::nullopt;
    }
    Message message;
    parseHeaders(data.mid(2, length), message.headers);
    message.body = data.mid(2 + length);
    return message;
}

} // namespace velka::AzureSpeechProtocol
