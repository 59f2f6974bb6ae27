#include "platform/linux/input/QtClipboardAccess.h"

#include "input/InputLogging.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>

namespace velka::linux_input {

QtClipboardAccess::QtClipboardAccess(QObject* parent) : QObject(parent), m_clipboard(QGuiApplication::clipboard())
{
    if (m_clipboard) {
        connect(m_clipboard.data(), &QClipboard::dataChanged, this, &QtClipboardAccess::onChanged);
    }
}

void QtClipboardAccess::onChanged()
{
    if (m_writing) {
        return;
    }
    if (m_clipboard && m_ownData && m_clipboard->ownsClipboard() && m_clipboard->mimeData() == m_ownData) {
        return; // the late notice of our own write
    }
    m_ownData = nullptr;
    ++m_changeCount;
}

ClipboardSnapshot QtClipboardAccess::snapshot()
{
    ClipboardSnapshot out;
    if (!m_clipboard) {
        return out;
    }
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!data) {
        return out;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    const QStringList formats = data->formats();
    for (const QString& format : formats) {
        if (elapsed.hasExpired(snapshotBudget.count())) {
            qCWarning(lcTextInsertion) << "[Insert] clipboard owner is slow; kept" << out.formats.size() << "of"
                                       << formats.size() << "formats";
            break;
        }
        const QByteArray bytes = data->data(format);
        if (!bytes.isNull()) {
            out.formats.emplace_back(format, bytes);
        }
    }
    return out;
}

void QtClipboardAccess::setOwnData(QMimeData* data)
{
    if (!m_clipboard) {
        delete data;
        return;
    }
    m_writing = true;
    m_ownData = data;
    m_clipboard->setMimeData(data, QClipboard::Clipboard); // takes ownership
    m_writing = false;
}

void QtClipboardAccess::writeText(const QString& text)
{
    auto* data = new QMimeData();
    data->setText(text);
    setOwnData(data);
}

void QtClipboardAccess::restore(const ClipboardSnapshot& snapshot)
{
    if (!m_clipboard) {
        return;
    }
    if (snapshot.isEmpty()) {
        m_writing = true;
        m_clipboard->clear(QClipboard::Clipboard);
        m_writing = false;
        m_ownData = nullptr;
        return;
    }
    auto* data = new QMimeData();
    for (const auto& [format, bytes] : snapshot.formats) {
        data->setData(format, bytes);
    }
    setOwnData(data);
}

} // namespace velka::linux_input
