#pragma once

// The Text pane: the clean-up switches, the AI transform (mode, model, custom instruction and
// the help line), and the Insertion Profiles and Custom Vocabulary sections it holds. Every value
// is the application model's; each change is written to it at once and stored there.

#include "text/settings/AITextTransform.h"
#include "ui/settings/InsertionProfilesPresenter.h"
#include "ui/settings/VocabularyEditorPresenter.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace velka {
class AppModel;
}

namespace velka::ui {

class TextSettingsPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Settings window")
    Q_PROPERTY(bool controlsEnabled READ controlsEnabled NOTIFY changed)
    Q_PROPERTY(bool fixSpacing READ fixSpacing NOTIFY changed)
    Q_PROPERTY(bool removeFillerWords READ removeFillerWords NOTIFY changed)
    Q_PROPERTY(bool dictationCommands READ dictationCommands NOTIFY changed)
    Q_PROPERTY(QStringList modeLabels READ modeLabels CONSTANT)
    Q_PROPERTY(int modeIndex READ modeIndex NOTIFY changed)
    Q_PROPERTY(QStringList modelLabels READ modelLabels CONSTANT)
    Q_PROPERTY(int modelIndex READ modelIndex NOTIFY changed)
    Q_PROPERTY(bool instructionVisible READ instructionVisible NOTIFY changed)
    Q_PROPERTY(QString instruction READ instruction NOTIFY changed)
    Q_PROPERTY(QString instructionPlaceholder READ instructionPlaceholder CONSTANT)
    Q_PROPERTY(QString aiHelpText READ aiHelpText NOTIFY changed)
    Q_PROPERTY(bool aiHelpLocked READ aiHelpLocked NOTIFY changed)
    Q_PROPERTY(velka::ui::InsertionProfilesPresenter* insertion READ insertion CONSTANT)
    Q_PROPERTY(velka::ui::VocabularyEditorPresenter* vocabulary READ vocabulary CONSTANT)
public:
    explicit TextSettingsPresenter(AppModel& model, QObject* parent = nullptr);

    bool controlsEnabled() const;
    bool fixSpacing() const;
    bool removeFillerWords() const;
    bool dictationCommands() const;

    // The transforms and models in declaration order.
    static QStringList modeLabels();
    static QStringList modelLabels();
    // The help text of a transform.
    static QString transformDescription(AITextTransform transform);
    int modeIndex() const;
    int modelIndex() const;
    bool instructionVisible() const;
    QString instruction() const;
    QString instructionPlaceholder() const { return QStringLiteral("e.g., Turn this into meeting notes"); }
    // The chosen transform's description, or the paused notice while local-only mode keeps an
    // active transform from running.
    QString aiHelpText() const;
    bool aiHelpLocked() const;

    InsertionProfilesPresenter* insertion() { return &m_insertion; }
    VocabularyEditorPresenter* vocabulary() { return &m_vocabulary; }

    // Each is refused while a recording runs (re-checked at the call).
    Q_INVOKABLE void setFixSpacing(bool on);
    Q_INVOKABLE void setRemoveFillerWords(bool on);
    Q_INVOKABLE void setDictationCommands(bool on);
    Q_INVOKABLE void setModeIndex(int index);
    Q_INVOKABLE void setModelIndex(int index);
    // Stored exactly as typed, on every edit.
    Q_INVOKABLE void setInstruction(const QString& text);

Q_SIGNALS:
    void changed();

private:
    template<typename Edit>
    void editProcessing(Edit edit);

    QPointer<AppModel> m_model;
    InsertionProfilesPresenter m_insertion;
    VocabularyEditorPresenter m_vocabulary;
};

} // namespace velka::ui
