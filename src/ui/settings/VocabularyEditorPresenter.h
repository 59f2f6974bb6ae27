#pragma once

// The Text pane's Custom Vocabulary section: the table of terms (the vocabulary of the
// application model's text-processing settings), its selection and the Add Word, Remove and
// Clear All buttons. Every edit is written to the application model at once, which stores it.
// Clear All destroys the whole list, so it asks first; Cancel keeps the list.

#include "text/settings/TextProcessingSettings.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

namespace velka {
class AppModel;
}

namespace velka::ui {

// One row per entry in list order: roles entryId, isEnabled, word, correction ("" for none),
// selected.
class VocabularyListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the vocabulary editor")
public:
    enum Role { EntryIdRole = Qt::UserRole + 1, IsEnabledRole, WordRole, CorrectionRole, SelectedRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void setContents(const QList<VocabularyEntry>& entries, const QSet<QUuid>& selection);

private:
    QList<VocabularyEntry> m_entries;
    QSet<QUuid> m_selection;
};

class VocabularyEditorPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Text pane")
    Q_PROPERTY(velka::ui::VocabularyListModel* entries READ entries CONSTANT)
    Q_PROPERTY(bool tableEnabled READ tableEnabled NOTIFY changed)
    Q_PROPERTY(bool addEnabled READ tableEnabled NOTIFY changed)
    Q_PROPERTY(bool removeEnabled READ removeEnabled NOTIFY changed)
    Q_PROPERTY(bool clearAllEnabled READ clearAllEnabled NOTIFY changed)
    Q_PROPERTY(bool clearAllConfirmationVisible READ clearAllConfirmationVisible NOTIFY changed)
    Q_PROPERTY(QString wordPlaceholder READ wordPlaceholder CONSTANT)
    Q_PROPERTY(QString correctionPlaceholder READ correctionPlaceholder CONSTANT)
    Q_PROPERTY(QString clearAllTitle READ clearAllTitle CONSTANT)
    Q_PROPERTY(QString clearAllMessage READ clearAllMessage NOTIFY changed)
public:
    explicit VocabularyEditorPresenter(AppModel& model, QObject* parent = nullptr);

    VocabularyListModel* entries() { return &m_list; }
    bool tableEnabled() const;
    bool removeEnabled() const;
    bool clearAllEnabled() const;
    bool clearAllConfirmationVisible() const { return m_confirmingClearAll; }
    QString wordPlaceholder() const { return QStringLiteral("e.g., Kubernetes"); }
    QString correctionPlaceholder() const { return QStringLiteral("e.g., cooper netties"); }
    QString clearAllTitle() const { return QStringLiteral("Clear All Words?"); }
    QString clearAllMessage() const;
    const QSet<QUuid>& selection() const { return m_selection; }
    QList<VocabularyEntry> vocabulary() const;

    // The buttons. Each is refused while a recording runs.
    Q_INVOKABLE void addWord();
    Q_INVOKABLE void removeSelected();
    // Asks first; the list is emptied only by `confirmClearAll`.
    Q_INVOKABLE void requestClearAll();
    Q_INVOKABLE void confirmClearAll();
    Q_INVOKABLE void cancelClearAll();

    // Selection: a plain click selects only the row, an extending one toggles it.
    Q_INVOKABLE void selectRow(const QString& entryId, bool extend);

    // Edits inside the table, by entry id; refused while a recording runs.
    Q_INVOKABLE void setEntryEnabled(const QString& entryId, bool enabled);
    // Stored exactly as typed.
    Q_INVOKABLE void setWord(const QString& entryId, const QString& word);
    // Blank text (white space and line breaks only) stores no correction; anything else is
    // stored exactly as typed.
    Q_INVOKABLE void setCorrection(const QString& entryId, const QString& correction);

Q_SIGNALS:
    void changed();

private:
    void refresh();
    void writeVocabulary(const QList<VocabularyEntry>& vocabulary);
    template<typename Edit>
    void editEntry(const QString& entryId, Edit edit);

    QPointer<AppModel> m_model;
    VocabularyListModel m_list;
    QSet<QUuid> m_selection;
    bool m_confirmingClearAll = false;
};

} // namespace velka::ui
