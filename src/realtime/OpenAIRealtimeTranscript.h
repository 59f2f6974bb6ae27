#pragma once

// The transcript of an OpenAI realtime session, assembled from pieces: the service announces
// each committed audio buffer as an item (with the item before it), then sends text in progress
// and final text per item in any interleaving; some messages name no item. The snapshot is the
// whole transcript so far, carried by every text event of the session.

#include "realtime/RealtimeTranscriptionSession.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velka {

class OpenAIRealtimeTranscript {
public:
    // The item of text whose message names no item.
    static QString fallbackTranscriptItemID() { return QStringLiteral("__openai_realtime_fallback__"); }

    // True: a delta is an increment to append; false: it is the item's whole text in progress
    // (the whisper models send it that way).
    bool usesIncrementalDeltas = true;

    // Places the item after `previousItemID` (at the end when that is unknown), or first when
    // there is none. An item already placed never moves.
    void insertCommittedItem(const QString& itemID, const std::optional<QString>& previousItemID);
    void appendPartialTranscript(const QString& itemID, const QString& delta);
    // A blank transcript stores nothing; the item stops being pending either way.
    void finalizeTranscript(const QString& itemID, const QString& transcript);
    // Final text (or else text in progress) of each item in order, joined by one space, trimmed.
    QString currentTranscriptSnapshot() const;

    void addPending(const QString& itemID) { m_pending.insert(itemID); }
    bool hasPending() const { return !m_pending.isEmpty(); }
    const QSet<QString>& pendingTranscriptItemIDs() const { return m_pending; }
    const QStringList& committedItemOrder() const { return m_order; }

    // Reads one output object of a "response" message (and its nested "items"), emitting a
    // completed or delta event with the snapshot for each text it finds.
    void parseResponseOutput(const QJsonObject& output, const std::function<void(RealtimeTranscriptionEvent)>& sink);

    void clear();

private:
    QStringList m_order;
    QHash<QString, QString> m_partial;
    QHash<QString, QString> m_final;
    QSet<QString> m_pending;
};

} // namespace velka
