#pragma once

// Everything the recording detail shows and does: header, playback with the position slider,
// transcript variants with their provenance, copy, transcribe again, AI transforms, and the file
// card. The host keeps the player loaded with the recording's audio; this presenter only plays,
// pauses and seeks.

#include "core/Recording.h"
#include "ui/components/DetailPresenterBase.h"
#include "ui/history/HistoryPort.h"
#include "ui/history/TranscribeWithMenu.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace velka {
class RecordingPlayer;
class TextClipboard;
}

namespace velka::ui {

class PostTransformPort;

enum class TranscriptVariant { final, cleaned, raw };
QString variantTitle(TranscriptVariant variant);

// The variants with text after trimming, in the order Final, Cleaned, Raw; empty without a
// transcript.
QList<TranscriptVariant> availableTranscriptVariants(const Recording& recording);
// The text of `variant` as stored; none without a transcript or when it is empty.
std::optional<QString> transcriptText(const Recording& recording, TranscriptVariant variant);
// "AI Polish", "AI Professional Email", "AI my style"; none for no transform, blank or "none".
std::optional<QString> aiTransformLabel(const Recording& recording);
// The audio file's path; without audio, the transcript record's path when that file exists.
std::optional<QString> storagePath(const Recording& recording);

// The base is named in full: the QML type information finds it by that name.
class RecordingDetailPresenter : public velka::ui::DetailPresenterBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the History screens")
    Q_PROPERTY(bool hasRecording READ hasRecording NOTIFY changed)
    Q_PROPERTY(QString recordingId READ recordingId NOTIFY changed)
    Q_PROPERTY(QString headerDate READ headerDate NOTIFY changed)
    Q_PROPERTY(QString filename READ filename NOTIFY changed)
    Q_PROPERTY(bool hasAudio READ hasAudio NOTIFY changed)
    Q_PROPERTY(bool isTranscribingThisRecording READ isTranscribingThisRecording NOTIFY changed)
    Q_PROPERTY(QString transcribeTitle READ transcribeTitle NOTIFY changed)
    Q_PROPERTY(QString transcribeHelp READ transcribeHelp NOTIFY changed)
    Q_PROPERTY(bool transcribeEnabled READ transcribeEnabled NOTIFY changed)
    Q_PROPERTY(bool showsCopy READ showsCopy NOTIFY changed)
    Q_PROPERTY(bool showsTransformMenu READ showsTransformMenu NOTIFY changed)
    Q_PROPERTY(bool transformMenuEnabled READ transformMenuEnabled NOTIFY changed)
    Q_PROPERTY(bool showsTranscript READ showsTranscript NOTIFY changed)
    Q_PROPERTY(bool showsPicker READ showsPicker NOTIFY changed)
    Q_PROPERTY(QStringList variantTitles READ variantTitles NOTIFY changed)
    Q_PROPERTY(int variantIndex READ variantIndex NOTIFY changed)
    Q_PROPERTY(QVariantList provenance READ provenance NOTIFY changed)
    Q_PROPERTY(QString transcriptText READ shownTranscriptText NOTIFY changed)
    Q_PROPERTY(QString durationRowText READ durationRowText NOTIFY changed)
    Q_PROPERTY(bool durationMissing READ durationMissing NOTIFY changed)
    Q_PROPERTY(QString locationText READ locationText NOTIFY changed)
    Q_PROPERTY(bool locationMissing READ locationMissing NOTIFY changed)
    Q_PROPERTY(velka::ui::TranscribeWithMenuModel* transcribeWithMenu READ transcribeWithMenu CONSTANT)
public:
    RecordingDetailPresenter(HistoryPort& history, ModelAvailabilityPort& availability, PostTransformPort& transforms,
                             TextClipboard& clipboard, RecordingPlayer& player, QObject* parent = nullptr);

    // The host shows another recording, or a new value of the same one (none: nothing shown).
    void setRecording(const std::optional<Recording>& recording);
    const std::optional<Recording>& recording() const { return m_recording; }
    std::function<void()> onReveal;
    std::function<void()> onDelete;

    bool hasRecording() const { return m_recording.has_value(); }
    QString recordingId() const;
    QString headerDate() const;
    QString filename() const;
    bool hasAudio() const;
    bool isTranscribingThisRecording() const;
    QString transcribeTitle() const;
    QString transcribeHelp() const;
    bool transcribeEnabled() const;
    bool showsCopy() const;
    bool showsTransformMenu() const;
    bool transformMenuEnabled() const;
    bool showsTranscript() const;
    bool showsPicker() const;
    QStringList variantTitles() const;
    int variantIndex() const;
    QVariantList provenance() const;
    QString shownTranscriptText() const;
    QString durationRowText() const;
    bool durationMissing() const;
    QString locationText() const;
    bool locationMissing() const;
    TranscribeWithMenuModel* transcribeWithMenu() const { return m_menu; }

    // The variant whose text is shown: the chosen one while it has text, else the first that has.
    TranscriptVariant shownVariant() const;
    TranscriptVariant chosenVariant() const { return m_variant; }

    Q_INVOKABLE void togglePlayPause();
    // Space: plays or pauses while the recording has audio and no text field has the focus.
    // Returns whether it did.
    Q_INVOKABLE bool handleSpace(bool textInputHasFocus);
    Q_INVOKABLE void retranscribe();
    Q_INVOKABLE void stopTranscription();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void transform(int index);
    Q_INVOKABLE void chooseVariant(int index);
    Q_INVOKABLE void reveal();
    Q_INVOKABLE void requestDelete();
    // Fills the Transcribe-with menu afresh (called as it opens).
    Q_INVOKABLE void prepareTranscribeWithMenu();

protected:
    std::optional<PostTransformTarget> transformTarget() const override;

private:
    void refreshDerived();

    HistoryPort& m_history;
    ModelAvailabilityPort& m_availability;
    TextClipboard& m_clipboard;
    TranscribeWithMenuModel* m_menu;
    std::optional<Recording> m_recording;
    QList<TranscriptVariant> m_available;
    TranscriptVariant m_variant = TranscriptVariant::final;
    std::optional<QString> m_storagePath;
};

} // namespace velka::ui
