#include "realtime/OpenAIRealtimeTranscript.h"

#include "realtime/RealtimeSessionSupport.h"

#include <QJsonArray>

namespace velka {

void OpenAIRealtimeTranscript::insertCommittedItem(const QString& itemID, const std::optional<QString>& previousItemID)
{
    if (m_order.contains(itemID)) {
        return;
    }
    if (previousItemID) {
        const qsizetype index = m_order.indexOf(*previousItemID);
        if (index >= 0) {
            m_order.insert(index + 1, itemID);
        } else {
            m_order.append(itemID);
        }
        return;
    }
    m_order.prepend(itemID);
}

void OpenAIRealtimeTranscript::appendPartialTranscript(const QString& itemID, const QString& delta)
{
    insertCommittedItem(itemID, std::nullopt);
    if (usesIncrementalDeltas) {
        m_partial[itemID] += delta;
    } else {
        m_partial[itemID] = delta;
    }
}

void OpenAIRealtimeTranscript::finalizeTranscript(const QString& itemID, const QString& transcript)
{
    insertCommittedItem(itemID, std::nullopt);
    if (!isBlank(transcript)) {
        m_final[itemID] = transcript;
        m_partial.remove(itemID);
    }
    m_pending.remove(itemID);
}

QString OpenAIRealtimeTranscript::currentTranscriptSnapshot() const
{
    QStringList parts;
    for (const QString& id : m_order) {
        const auto finalText = m_final.constFind(id);
        if (finalText != m_final.cend() && !isBlank(*finalText)) {
            parts.append(*finalText);
            continue;
        }
        const auto partial = m_partial.constFind(id);
        if (partial != m_partial.cend() && !isBlank(*partial)) {
            parts.append(*partial);
        }
    }
    return parts.join(QLatin1Char(' ')).trimmed();
}

void OpenAIRealtimeTranscript::parseResponseOutput(const QJsonObject& output,
                                                   const std::function<void(RealtimeTranscriptionEvent)>& sink)
{
    const QJsonValue id = output.value(QStringLiteral("id"));
    if (id.isString()) {
        const QString itemID = id.toString();
        const auto finalize = [&](const QJsonValue& value) {
            if (value.isString() && !isBlank(value.toString())) {
                finalizeTranscript(itemID, value.toString());
                const QString snapshot = currentTranscriptSnapshot();
                if (!snapshot.isEmpty()) {
                    sink(RealtimeTranscriptionEvent::completed(snapshot));
                }
            }
        };
        finalize(output.value(QStringLiteral("transcript")));
        const QJsonValue delta = output.value(QStringLiteral("delta"));
        if (delta.isString() && !delta.toString().isEmpty()) {
            appendPartialTranscript(itemID, delta.toString());
            const QString snapshot = currentTranscriptSnapshot();
            if (!snapshot.isEmpty()) {
                sink(RealtimeTranscriptionEvent::delta(snapshot));
            }
        }
        finalize(output.value(QStringLiteral("text")));
    }
    const QJsonValue items = output.value(QStringLiteral("items"));
    if (items.isArray()) {
        for (const QJsonValue& item : items.toArray()) {
            if (item.isObject()) {
                parseResponseOutput(item.toObject(), sink);
            }
        }
    }
}

void OpenAIRealtimeTranscript::clear()
{
    m_order.clear();
    m_partial.clear();
    m_final.clear();
    m_pending.clear();
}

} // namespace velka
