#pragma once

// One provider's row of the API Keys section: whether a key is stored, the masked entry while
// adding or changing it, "Remove" behind a confirmation, and the key check with its pill.
//
// The typed key lives here only while the row is editing: Save (when it succeeds) and Cancel
// drop it, and it is never logged. Saving trims and stores through the application model; a
// keyring that is locked or missing comes back as the row's red error line with the text kept.

#include "core/TranscriptionMode.h"
#include "core/runtime/Clock.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace velka {
class AppModel;
}

namespace velka::ui {

class APIKeyRowPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Models pane")
    Q_PROPERTY(QString provider READ provider CONSTANT)
    Q_PROPERTY(bool hasKey READ hasKey NOTIFY changed)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY changed)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY changed)
    Q_PROPERTY(QString statusTone READ statusTone NOTIFY changed)
    Q_PROPERTY(bool editing READ isEditing NOTIFY changed)
    Q_PROPERTY(QString fieldLabel READ fieldLabel CONSTANT)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY changed)
    Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool showsValidation READ showsValidation NOTIFY changed)
    Q_PROPERTY(QString pillLabel READ pillLabel NOTIFY changed)
    Q_PROPERTY(QString pillSymbol READ pillSymbol NOTIFY changed)
    Q_PROPERTY(QString pillTone READ pillTone NOTIFY changed)
    Q_PROPERTY(bool pillBusy READ pillBusy NOTIFY changed)
    Q_PROPERTY(bool hasValidateButton READ hasValidateButton CONSTANT)
    Q_PROPERTY(QString validateTitle READ validateTitle NOTIFY changed)
    Q_PROPERTY(bool validateEnabled READ validateEnabled NOTIFY changed)
    Q_PROPERTY(QString checkedText READ checkedText NOTIFY changed)
    Q_PROPERTY(QString invalidMessage READ invalidMessage NOTIFY changed)
    Q_PROPERTY(bool confirmingRemove READ isConfirmingRemove NOTIFY changed)
    Q_PROPERTY(QString removeQuestion READ removeQuestion CONSTANT)
    Q_PROPERTY(QString removeMessage READ removeMessage CONSTANT)
    Q_PROPERTY(QString statusAccessibleName READ statusAccessibleName NOTIFY changed)
    Q_PROPERTY(QString saveTitle READ saveTitle CONSTANT)
    Q_PROPERTY(QString cancelTitle READ cancelTitle CONSTANT)
    Q_PROPERTY(QString changeTitle READ changeTitle CONSTANT)
    Q_PROPERTY(QString removeTitle READ removeTitle CONSTANT)
    Q_PROPERTY(QString addTitle READ addTitle CONSTANT)
public:
    APIKeyRowPresenter(AppModel& model, TranscriptionMode mode, QObject* parent = nullptr);
    ~APIKeyRowPresenter() override { m_checkedTicker.cancel(); }

    TranscriptionMode mode() const { return m_mode; }
    QString provider() const;
    bool hasKey() const;
    QString statusLabel() const;
    QString statusSymbol() const;
    QString statusTone() const;
    bool isEditing() const { return m_editing; }
    QString fieldLabel() const { return QStringLiteral("API Key"); }
    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString& text);
    bool saveEnabled() const;
    QString errorMessage() const { return m_errorMessage; }
    // The key is stored, the provider has a check, and the row is not editing.
    bool showsValidation() const;
    QString pillLabel() const;
    QString pillSymbol() const;
    QString pillTone() const;
    bool pillBusy() const;
    bool hasValidateButton() const { return bool(m_validate); }
    QString validateTitle() const;
    bool validateEnabled() const;
    // "Checked 5 minutes ago" after a successful check, else empty.
    QString checkedText() const;
    QString invalidMessage() const;
    bool isConfirmingRemove() const { return m_confirmingRemove; }
    // "Remove the OpenAI API key?"
    QString removeQuestion() const;
    QString removeMessage() const;
    // "OpenAI Configured": the status as a screen reader names it.
    QString statusAccessibleName() const { return provider() + QLatin1Char(' ') + statusLabel(); }
    QString saveTitle() const { return QStringLiteral("Save"); }
    QString cancelTitle() const { return QStringLiteral("Cancel"); }
    QString changeTitle() const { return QStringLiteral("Change Key"); }
    QString removeTitle() const { return QStringLiteral("Remove"); }
    QString addTitle() const { return QStringLiteral("Add Key"); }

    Q_INVOKABLE void beginEditing();
    // Stores the text as typed (the model trims it). Success leaves editing and forgets the text;
    // failure shows the error and keeps both.
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();
    // Removing destroys the stored key: the row asks first.
    Q_INVOKABLE void requestRemove();
    Q_INVOKABLE void confirmRemove();
    Q_INVOKABLE void cancelRemove();
    Q_INVOKABLE void validate();

Q_SIGNALS:
    void changed();

private:
    void update();

    QPointer<AppModel> m_model;
    TranscriptionMode m_mode;
    std::function<void()> m_validate;
    QString m_apiKey;
    QString m_errorMessage;
    bool m_editing = false;
    bool m_confirmingRemove = false;
    TimerHandle m_checkedTicker;
};

// The rows of the API Keys section: one per provider that needs a key, in registry order.
class APIKeyRowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the Models pane")
public:
    enum Role { RowRole = Qt::UserRole + 1, ProviderRole };
    APIKeyRowListModel(AppModel& model, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    const QList<APIKeyRowPresenter*>& rows() const { return m_rows; }
    APIKeyRowPresenter* row(TranscriptionMode mode) const;

private:
    QList<APIKeyRowPresenter*> m_rows;
};

} // namespace velka::ui
