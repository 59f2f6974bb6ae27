#pragma once

// The output end of a dictation: the AI transform of the final text, its insertion into the
// focused application with the clipboard as fallback, and the delayed hiding of the recording
// panel. The stack commit uses the stack steps; a realtime dictation uses the twins, which drop
// the work of a cancelled dictation and leave the panel to a newer one. Texts are inserted in the
// order of the delivery line. No step ever fails towards its caller.

#include "core/runtime/CancelToken.h"
#include "core/runtime/Clock.h"
#include "dictation/RecordingHost.h"
#include "dictation/StackTypes.h"
#include "input/TextInsertionPlatform.h"
#include "telemetry/TelemetryTypes.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace velka {

// What the realtime transform applied.
struct AppliedAITransform {
    AITextTransform transform = AITextTransform::none;
    QString provider;
    std::optional<QString> modelId;
    friend bool operator==(const AppliedAITransform&, const AppliedAITransform&) = default;
};

class DictationOutput {
public:
    static constexpr std::chrono::milliseconds kHideAfterInsert{650};
    static constexpr std::chrono::milliseconds kHideAfterClipboard{2200};

    inline static const QString kNoAccessibilityNotice =
        QStringLiteral("Accessibility not enabled \u2014 copied to clipboard.");
    inline static const QString kInsertFailedNotice = QStringLiteral("Couldn't insert \u2014 copied to clipboard.");

    struct StackTransformResult {
        QString text;
        // The snapshot's transform when the text was rewritten; none when skipped or failed.
        std::optional<AITextTransform> transform;
    };
    struct RealtimeTransformResult {
        QString text;
        std::optional<AppliedAITransform> transform;
    };

    // `host` and the services must outlive this object.
    DictationOutput(RecordingHost& host, const RecordingServices& services);
    ~DictationOutput();

    // 0.65 s after an insertion, the stated delay otherwise: hides the panel (and resets the
    // status) when `jobID` is still the current dictation and no recording runs.
    void hideOverlayAfter(QUuid jobID, std::chrono::milliseconds delay, bool resetStatus);
    // The same for the current job id, installing one when there is none.
    void hideOverlayAfterSafe(std::chrono::milliseconds delay, bool resetStatus);

    // Stack path: the snapshot's transform, at most once. `segmentCount` is for telemetry.
    QCoro::Task<StackTransformResult> applyAITransformForStack(QString text, StackSnapshot snapshot,
                                                               std::optional<TelemetryContext> telemetryContext,
                                                               int segmentCount, CancelToken cancel);
    // Stack path: inserts `text`; "inserted" or "copied_to_clipboard".
    QCoro::Task<QString> insertStackedDictationText(QString text, std::optional<TelemetryContext> telemetryContext);

    // Realtime path: the current transform settings, for the dictation (`generation`, `jobID`).
    // A dictation that a newer one followed is still transformed (its cancel token ends it).
    QCoro::Task<RealtimeTransformResult> applyAITransformIfNeeded(QString text, qint64 generation, QUuid jobID,
                                                                  CancelToken cancel);
    // Realtime path: "inserted", "copied_to_clipboard", or "cancelled" when `cancel` (the
    // dictation's own cancel) ended it. A dictation that finishes after a newer one started is
    // still delivered, in its place in the delivery line; it leaves the status and the panel to a
    // newer dictation that still works and tells of a clipboard fallback in its hint.
    QCoro::Task<QString> insertDictationText(QString text, qint64 generation, QUuid jobID, CancelToken cancel);

    // The delivery line: texts reach the focused application in the order their dictations
    // joined it (a realtime dictation when it stops, an insert stack when it begins). Waiting
    // for a turn ends once every earlier member has left; a key not in the line goes at once.
    void joinDeliveryLine(const QUuid& key);
    void leaveDeliveryLine(const QUuid& key);
    QCoro::Task<void> waitForDeliveryTurn(QUuid key);

    // The frontmost application as the source of a transform; none when nothing else is in front.
    std::optional<SourceApp> currentSourceAppForTextTransform() const;

private:
    bool isCurrent(qint64 generation, QUuid jobID) const;
    // The current dictation starts, records, stops, transcribes, transforms or inserts: the
    // status and the panel are its own until it shows its outcome.
    bool newerDictationWorks() const;
    bool isDeliveryTurn(const QUuid& key) const;
    // The frontmost application unless it is this one.
    std::optional<FrontmostApplication> frontmostOtherApplication() const;
    // The frontmost application's id, noted as the insertion target; none when unknown.
    std::optional<QString> noteInsertionTarget();
    // The insertion method of the noted target's profile.
    TextInsertionMethod insertionMethodForTarget();
    // Inserts into the focused application; the failure, if any, is returned rather than thrown
    // (wrapped, because a task cannot carry an exception_ptr as its value).
    struct InsertionFailure {
        std::exception_ptr error;
    };
    QCoro::Task<InsertionFailure> tryInsert(QString text, TextInsertionMethod method,
                                              std::optional<TelemetryContext> context);
    void copyToClipboard(const QString& text);

    RecordingHost& m_host;
    RecordingServices m_services;
    Clock& m_clock;
    std::vector<QUuid> m_deliveryLine;
    std::vector<std::pair<QUuid, std::shared_ptr<detail::Trigger>>> m_deliveryWaiters;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velka
