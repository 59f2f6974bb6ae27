#pragma once

// The entries of the menu that transcribes a stored recording again with a chosen engine and
// model: every on-device model (enabled once installed) and every model of every cloud provider
// (enabled while the provider can be used).

#include "ondevice/options/OnDeviceModelOptions.h"
#include "ui/history/HistoryPort.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace velka::ui {

struct TranscribeWithEntry {
    enum class Kind { header, note, divider, model };
    Kind kind = Kind::model;
    QString label;
    bool enabled = false;
    std::optional<TranscriptionMode> mode;
    std::optional<LocalTranscriptionEngine> localEngine;
    std::optional<QString> modelId;

    friend bool operator==(const TranscribeWithEntry&, const TranscribeWithEntry&) = default;
};

// Built afresh each time a menu opens.
QList<TranscribeWithEntry> buildTranscribeWithEntries(const ModelAvailabilityPort& availability);

// The entries as a list for QML menus; choosing an entry runs `onChoose` with it.
class TranscribeWithMenuModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the History screens")
public:
    enum Role { KindRole = Qt::UserRole + 1, LabelRole, EnabledRole };
    Q_ENUM(Role)

    explicit TranscribeWithMenuModel(QObject* parent = nullptr);

    void setEntries(QList<TranscribeWithEntry> entries, std::function<void(const TranscribeWithEntry&)> onChoose);
    const QList<TranscribeWithEntry>& entries() const { return m_entries; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Runs the entry at `row` when it is an enabled model entry.
    Q_INVOKABLE void choose(int row);

private:
    QList<TranscribeWithEntry> m_entries;
    std::function<void(const TranscribeWithEntry&)> m_onChoose;
};

} // namespace velka::ui
