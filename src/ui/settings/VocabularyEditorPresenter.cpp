#include "ui/settings/VocabularyEditorPresenter.h"

#include "app/AppModel.h"

#include <algorithm>

namespace velka::ui {

int VocabularyListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant VocabularyListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size()) {
        return {};
    }
    const VocabularyEntry& entry = m_entries[index.row()];
    switch (role) {
    case EntryIdRole:
        return entry.id.toString(QUuid::WithoutBraces);
    case IsEnabledRole:
        return entry.isEnabled;
    case WordRole:
        return entry.word;
    case CorrectionRole:
        return entry.correction.value_or(QString());
    case SelectedRole:
        return m_selection.contains(entry.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> VocabularyListModel::roleNames() const
{
    return {{EntryIdRole, "entryId"},
            {IsEnabledRole, "isEnabled"},
            {WordRole, "word"},
            {CorrectionRole, "correction"},
            {SelectedRole, "selected"}};
}

void VocabularyListModel::setContents(const QList<VocabularyEntry>& entries, const QSet<QUuid>& selection)
{
    const bool sameRows = entries.size() == m_entries.size()
        && std::equal(entries.begin(), entries.end(), m_entries.begin(),
                      [](const VocabularyEntry& a, const VocabularyEntry& b) { return a.id == b.id; });
    if (!sameRows) {
        beginResetModel();
        m_entries = entries;
        m_selection = selection;
        endResetModel();
        return;
    }
    // The same rows: only changed ones are announced, so a field being typed in keeps its
    // focus and cursor.
    for (int i = 0; i < entries.size(); ++i) {
        const bool wasSelected = m_selection.contains(m_entries[i].id);
        const bool isSelected = selection.contains(entries[i].id);
        if (entries[i] != m_entries[i] || wasSelected != isSelected) {
            m_entries[i] = entries[i];
            m_selection = selection;
            Q_EMIT dataChanged(index(i), index(i));
        }
    }
    m_selection = selection;
}

VocabularyEditorPresenter::VocabularyEditorPresenter(AppModel& model, QObject* parent)
    : QObject(parent), m_model(&model), m_list(this)
{
    connect(&model, &AppModel::textProcessingChanged, this, &VocabularyEditorPresenter::refresh);
    connect(&model, &AppModel::isRecordingChanged, this, &VocabularyEditorPresenter::refresh);
    refresh();
}

QList<VocabularyEntry> VocabularyEditorPresenter::vocabulary() const
{
    return m_model ? m_model->textProcessing().vocabulary : QList<VocabularyEntry>();
}

bool VocabularyEditorPresenter::tableEnabled() const
{
    return m_model && !m_model->isRecording();
}

bool VocabularyEditorPresenter::removeEnabled() const
{
    return tableEnabled() && !m_selection.isEmpty();
}

bool VocabularyEditorPresenter::clearAllEnabled() const
{
    return tableEnabled() && !vocabulary().isEmpty();
}

QString VocabularyEditorPresenter::clearAllMessage() const
{
    const qsizetype count = vocabulary().size();
    return count == 1 ? QStringLiteral("The word and its correction will be removed. This can't be undone.")
                      : QStringLiteral("All %1 words and their corrections will be removed. This can't be undone.")
                            .arg(count);
}

void VocabularyEditorPresenter::refresh()
{
    const QList<VocabularyEntry> entries = vocabulary();
    // Rows removed elsewhere leave the selection, so Remove is never enabled for nothing.
    QSet<QUuid> kept;
    for (const VocabularyEntry& entry : entries) {
        if (m_selection.contains(entry.id)) {
            kept.insert(entry.id);
        }
    }
    m_selection = kept;
    // A confirmation asked for no longer stands once there is nothing to clear or a recording runs.
    if (m_confirmingClearAll && !clearAllEnabled()) {
        m_confirmingClearAll = false;
    }
    m_list.setContents(entries, m_selection);
    Q_EMIT changed();
}

void VocabularyEditorPresenter::writeVocabulary(const QList<VocabularyEntry>& vocabulary)
{
    // The whole settings value is assigned back; the model publishes and stores it.
    TextProcessingSettings settings = m_model->textProcessing();
    settings.vocabulary = vocabulary;
    m_model->setTextProcessing(settings);
}

void VocabularyEditorPresenter::addWord()
{
    if (!tableEnabled()) {
        return;
    }
    VocabularyEntry entry;
    entry.id = QUuid::createUuid();
    QList<VocabularyEntry> entries = vocabulary();
    entries.append(entry);
    m_selection = {entry.id};
    writeVocabulary(entries);
}

void VocabularyEditorPresenter::removeSelected()
{
    if (!removeEnabled()) {
        return;
    }
    QList<VocabularyEntry> entries = vocabulary();
    entries.removeIf([this](const VocabularyEntry& entry) { return m_selection.contains(entry.id); });
    m_selection.clear();
    writeVocabulary(entries);
}

void VocabularyEditorPresenter::requestClearAll()
{
    if (!clearAllEnabled()) {
        return;
    }
    m_confirmingClearAll = true;
    Q_EMIT changed();
}

void VocabularyEditorPresenter::confirmClearAll()
{
    const bool asked = m_confirmingClearAll;
    m_confirmingClearAll = false;
    // Re-checked: a recording may have started while the question was open.
    if (!asked || !clearAllEnabled()) {
        Q_EMIT changed();
        return;
    }
    m_selection.clear();
    writeVocabulary({});
}

void VocabularyEditorPresenter::cancelClearAll()
{
    m_confirmingClearAll = false;
    Q_EMIT changed();
}

void VocabularyEditorPresenter::selectRow(const QString& entryId, bool extend)
{
    const QUuid id = QUuid::fromString(entryId);
    if (!tableEnabled() || id.isNull()) {
        return;
    }
    const QList<VocabularyEntry> entries = vocabulary();
    if (std::none_of(entries.begin(), entries.end(), [&](const VocabularyEntry& e) { return e.id == id; })) {
        return;
    }
    if (!extend) {
        m_selection = {id};
    } else if (m_selection.contains(id)) {
        m_selection.remove(id);
    } else {
        m_selection.insert(id);
    }
    m_list.setContents(entries, m_selection);
    Q_EMIT changed();
}

template<typename Edit>
void VocabularyEditorPresenter::editEntry(const QString& entryId, Edit edit)
{
    const QUuid id = QUuid::fromString(entryId);
    if (!tableEnabled() || id.isNull()) {
        // A refused edit puts the row back.
        m_list.setContents({}, {});
        refresh();
        return;
    }
    QList<VocabularyEntry> entries = vocabulary();
    for (VocabularyEntry& entry : entries) {
        if (entry.id == id) {
            edit(entry);
            writeVocabulary(entries);
            return;
        }
    }
}

void VocabularyEditorPresenter::setEntryEnabled(const QString& entryId, bool enabled)
{
    editEntry(entryId, [enabled](VocabularyEntry& entry) { entry.isEnabled = enabled; });
}

void VocabularyEditorPresenter::setWord(const QString& entryId, const QString& word)
{
    editEntry(entryId, [&word](VocabularyEntry& entry) { entry.word = word; });
}

void VocabularyEditorPresenter::setCorrection(const QString& entryId, const QString& correction)
{
    editEntry(entryId, [&correction](VocabularyEntry& entry) {
        if (correction.trimmed().isEmpty()) {
            entry.correction.reset();
        } else {
            entry.correction = correction;
        }
    });
}

} // namespace velka::ui
