#pragma once

// What the compact Inbox screen reads and calls of the application model. The operations log
// their own failures and never throw.

#include "core/InboxItem.h"

#include <QList>
#include <QObject>
#include <QUrl>

namespace velka::ui {

class InboxPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~InboxPort() override;

    // Newest first.
    virtual const QList<InboxItem>& inboxItems() const = 0;
    virtual void loadInboxItems() = 0;
    virtual void updateInboxItem(const InboxItem& item) = 0;
    virtual void deleteInboxItem(const InboxItem& item) = 0;
    virtual void retryInboxItem(const InboxItem& item) = 0;
    // The item's existing audio files, in the order of its recordings (InboxItem::audioURLs).
    virtual QList<QUrl> audioURLs(const InboxItem& item) const = 0;

signals:
    void inboxItemsChanged();
};

} // namespace velka::ui
