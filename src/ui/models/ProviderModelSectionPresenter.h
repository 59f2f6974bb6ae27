#pragma once

// The model section of the cloud provider that is the transcription engine: its model cards, the
// upload-limit line, the custom model ID field while "Custom" is chosen, and the provider's own
// controls (prompt, realtime switch, Azure region and endpoint). Follows the application model:
// a change made elsewhere (the Hotkeys pane's switcher targets) shows at once.
//
// While recording the cards, the prompt and the realtime switches are disabled; the custom ID,
// region and endpoint fields stay editable.

#include "ui/models/ModelOptionListModel.h"
#include "ui/models/ProviderModelSectionConfig.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velka::ui {

class ProviderModelSectionPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Models pane")
    Q_PROPERTY(bool visible READ isVisible NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(velka::ui::ModelOptionListModel* options READ options CONSTANT)
    Q_PROPERTY(bool selectorEnabled READ selectorEnabled NOTIFY changed)
    Q_PROPERTY(QString limitSummary READ limitSummary NOTIFY changed)
    Q_PROPERTY(bool showsLimit READ showsLimit NOTIFY changed)
    Q_PROPERTY(bool showsCustomField READ showsCustomField NOTIFY changed)
    Q_PROPERTY(QString customPlaceholder READ customPlaceholder NOTIFY changed)
    Q_PROPERTY(QString customSymbol READ customSymbol NOTIFY changed)
    Q_PROPERTY(QString customModelId READ customModelId WRITE setCustomModelId NOTIFY changed)
    Q_PROPERTY(bool showsPrompt READ showsPrompt NOTIFY changed)
    Q_PROPERTY(QString promptLabel READ promptLabel CONSTANT)
    Q_PROPERTY(QString promptCaption READ promptCaption CONSTANT)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY changed)
    Q_PROPERTY(bool showsRealtime READ showsRealtime NOTIFY changed)
    Q_PROPERTY(QString realtimeTitle READ realtimeTitle NOTIFY changed)
    Q_PROPERTY(bool realtime READ realtime WRITE setRealtime NOTIFY changed)
    Q_PROPERTY(QString realtimeCaption READ realtimeCaption NOTIFY changed)
    Q_PROPERTY(bool controlsEnabled READ controlsEnabled NOTIFY changed)
    Q_PROPERTY(bool showsAzureFields READ showsAzureFields NOTIFY changed)
    Q_PROPERTY(QString region READ region WRITE setRegion NOTIFY changed)
    Q_PROPERTY(QString endpoint READ endpoint WRITE setEndpoint NOTIFY changed)
    Q_PROPERTY(QString regionPlaceholder READ regionPlaceholder CONSTANT)
    Q_PROPERTY(QString endpointPlaceholder READ endpointPlaceholder CONSTANT)
    Q_PROPERTY(QString regionHint READ regionHint CONSTANT)
    Q_PROPERTY(QString endpointHint READ endpointHint CONSTANT)
public:
    explicit ProviderModelSectionPresenter(AppModel& model, QObject* parent = nullptr);

    // The entry of the current transcription mode; none for `local`.
    const std::optional<ProviderModelSectionConfig>& config() const { return m_config; }
    bool isVisible() const { return m_config.has_value(); }
    QString title() const;
    QString symbol() const;
    ModelOptionListModel* options() { return &m_options; }
    bool selectorEnabled() const;
    // The card shown as chosen: the stored id's option, else the first, else an empty placeholder.
    ProviderModelOption selectedOption() const;
    QString limitSummary() const;
    bool showsLimit() const { return !limitSummary().isEmpty(); }
    bool showsCustomField() const;
    QString customPlaceholder() const;
    QString customSymbol() const;
    QString customModelId() const;
    void setCustomModelId(const QString& text);
    bool showsPrompt() const;
    QString promptLabel() const { return QStringLiteral("Prompt"); }
    QString promptCaption() const;
    QString prompt() const;
    void setPrompt(const QString& text);
    bool showsRealtime() const;
    QString realtimeTitle() const;
    bool realtime() const;
    void setRealtime(bool on);
    QString realtimeCaption() const;
    // The prompt and the realtime switch.
    bool controlsEnabled() const;
    bool showsAzureFields() const;
    QString region() const;
    void setRegion(const QString& text);
    QString endpoint() const;
    void setEndpoint(const QString& text);
    QString regionPlaceholder() const { return QStringLiteral("Region (e.g., eastus)"); }
    QString endpointPlaceholder() const { return QStringLiteral("Custom endpoint (optional)"); }
    QString regionHint() const;
    QString endpointHint() const;

    // Applied at once, after checking again that the cards are enabled; also for the chosen card.
    Q_INVOKABLE void selectOption(int row);

Q_SIGNALS:
    void changed();

private:
    void rebuild();
    ProviderExtraContent extra() const { return m_config ? m_config->extraContent : ProviderExtraContent::none; }

    QPointer<AppModel> m_model;
    std::optional<ProviderModelSectionConfig> m_config;
    ModelOptionListModel m_options;
};

} // namespace velka::ui
