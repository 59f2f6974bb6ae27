#pragma once

// What the detail views need of the after-the-fact AI transforms: the state of each target and
// the two operations that start a transform. The application model implements it.

#include "core/Recording.h"
#include "core/TextTransform.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>

namespace velka::ui {

struct PostTransformTarget {
    enum class Kind { recording, inboxItem, latestTranscript };
    Kind kind = Kind::latestTranscript;
    QString id; // the recording or Inbox item id

    static PostTransformTarget recording(const QString& id) { return {Kind::recording, id}; }
    static PostTransformTarget inboxItem(const QString& id) { return {Kind::inboxItem, id}; }
    friend bool operator==(const PostTransformTarget&, const PostTransformTarget&) = default;
};

struct PostTransformState {
    enum class Kind { idle, transforming, copied, failed };
    Kind kind = Kind::idle;
    QString message; // the failure's message

    friend bool operator==(const PostTransformState&, const PostTransformState&) = default;
};

class PostTransformPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PostTransformPort() override;

    // A target without an entry reads as idle.
    virtual PostTransformState state(const PostTransformTarget& target) const = 0;
    // Transforms the recording's preferred source text and copies the result.
    virtual void postTransformRecording(const Recording& recording, AITextTransform transform) = 0;
    virtual void performPostFinishTransform(const std::optional<QString>& sourceText, AITextTransform transform,
                                            const PostTransformTarget& target, TextTransformDestination destination,
                                            const std::optional<QString>& languageCode,
                                            const std::optional<QString>& sourceAppBundleIdentifier,
                                            const std::optional<QString>& sourceAppName) = 0;

signals:
    void statesChanged();
};

// The four titled transforms of the menus and "Custom…" after the divider, with their titles.
struct TransformMenuEntry {
    AITextTransform transform;
    QString title;
};
QList<TransformMenuEntry> transformMenuEntries();
// The same entries for a QML menu: maps with "title" and "dividerBefore" (true before "Custom…").
QVariantList transformMenuEntriesForQml();
// "Polish", "Summary", "Translate → English", "Professional Email", "Custom"; none for `none`.
QString transformTitle(AITextTransform transform);

// What a detail view shows for a transform state.
struct PostTransformPresentation {
    bool hasStatusLine = false;
    QString statusLine;
    bool statusIsError = false;
    QString menuTitle;     // "Transform & Copy" or "Transforming"
    bool isTransforming = false;
};
PostTransformPresentation presentPostTransform(const PostTransformState& state);

} // namespace velka::ui
