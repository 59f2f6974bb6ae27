#pragma once

// The Now screen: the attention card, the start/stop button, the latest result with Copy,
// Insert and Transform & Copy, the language/transform/destination menus, the Inbox and History
// rows, the "More" menu with "Fix Insertion for", and the engine badge with its provider popover.
// Every text and flag follows the application model; the actions go through the model, its
// window controllers and the two ports.

#include "app/AppModel.h"
#include "ui/shell/ProviderStatus.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velka {
class TextClipboard;
}

namespace velka::ui {

class NowScreenOperations;

class NowScreenPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main window")
    Q_PROPERTY(bool showsAttentionCard READ showsAttentionCard NOTIFY changed)
    Q_PROPERTY(QString attentionTitle READ attentionTitle NOTIFY changed)
    Q_PROPERTY(QString attentionMessage READ attentionMessage NOTIFY changed)
    Q_PROPERTY(QString attentionButtonTitle READ attentionButtonTitle NOTIFY changed)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY changed)
    Q_PROPERTY(QString buttonSymbol READ buttonSymbol NOTIFY changed)
    Q_PROPERTY(QString buttonTooltip READ buttonTooltip NOTIFY changed)
    Q_PROPERTY(bool hasTranscript READ hasTranscript NOTIFY changed)
    Q_PROPERTY(QString transcriptText READ transcriptText NOTIFY changed)
    Q_PROPERTY(QString transcriptPlaceholder READ transcriptPlaceholder NOTIFY changed)
    Q_PROPERTY(QString transcriptTime READ transcriptTime NOTIFY changed)
    Q_PROPERTY(bool showsInsert READ showsInsert NOTIFY changed)
    Q_PROPERTY(QString transformMenuTitle READ transformMenuTitle NOTIFY changed)
    Q_PROPERTY(bool transformMenuEnabled READ transformMenuEnabled NOTIFY changed)
    Q_PROPERTY(QVariantList transformMenuItems READ transformMenuItems CONSTANT)
    Q_PROPERTY(QString transformStatusText READ transformStatusText NOTIFY changed)
    Q_PROPERTY(bool transformStatusIsError READ transformStatusIsError NOTIFY changed)
    Q_PROPERTY(QString languageLabel READ languageLabel NOTIFY changed)
    Q_PROPERTY(QVariantList languageItems READ languageItems NOTIFY changed)
    Q_PROPERTY(QString transformLabel READ transformLabel NOTIFY changed)
    Q_PROPERTY(QVariantList transformItems READ transformItems NOTIFY changed)
    Q_PROPERTY(QString destinationLabel READ destinationLabel NOTIFY changed)
    Q_PROPERTY(QVariantList destinationItems READ destinationItems NOTIFY changed)
    Q_PROPERTY(bool hasDuration READ hasDuration NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(QString inboxSubtitle READ inboxSubtitle NOTIFY changed)
    Q_PROPERTY(QString inboxBadge READ inboxBadge NOTIFY changed)
    Q_PROPERTY(bool hasFixInsertion READ hasFixInsertion NOTIFY changed)
    Q_PROPERTY(QString fixInsertionTitle READ fixInsertionTitle NOTIFY changed)
    Q_PROPERTY(QVariantList insertionMethodItems READ insertionMethodItems NOTIFY changed)
    Q_PROPERTY(bool hasResetToDefault READ hasResetToDefault NOTIFY changed)
    Q_PROPERTY(QString engineName READ engineName NOTIFY changed)
    Q_PROPERTY(QString engineSymbol READ engineSymbol NOTIFY changed)
    Q_PROPERTY(QString providerModelName READ providerModelName NOTIFY changed)
    Q_PROPERTY(QString providerFootnote READ providerFootnote NOTIFY changed)
    Q_PROPERTY(QString providerStatusIcon READ providerStatusIcon NOTIFY changed)
    Q_PROPERTY(QString providerStatusTitle READ providerStatusTitle NOTIFY changed)
    Q_PROPERTY(QString providerStatusTint READ providerStatusTint NOTIFY changed)
    Q_PROPERTY(QString providerMessage READ providerMessage NOTIFY changed)
    Q_PROPERTY(QString providerActionTitle READ providerActionTitle NOTIFY changed)
    Q_PROPERTY(QString lastResultTitle READ lastResultTitle CONSTANT)
    Q_PROPERTY(QString copyTitle READ copyTitle CONSTANT)
    Q_PROPERTY(QString insertTitle READ insertTitle CONSTANT)
    Q_PROPERTY(QString languageRowTitle READ languageRowTitle CONSTANT)
    Q_PROPERTY(QString transformRowTitle READ transformRowTitle CONSTANT)
    Q_PROPERTY(QString destinationRowTitle READ destinationRowTitle CONSTANT)
    Q_PROPERTY(QString durationRowTitle READ durationRowTitle CONSTANT)
public:
    // "Couldn't insert — copied to clipboard.": the Insert button's outcome when the text could
    // not reach the application it was dictated into.
    static const QString kInsertFallbackNotice;

    NowScreenPresenter(AppModel& model, NowScreenOperations& operations, TextClipboard& clipboard,
                       QObject* parent = nullptr);

    bool showsAttentionCard() const;
    QString attentionTitle() const;
    QString attentionMessage() const;
    QString attentionButtonTitle() const;
    QString buttonTitle() const;
    QString buttonSymbol() const;
    QString buttonTooltip() const;
    bool hasTranscript() const { return latestText().has_value(); }
    QString transcriptText() const { return latestText().value_or(QString()); }
    QString transcriptPlaceholder() const;
    QString transcriptTime() const;
    bool showsInsert() const;
    QString transformMenuTitle() const;
    bool transformMenuEnabled() const;
    // The Transform menu's items: a title with the `index` that `transformLatest` takes, and a
    // divider before "Custom…".
    static QVariantList transformMenuItems();
    QString transformStatusText() const;
    bool transformStatusIsError() const;
    QString languageLabel() const;
    QVariantList languageItems() const;
    QString transformLabel() const;
    QVariantList transformItems() const;
    QString destinationLabel() const;
    QVariantList destinationItems() const;
    bool hasDuration() const;
    QString durationText() const;
    QString inboxSubtitle() const;
    QString inboxBadge() const;
    bool hasFixInsertion() const { return m_model.lastInsertionTargetApp().has_value(); }
    QString fixInsertionTitle() const;
    QVariantList insertionMethodItems() const;
    bool hasResetToDefault() const;
    TextInsertionMethod effectiveInsertionMethod(const QString& bundleIdentifier) const;
    QString engineName() const;
    QString engineSymbol() const;
    QString providerModelName() const;
    QString providerFootnote() const;
    ProviderStatus provider() const { return providerStatus(ProviderStatusInputs::capture(m_model)); }
    QString providerStatusIcon() const { return provider().iconName; }
    QString providerStatusTitle() const { return provider().title; }
    QString providerStatusTint() const;
    QString providerMessage() const { return provider().message; }
    QString providerActionTitle() const { return provider().actionTitle; }

    // The transcript card's title, the action bar's buttons and the controls card's row titles.
    QString lastResultTitle() const { return QStringLiteral("Last Result"); }
    QString copyTitle() const { return QStringLiteral("Copy"); }
    QString insertTitle() const { return QStringLiteral("Insert"); }
    QString languageRowTitle() const { return QStringLiteral("Language"); }
    QString transformRowTitle() const { return QStringLiteral("Transform"); }
    QString destinationRowTitle() const { return QStringLiteral("Destination"); }
    QString durationRowTitle() const { return QStringLiteral("Duration"); }

    // The latest text, trimmed; none when there is nothing to show.
    std::optional<QString> latestText() const;

public Q_SLOTS:
    void triggerDictationButton();
    void triggerAttentionAction();
    void copyTranscript();
    // Inserts the latest text into the application it was dictated into, never into Velka.
    void insertTranscript();
    // 0…3: the four titled transforms; 4: Custom….
    void transformLatest(int index);
    // Items of the menus by their `value`.
    void chooseLanguage(const QString& rawValue);
    void openMoreLanguages();
    void chooseTransform(const QString& rawValue);
    void chooseDestination(const QString& rawValue);
    // "hotkeys", "text", "models", "general".
    void openSettingsTab(const QString& tab);
    void sendFeedback();
    void chooseInsertionMethod(const QString& rawValue);
    void resetInsertionMethod();
    void triggerProviderAction();
    void openHistory();
    void openInbox();

Q_SIGNALS:
    void changed();

private:
    void openSettings(PreferencesTab tab);
    velka::PostTransformState latestTransformState() const;
    QCoro::Task<void> insertTask(QString text, std::optional<InsertionTargetApp> target);
    void copyWithNotice(const QString& text);

    AppModel& m_model;
    NowScreenOperations& m_operations;
    TextClipboard& m_clipboard;
    TimerHandle m_noticeReset;
};

} // namespace velka::ui
