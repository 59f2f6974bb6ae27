#pragma once

// The Models tab: which sections show (local engine and local models only for the local mode,
// the provider's model section for a cloud mode, API keys only outside local-only mode), the
// local-only switch, the recommended setups and the language picker. Owns the presenters of the
// sections; everything reads and writes the application model.
//
// A choice (engine row, card, preset, switch, language) is applied at once after checking again
// that no recording runs, so a choice can never land after a recording has started.

#include "ui/models/APIKeyRowPresenter.h"
#include "ui/models/EngineSelectorPresenter.h"
#include "ui/models/LocalModelSectionPresenter.h"
#include "ui/models/ProviderModelSectionPresenter.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velka::ui {

struct RecommendedSetupRow {
    QString title;
    QString subtitle;
    QString symbol;
    bool enabled = true;
    QString help;
};

class RecommendedSetupListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the Models pane")
public:
    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, SymbolRole, EnabledRole, HelpRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void reset(QList<RecommendedSetupRow> rows);
    const QList<RecommendedSetupRow>& rows() const { return m_rows; }

private:
    QList<RecommendedSetupRow> m_rows;
};

// The language picker's entries: "Auto-detect", a divider, each language with its code, a
// divider, "Custom…".
class LanguageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the Models pane")
public:
    enum Role { LabelRole = Qt::UserRole + 1, SeparatorRole };
    explicit LanguageListModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // None for a divider.
    std::optional<TranscriptionLanguageOption> option(int row) const;
    int rowOf(TranscriptionLanguageOption option) const;
    QString label(int row) const;

private:
    struct Entry {
        QString label;
        std::optional<TranscriptionLanguageOption> option;
    };
    QList<Entry> m_entries;
};

class ModelsPanePresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Settings window")
    Q_PROPERTY(velka::ui::EngineSelectorPresenter* engines READ engines CONSTANT)
    Q_PROPERTY(velka::ui::LocalEngineSelectorPresenter* localEngines READ localEngines CONSTANT)
    Q_PROPERTY(velka::ui::LocalModelSectionPresenter* localModels READ localModels CONSTANT)
    Q_PROPERTY(velka::ui::ProviderModelSectionPresenter* provider READ provider CONSTANT)
    Q_PROPERTY(velka::ui::APIKeyRowListModel* apiKeys READ apiKeys CONSTANT)
    Q_PROPERTY(velka::ui::RecommendedSetupListModel* presets READ presets CONSTANT)
    Q_PROPERTY(velka::ui::LanguageListModel* languages READ languages CONSTANT)
    Q_PROPERTY(bool showsLocalEngine READ showsLocalEngine NOTIFY changed)
    Q_PROPERTY(bool showsLocalModels READ showsLocalModels NOTIFY changed)
    Q_PROPERTY(bool showsProviderSection READ showsProviderSection NOTIFY changed)
    Q_PROPERTY(bool showsAPIKeys READ showsAPIKeys NOTIFY changed)
    Q_PROPERTY(bool localOnly READ localOnly WRITE setLocalOnly NOTIFY changed)
    Q_PROPERTY(bool controlsEnabled READ controlsEnabled NOTIFY changed)
    Q_PROPERTY(QString localOnlyTitle READ localOnlyTitle CONSTANT)
    Q_PROPERTY(QString localOnlyHelp READ localOnlyHelp CONSTANT)
    Q_PROPERTY(QString presetsFootnote READ presetsFootnote CONSTANT)
    Q_PROPERTY(int languageIndex READ languageIndex NOTIFY changed)
    Q_PROPERTY(QString languageLabel READ languageLabel NOTIFY changed)
    Q_PROPERTY(bool showsCustomLanguage READ showsCustomLanguage NOTIFY changed)
    Q_PROPERTY(QString customLanguageCode READ customLanguageCode WRITE setCustomLanguageCode NOTIFY changed)
    Q_PROPERTY(QString customLanguagePlaceholder READ customLanguagePlaceholder CONSTANT)
    Q_PROPERTY(QString languageHelp READ languageHelp CONSTANT)
    Q_PROPERTY(QString engineSectionTitle READ engineSectionTitle CONSTANT)
    Q_PROPERTY(QString localEngineSectionTitle READ localEngineSectionTitle CONSTANT)
    Q_PROPERTY(QString presetsSectionTitle READ presetsSectionTitle CONSTANT)
    Q_PROPERTY(QString apiKeysSectionTitle READ apiKeysSectionTitle CONSTANT)
    Q_PROPERTY(QString languageSectionTitle READ languageSectionTitle CONSTANT)
public:
    explicit ModelsPanePresenter(AppModel& model, QObject* parent = nullptr);

    EngineSelectorPresenter* engines() { return &m_engines; }
    LocalEngineSelectorPresenter* localEngines() { return &m_localEngines; }
    LocalModelSectionPresenter* localModels() { return &m_localModels; }
    ProviderModelSectionPresenter* provider() { return &m_provider; }
    APIKeyRowListModel* apiKeys() { return &m_apiKeys; }
    RecommendedSetupListModel* presets() { return &m_presets; }
    LanguageListModel* languages() { return &m_languages; }

    bool showsLocalEngine() const;
    bool showsLocalModels() const { return showsLocalEngine(); }
    bool showsProviderSection() const { return !showsLocalEngine() && m_provider.isVisible(); }
    bool showsAPIKeys() const;
    bool localOnly() const;
    void setLocalOnly(bool on);
    // The engine controls, the local-only switch and the language picker.
    bool controlsEnabled() const;
    QString localOnlyTitle() const { return QStringLiteral("Local-only mode"); }
    QString localOnlyHelp() const;
    QString presetsFootnote() const;
    int languageIndex() const;
    QString languageLabel() const;
    bool showsCustomLanguage() const;
    QString customLanguageCode() const;
    // Stored as typed, also while recording.
    void setCustomLanguageCode(const QString& code);
    QString customLanguagePlaceholder() const { return QStringLiteral("e.g., ja"); }
    QString languageHelp() const;
    QString engineSectionTitle() const { return QStringLiteral("Transcription Engine"); }
    QString localEngineSectionTitle() const { return QStringLiteral("Local Engine"); }
    QString presetsSectionTitle() const { return QStringLiteral("Recommended Setups"); }
    QString apiKeysSectionTitle() const { return QStringLiteral("API Keys"); }
    // Also the picker's accessible name.
    QString languageSectionTitle() const { return QStringLiteral("Language"); }

    Q_INVOKABLE void applyPreset(int row);
    // A divider chooses nothing.
    Q_INVOKABLE void selectLanguage(int row);

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    QPointer<AppModel> m_model;
    EngineSelectorPresenter m_engines;
    LocalEngineSelectorPresenter m_localEngines;
    LocalModelSectionPresenter m_localModels;
    ProviderModelSectionPresenter m_provider;
    APIKeyRowListModel m_apiKeys;
    RecommendedSetupListModel m_presets;
    LanguageListModel m_languages;
};

} // namespace velka::ui
