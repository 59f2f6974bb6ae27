#include "ui/inbox/AppInboxPort.h"

#include "app/AppModel.h"
#include "app/AppModelHistoryHost.h"

namespace velka::ui {

AppInboxPort::AppInboxPort(AppModel& model, QObject* parent) : InboxPort(parent), m_model(model)
{
    connect(&model, &AppModel::inboxItemsChanged, this, &InboxPort::inboxItemsChanged);
}

const QList<InboxItem>& AppInboxPort::inboxItems() const { return m_model.inboxItems(); }

// The service logs every failed write (without the text) and leaves the list as it was, which
// is what the screen shows; nothing more to do with its result here.
void AppInboxPort::loadInboxItems() { m_model.history().loadInboxItems(); }
void AppInboxPort::updateInboxItem(const InboxItem& item) { m_model.history().inbox().updateInboxItem(item); }
void AppInboxPort::deleteInboxItem(const InboxItem& item) { m_model.history().inbox().deleteInboxItem(item); }
void AppInboxPort::retryInboxItem(const InboxItem& item) { m_model.history().inbox().retryInboxItem(item); }
QList<QUrl> AppInboxPort::audioURLs(const InboxItem& item) const { return item.audioURLs(); }

} // namespace velka::ui
