#pragma once

// The compact Inbox screen's port over the application model's published Inbox list and its
// Inbox service. Main thread only; must not outlive the model.

#include "ui/inbox/InboxPort.h"

namespace velka {
class AppModel;
}

namespace velka::ui {

class AppInboxPort final : public InboxPort {
public:
    explicit AppInboxPort(AppModel& model, QObject* parent = nullptr);

    const QList<InboxItem>& inboxItems() const override;
    void loadInboxItems() override;
    void updateInboxItem(const InboxItem& item) override;
    void deleteInboxItem(const InboxItem& item) override;
    void retryInboxItem(const InboxItem& item) override;
    QList<QUrl> audioURLs(const InboxItem& item) const override;

private:
    AppModel& m_model;
};

} // namespace velka::ui
