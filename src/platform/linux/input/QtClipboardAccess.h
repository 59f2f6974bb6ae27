#pragma once

#include "input/TextInsertionPlatform.h"

#include <QObject>
#include <QPointer>

#include <chrono>

class QClipboard;
class QMimeData;

namespace velka::linux_input {

// The desktop clipboard through QClipboard (main thread). Its change counter moves when the
// contents change by anyone's hand but ours.
class QtClipboardAccess final : public QObject, public ClipboardAccess {
    Q_OBJECT
public:
    // Reading every format is bounded in total: an owner that stops answering cannot hold the
    // insertion for longer than this.
    static constexpr std::chrono::milliseconds snapshotBudget{2000};

    explicit QtClipboardAccess(QObject* parent = nullptr);

    ClipboardSnapshot snapshot() override;
    void writeText(const QString& text) override;
    quint64 changeCount() override { return m_changeCount; }
    void restore(const ClipboardSnapshot& snapshot) override;

private:
    void onChanged();
    void setOwnData(QMimeData* data);

    QPointer<QClipboard> m_clipboard;
    const QMimeData* m_ownData = nullptr;
    bool m_writing = false;
    quint64 m_changeCount = 0;
};

} // namespace velka::linux_input
