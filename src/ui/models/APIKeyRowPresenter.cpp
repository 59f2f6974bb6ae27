#include "ui/models/APIKeyRowPresenter.h"

#include "app/AppModel.h"
#include "cloud/CloudProviderRegistry.h"
#include "core/KeychainStore.h"

namespace velka::ui {

namespace {
using Kind = APIKeyValidationState::Kind;

// The keyring's failures in words a user can act on; anything else keeps its own description.
QString saveFailureText(const KeychainError& error)
{
    switch (error.status()) {
    case KeychainStatus::notAvailable:
        return QStringLiteral("No keyring is available. Start your desktop's keyring (Secret Service) and try again.");
    case KeychainStatus::interactionNotAllowed:
    case KeychainStatus::userCanceled:
    case KeychainStatus::authFailed:
        return QStringLiteral("The keyring is locked. Unlock it and try again.");
    default:
        return error.message();
    }
}

QString relativeAge(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    auto count = [](qint64 n, const char* unit) {
        return QStringLiteral("%1 %2%3 ago").arg(n).arg(QLatin1String(unit)).arg(n == 1 ? QString() : QStringLiteral("s"));
    };
    if (seconds < 60) {
        return count(seconds, "second");
    }
    if (seconds < 3600) {
        return count(seconds / 60, "minute");
    }
    if (seconds < 86400) {
        return count(seconds / 3600, "hour");
    }
    return count(seconds / 86400, "day");
}
} // namespace

APIKeyRowPresenter::APIKeyRowPresenter(AppModel& model, TranscriptionMode mode, QObject* parent)
    : QObject(parent), m_model(&model), m_mode(mode), m_validate(model.apiKeyValidationAction(mode))
{
    connect(&model, &AppModel::apiKeyStatesChanged, this, &APIKeyRowPresenter::update);
    connect(&model, &AppModel::isRecordingChanged, this, &APIKeyRowPresenter::changed);
    update();
}

void APIKeyRowPresenter::update()
{
    // The "Checked …" age moves on while it is shown.
    const bool ticking = m_model && showsValidation() && m_model->apiKeyState(m_mode).validation.kind == Kind::valid;
    if (ticking && !m_checkedTicker.isActive()) {
        QPointer<APIKeyRowPresenter> self(this);
        m_checkedTicker = m_model->clock().repeating(std::chrono::seconds(15), [self] {
            if (self) {
                Q_EMIT self->changed();
            }
        });
    } else if (!ticking) {
        m_checkedTicker.cancel();
    }
    Q_EMIT changed();
}

QString APIKeyRowPresenter::provider() const
{
    const auto descriptor = CloudProviderRegistry::descriptor(m_mode);
    return descriptor ? descriptor->displayName : displayName(m_mode);
}

bool APIKeyRowPresenter::hasKey() const { return m_model && m_model->hasAPIKey(m_mode); }

QString APIKeyRowPresenter::statusLabel() const { return hasKey() ? QStringLiteral("Configured") : QStringLiteral("Not set"); }

QString APIKeyRowPresenter::statusSymbol() const
{
    return hasKey() ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("key.slash");
}

QString APIKeyRowPresenter::statusTone() const { return hasKey() ? QStringLiteral("green") : QStringLiteral("secondary"); }

void APIKeyRowPresenter::setApiKey(const QString& text)
{
    if (!m_editing || text == m_apiKey) {
        return;
    }
    m_apiKey = text;
    Q_EMIT changed();
}

bool APIKeyRowPresenter::saveEnabled() const { return m_editing && !m_apiKey.trimmed().isEmpty(); }

bool APIKeyRowPresenter::showsValidation() const { return m_validate && hasKey() && !m_editing; }

QString APIKeyRowPresenter::pillLabel() const
{
    switch (m_model ? m_model->apiKeyState(m_mode).validation.kind : Kind::idle) {
    case Kind::valid:
        return QStringLiteral("Valid");
    case Kind::invalid:
        return QStringLiteral("Invalid");
    case Kind::idle:
        return QStringLiteral("Not validated");
    case Kind::validating:
        return QStringLiteral("Validating");
    }
    return {};
}

QString APIKeyRowPresenter::pillSymbol() const
{
    switch (m_model ? m_model->apiKeyState(m_mode).validation.kind : Kind::idle) {
    case Kind::valid:
        return QStringLiteral("checkmark.circle.fill");
    case Kind::invalid:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Kind::idle:
        return QStringLiteral("questionmark.circle.fill");
    case Kind::validating:
        break;
    }
    return {};
}

QString APIKeyRowPresenter::pillTone() const
{
    switch (m_model ? m_model->apiKeyState(m_mode).validation.kind : Kind::idle) {
    case Kind::valid:
        return QStringLiteral("green");
    case Kind::invalid:
        return QStringLiteral("orange");
    case Kind::idle:
        return QStringLiteral("secondary");
    case Kind::validating:
        return QStringLiteral("accent");
    }
    return {};
}

bool APIKeyRowPresenter::pillBusy() const
{
    return m_model && m_model->apiKeyState(m_mode).validation.kind == Kind::validating;
}

QString APIKeyRowPresenter::validateTitle() const
{
    switch (m_model ? m_model->apiKeyState(m_mode).validation.kind : Kind::idle) {
    case Kind::valid:
        return QStringLiteral("Revalidate");
    case Kind::invalid:
        return QStringLiteral("Retry");
    case Kind::idle:
        return QStringLiteral("Validate");
    case Kind::validating:
        return QString::fromUtf16(u"Validating\u2026");
    }
    return {};
}

bool APIKeyRowPresenter::validateEnabled() const { return hasValidateButton() && !pillBusy(); }

QString APIKeyRowPresenter::checkedText() const
{
    if (!m_model) {
        return {};
    }
    const APIKeyValidationState validation = m_model->apiKeyState(m_mode).validation;
    if (validation.kind != Kind::valid || !validation.checkedAt.isValid()) {
        return {};
    }
    return QStringLiteral("Checked ") + relativeAge(validation.checkedAt.secsTo(m_model->clock().now()));
}

QString APIKeyRowPresenter::invalidMessage() const
{
    if (!m_model) {
        return {};
    }
    const APIKeyValidationState validation = m_model->apiKeyState(m_mode).validation;
    return validation.kind == Kind::invalid ? validation.message : QString();
}

QString APIKeyRowPresenter::removeQuestion() const
{
    return QStringLiteral("Remove the %1 API key?").arg(provider());
}

QString APIKeyRowPresenter::removeMessage() const
{
    return QStringLiteral("The key is deleted from your keyring. %1 can't transcribe until you add a key again.").arg(provider());
}

void APIKeyRowPresenter::beginEditing()
{
    if (m_editing) {
        return;
    }
    m_editing = true;
    m_apiKey.clear();
    m_errorMessage.clear();
    update();
}

void APIKeyRowPresenter::save()
{
    if (!m_model || !saveEnabled()) {
        return;
    }
    try {
        m_model->saveAPIKey(m_mode, m_apiKey);
    } catch (const KeychainError& error) {
        m_errorMessage = saveFailureText(error);
        Q_EMIT changed();
        return;
    } catch (const Error& error) {
        m_errorMessage = error.message();
        Q_EMIT changed();
        return;
    }
    m_apiKey.clear();
    m_apiKey.squeeze();
    m_errorMessage.clear();
    m_editing = false;
    update();
}

void APIKeyRowPresenter::cancel()
{
    m_apiKey.clear();
    m_apiKey.squeeze();
    m_errorMessage.clear();
    m_editing = false;
    update();
}

void APIKeyRowPresenter::requestRemove()
{
    if (!hasKey() || m_confirmingRemove) {
        return;
    }
    m_confirmingRemove = true;
    Q_EMIT changed();
}

void APIKeyRowPresenter::confirmRemove()
{
    if (!m_confirmingRemove) {
        return;
    }
    m_confirmingRemove = false;
    if (m_model) {
        m_model->deleteAPIKey(m_mode);
    }
    update();
}

void APIKeyRowPresenter::cancelRemove()
{
    if (!m_confirmingRemove) {
        return;
    }
    m_confirmingRemove = false;
    Q_EMIT changed();
}

void APIKeyRowPresenter::validate()
{
    if (validateEnabled() && showsValidation()) {
        m_validate();
    }
}

APIKeyRowListModel::APIKeyRowListModel(AppModel& model, QObject* parent) : QAbstractListModel(parent)
{
    for (const CloudProviderDescriptor& descriptor : CloudProviderRegistry::providers()) {
        if (CloudProviderRegistry::requiresAPIKey(descriptor.mode)) {
            m_rows.append(new APIKeyRowPresenter(model, descriptor.mode, this));
        }
    }
}

int APIKeyRowListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant APIKeyRowListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    APIKeyRowPresenter* row = m_rows[index.row()];
    if (role == RowRole) {
        return QVariant::fromValue(row);
    }
    if (role == ProviderRole) {
        return row->provider();
    }
    return {};
}

QHash<int, QByteArray> APIKeyRowListModel::roleNames() const { return {{RowRole, "row"}, {ProviderRole, "provider"}}; }

APIKeyRowPresenter* APIKeyRowListModel::row(TranscriptionMode mode) const
{
    for (APIKeyRowPresenter* row : m_rows) {
        if (row->mode() == mode) {
            return row;
        }
    }
    return nullptr;
}

} // namespace velka::ui
