#pragma once

// The model section of each cloud provider as data: its heading, its models as option cards,
// which application-model property holds the choice (and the fallback for an id that matches no
// model), the custom model ID field, the upload-limit line and which provider-specific controls
// follow. The table holds no state: every function reads or writes the application model, whose
// setters persist the value (and reset the provider's key check where the model matters to it).

#include "core/TranscriptionMode.h"
#include "ui/models/ModelBadge.h"

#include <QList>
#include <QString>

#include <optional>

namespace velka {
class AppModel;
}

namespace velka::ui {

struct ProviderModelOption {
    QString id;
    QString displayName;
    QString footnote;
    std::optional<ModelBadge> badge;
    QString icon;

    // Options are told apart by id alone.
    friend bool operator==(const ProviderModelOption& a, const ProviderModelOption& b) { return a.id == b.id; }
};

// The controls only some providers have, below the cards.
enum class ProviderExtraContent {
    none,
    // Prompt editor, realtime switch and its caption.
    openAI,
    // Realtime switch and its caption.
    mistral,
    // Realtime switch, only while Scribe v2 is chosen.
    elevenLabs,
    // Realtime switch, region and endpoint fields with their hints.
    azureSpeech,
};

struct ProviderModelSectionConfig {
    struct CustomModelFieldConfig {
        // Shown while this option is selected.
        QString optionId;
        QString placeholder;
        QString icon;
        QString (*text)(const AppModel&) = nullptr;
        // Writes the text as typed (no trimming).
        void (*setText)(AppModel&, const QString&) = nullptr;
    };

    TranscriptionMode id = TranscriptionMode::openAI;
    QString title;
    QString icon;
    QList<ProviderModelOption> options;
    QString (*selectionId)(const AppModel&) = nullptr;
    // An id that matches no option writes the entry's fallback option.
    void (*setSelectionId)(AppModel&, const QString&) = nullptr;
    std::optional<CustomModelFieldConfig> customModelField;
    std::optional<QString> (*limitSummary)(const AppModel&) = nullptr;
    ProviderExtraContent extraContent = ProviderExtraContent::none;

    // The eight cloud providers: velka, openAI, groq, mistral, elevenLabs, deepgram,
    // assemblyAI, azureSpeech. Built once.
    static const QList<ProviderModelSectionConfig>& configs();
    // None for `local`.
    static std::optional<ProviderModelSectionConfig> config(TranscriptionMode mode);
};

} // namespace velka::ui
