#include "ui/overlay/ModelSwitcherController.h"

#include "app/AppModel.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace velka::ui {

ModelSwitcherController::ModelSwitcherController(OverlayPlatform& platform, Clock& clock, QObject* parent)
    : QObject(parent), m_platform(platform), m_clock(clock)
{
}

ModelSwitcherController::~ModelSwitcherController()
{
    *m_alive = false;
}

QRect ModelSwitcherController::placement(QPoint pointer, const QRect& v)
{
    const int w = panelSize.width();
    const int h = panelSize.height();
    double x = pointer.x() - w / 2.0;
    x = std::min(x, double(v.x() + v.width() - 20 - w));
    x = std::max(x, double(v.x() + 20));
    // The top edge sits 20 below the pointer; near the bottom the panel rises, and on an area
    // too small for both limits the bottom margin wins.
    double y = pointer.y() + 20.0;
    y = std::max(y, double(v.y() + 20));
    y = std::min(y, double(v.y() + v.height() - 20 - h));
    return {static_cast<int>(std::round(x)), static_cast<int>(std::round(y)), w, h};
}

SwitcherRow ModelSwitcherController::row(const ModelSwitcherItem& item, bool isCurrent)
{
    SwitcherRow row;
    row.id = item.id();
    row.isCurrent = isCurrent;
    if (item.kind == ModelSwitcherItem::Kind::local) {
        row.title = engineTitle(item.engine);
        row.subtitle = item.engine == LocalTranscriptionEngine::parakeet ? QStringLiteral("Very fast \u2022 On-device")
                                                                         : QStringLiteral("High accuracy \u2022 On-device");
    } else {
        row.title = displayName(item.mode);
        row.subtitle = footnote(item.mode);
    }
    return row;
}

QList<SwitcherRow> ModelSwitcherController::rows(bool local) const
{
    QList<SwitcherRow> out;
    if (!m_model) {
        return out;
    }
    const ModelSwitcherItem current = m_model->currentModelSwitcherItem();
    for (const ModelSwitcherItem& item : m_model->availableModelSwitcherItems()) {
        if ((item.kind == ModelSwitcherItem::Kind::local) == local) {
            out.append(row(item, item == current));
        }
    }
    return out;
}

QList<SwitcherRow> ModelSwitcherController::localRows() const
{
    return rows(true);
}

QList<SwitcherRow> ModelSwitcherController::cloudRows() const
{
    return rows(false);
}

static QVariantList toVariant(const QList<SwitcherRow>& rows)
{
    QVariantList out;
    for (const SwitcherRow& r : rows) {
        out << QVariantMap{{QStringLiteral("id"), r.id},
                           {QStringLiteral("title"), r.title},
                           {QStringLiteral("subtitle"), r.subtitle},
                           {QStringLiteral("isCurrent"), r.isCurrent}};
    }
    return out;
}

QVariantList ModelSwitcherController::localRowsVariant() const
{
    return toVariant(localRows());
}

QVariantList ModelSwitcherController::cloudRowsVariant() const
{
    return toVariant(cloudRows());
}

void ModelSwitcherController::bind(AppModel& model)
{
    if (m_model == &model) {
        return;
    }
    if (m_model) {
        disconnect(m_model, nullptr, this, nullptr);
    }
    m_model = &model;
    connect(&model, &AppModel::stateChanged, this, &ModelSwitcherController::rowsChanged);
    Q_EMIT rowsChanged();
}

void ModelSwitcherController::show(AppModel& model)
{
    bind(model);
    m_hideToken.reset();
    std::optional<OverlayScreen> screen = screenContaining(m_platform.screens(), m_platform.pointer());
    if (!screen) {
        screen = m_platform.primaryScreen();
    }
    if (screen) {
        m_platform.setFrame(placement(m_platform.pointer(), screen->available), std::chrono::milliseconds(0));
    }
    if (m_platform.isShown()) {
        m_platform.orderFront();
        if (m_platform.opacity() < 1.0) {
            m_platform.fadeTo(1.0, fadeInDuration);
        }
        return;
    }
    m_platform.fadeTo(0.0, std::chrono::milliseconds(0));
    m_platform.orderFront();
    m_platform.fadeTo(1.0, fadeInDuration);
}

void ModelSwitcherController::hide()
{
    if (!m_platform.isShown()) {
        return;
    }
    const QUuid token = QUuid::createUuid();
    m_hideToken = token;
    m_platform.fadeTo(0.0, fadeOutDuration);
    std::weak_ptr<bool> alive = m_alive;
    m_clock.singleShot(fadeOutDuration, [this, alive, token] {
        if (!alive.expired() && m_hideToken == token) {
            m_platform.orderOut();
        }
    });
}

void ModelSwitcherController::choose(const QString& id)
{
    if (!m_model) {
        return;
    }
    for (const ModelSwitcherItem& item : m_model->availableModelSwitcherItems()) {
        if (item.id() == id) {
            m_model->selectModelSwitcherItem(item);
            m_model->setModelSwitcherDropdownVisible(false);
            hide();
            return;
        }
    }
}

void ModelSwitcherController::dismiss()
{
    if (m_model) {
        m_model->setModelSwitcherDropdownVisible(false);
    }
    hide();
}

} // namespace velka::ui
