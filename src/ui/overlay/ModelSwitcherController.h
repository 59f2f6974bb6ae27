#pragma once

// The quick model switcher: a small panel at the pointer listing the ready on-device engines
// under "Local" and the usable cloud providers under "Cloud". Choosing a row switches to it;
// Escape or a click outside closes it without choosing, and the focused application keeps the
// focus either way.

#include "app/AppModel.h"
#include "core/runtime/Clock.h"
#include "ui/overlay/OverlayPlatform.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace velka::ui {

struct SwitcherRow {
    QString id;
    QString title;
    QString subtitle;
    bool isCurrent = false;
};

class ModelSwitcherController final : public QObject, public ModelSwitcherOverlayControl {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell")
    Q_PROPERTY(QVariantList localRows READ localRowsVariant NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList cloudRows READ cloudRowsVariant NOTIFY rowsChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY rowsChanged)
public:
    static constexpr QSize panelSize{240, 300};
    static constexpr std::chrono::milliseconds fadeInDuration{150};
    static constexpr std::chrono::milliseconds fadeOutDuration{120};

    ModelSwitcherController(OverlayPlatform& platform, Clock& clock, QObject* parent = nullptr);
    ~ModelSwitcherController() override;

    void show(AppModel& model) override;
    void hide();

    // The panel's frame for a pointer on a screen, 20 points inside its available area.
    static QRect placement(QPoint pointer, const QRect& available);
    // "Whisper" / "High accuracy • On-device", "Parakeet" / "Very fast • On-device", or the mode's
    // name and tag line.
    static SwitcherRow row(const ModelSwitcherItem& item, bool isCurrent);

    QList<SwitcherRow> localRows() const;
    QList<SwitcherRow> cloudRows() const;
    QVariantList localRowsVariant() const;
    QVariantList cloudRowsVariant() const;
    bool isEmpty() const { return localRows().isEmpty() && cloudRows().isEmpty(); }

public Q_SLOTS:
    // A row was clicked: switch to it and close.
    void choose(const QString& id);
    // Escape or a click outside: close without choosing.
    void dismiss();

Q_SIGNALS:
    void rowsChanged();

private:
    QList<SwitcherRow> rows(bool local) const;
    void bind(AppModel& model);

    OverlayPlatform& m_platform;
    Clock& m_clock;
    QPointer<AppModel> m_model;
    std::optional<QUuid> m_hideToken;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velka::ui
