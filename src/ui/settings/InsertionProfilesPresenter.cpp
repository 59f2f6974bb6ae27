#include "ui/settings/InsertionProfilesPresenter.h"

#include "app/AppModel.h"

#include <algorithm>

namespace velka::ui {

namespace {
const TextInsertionMethod kMethods[] = {TextInsertionMethod::both, TextInsertionMethod::accessibility,
                                        TextInsertionMethod::paste};

int indexOf(TextInsertionMethod method)
{
    for (int i = 0; i < int(std::size(kMethods)); ++i) {
        if (kMethods[i] == method) {
            return i;
        }
    }
    return 0;
}
} // namespace

int InsertionProfileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant InsertionProfileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const Row& row = m_rows[index.row()];
    switch (role) {
    case BundleIdentifierRole:
        return row.bundleIdentifier;
    case DisplayNameRole:
        return row.displayName;
    case MethodIndexRole:
        return row.methodIndex;
    default:
        return {};
    }
}

QHash<int, QByteArray> InsertionProfileListModel::roleNames() const
{
    return {{BundleIdentifierRole, "bundleIdentifier"}, {DisplayNameRole, "displayName"}, {MethodIndexRole, "methodIndex"}};
}

void InsertionProfileListModel::setRows(QList<Row> rows)
{
    if (rows == m_rows) {
        return;
    }
    const bool sameApps = rows.size() == m_rows.size()
        && std::equal(rows.begin(), rows.end(), m_rows.begin(),
                      [](const Row& a, const Row& b) { return a.bundleIdentifier == b.bundleIdentifier; });
    if (sameApps) {
        // Only a name or a method changed: the rows (and a picker being used) stay.
        m_rows = std::move(rows);
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

InsertionProfilesPresenter::InsertionProfilesPresenter(AppModel& model, QObject* parent)
    : QObject(parent), m_model(&model), m_profiles(this)
{
    connect(&model, &AppModel::appInsertionProfilesChanged, this, &InsertionProfilesPresenter::refresh);
    connect(&model, &AppModel::lastInsertionTargetAppChanged, this, &InsertionProfilesPresenter::refresh);
    connect(&model, &AppModel::isRecordingChanged, this, &InsertionProfilesPresenter::changed);
    refresh();
}

QStringList InsertionProfilesPresenter::methodLabels()
{
    QStringList labels;
    for (TextInsertionMethod method : kMethods) {
        labels << methodLabel(method);
    }
    return labels;
}

QString InsertionProfilesPresenter::methodLabel(TextInsertionMethod method)
{
    switch (method) {
    case TextInsertionMethod::both:
        return QStringLiteral("Accessibility + Paste");
    case TextInsertionMethod::accessibility:
        return QStringLiteral("Accessibility");
    case TextInsertionMethod::paste:
        break;
    }
    return QStringLiteral("Paste");
}

bool InsertionProfilesPresenter::hasLastTarget() const
{
    return m_model && m_model->lastInsertionTargetApp().has_value();
}

QString InsertionProfilesPresenter::lastTargetName() const
{
    return hasLastTarget() ? m_model->lastInsertionTargetApp()->name : QString();
}

int InsertionProfilesPresenter::lastTargetMethodIndex() const
{
    return hasLastTarget() ? indexOf(m_model->insertionMethod(m_model->lastInsertionTargetApp()->bundleIdentifier)) : 0;
}

bool InsertionProfilesPresenter::resetToDefaultVisible() const
{
    return hasLastTarget() && m_model->appInsertionProfiles().contains(m_model->lastInsertionTargetApp()->bundleIdentifier);
}

bool InsertionProfilesPresenter::controlsEnabled() const
{
    return m_model && !m_model->isRecording();
}

QStringList InsertionProfilesPresenter::sortedBundleIdentifiers() const
{
    if (!m_model) {
        return {};
    }
    QStringList ids = m_model->appInsertionProfiles().keys();
    QList<QPair<QString, QString>> named;
    for (const QString& id : ids) {
        named.append({m_model->insertionAppDisplayName(id), id});
    }
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a.first.toCaseFolded(), b.first.toCaseFolded()) < 0;
    });
    ids.clear();
    for (const auto& entry : named) {
        ids << entry.second;
    }
    return ids;
}

void InsertionProfilesPresenter::refresh()
{
    QList<InsertionProfileListModel::Row> rows;
    if (m_model) {
        for (const QString& id : sortedBundleIdentifiers()) {
            rows.append({id, m_model->insertionAppDisplayName(id), indexOf(m_model->insertionMethod(id))});
        }
    }
    m_profiles.setRows(std::move(rows));
    Q_EMIT changed();
}

void InsertionProfilesPresenter::setLastTargetMethod(int index)
{
    if (hasLastTarget()) {
        setMethod(m_model->lastInsertionTargetApp()->bundleIdentifier, index);
    } else {
        Q_EMIT changed();
    }
}

void InsertionProfilesPresenter::resetLastTarget()
{
    if (hasLastTarget()) {
        reset(m_model->lastInsertionTargetApp()->bundleIdentifier);
    }
}

void InsertionProfilesPresenter::setMethod(const QString& bundleIdentifier, int index)
{
    // Re-checked at the call: a choice queued before a recording started must not land after.
    if (controlsEnabled() && index >= 0 && index < int(std::size(kMethods)) && !bundleIdentifier.isEmpty()) {
        m_model->setInsertionProfile(bundleIdentifier, kMethods[index]);
        return;
    }
    // A refused choice puts the pickers back.
    refresh();
}

void InsertionProfilesPresenter::reset(const QString& bundleIdentifier)
{
    if (controlsEnabled()) {
        m_model->clearInsertionProfile(bundleIdentifier);
    }
}

} // namespace velka::ui
