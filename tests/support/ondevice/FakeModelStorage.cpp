#include "support/ondevice/FakeModelStorage.h"

#include <QFileInfo>
#include <QThread>

namespace velka::test {

class BudgetWriter : public ModelFileWriter {
public:
    BudgetWriter(FakeModelStorage& owner, std::unique_ptr<ModelFileWriter> inner, QString name)
        : m_owner(owner), m_inner(std::move(inner)), m_name(std::move(name))
    {
    }
    void write(const char* data, qint64 size) override
    {
        if (m_owner.writeDelayMs) {
            QThread::msleep(*m_owner.writeDelayMs);
        }
        if (m_owner.writeBudget) {
            const qint64 left = *m_owner.writeBudget - m_owner.m_written;
            if (size > left) {
                if (left > 0) {
                    m_inner->write(data, left);
                    m_owner.m_written += left;
                }
                throw ModelStorageError(QStringLiteral("No space left on device (%1)").arg(m_name));
            }
        }
        m_inner->write(data, size);
        m_owner.m_written += size;
    }
    void finish() override { m_inner->finish(); }

private:
    FakeModelStorage& m_owner;
    std::unique_ptr<ModelFileWriter> m_inner;
    QString m_name;
};

std::optional<qint64> FakeModelStorage::availableBytes(const QString& path) const
{
    if (freeBytes) {
        return freeBytes;
    }
    return ModelStorage::system()->availableBytes(path);
}

std::unique_ptr<ModelFileWriter> FakeModelStorage::createFile(const QString& path)
{
    {
        std::lock_guard lock(m_mutex);
        m_created.append(path);
    }
    return std::make_unique<BudgetWriter>(*this, ModelStorage::system()->createFile(path), QFileInfo(path).fileName());
}

std::optional<QString> FakeModelStorage::removeTree(const QString& path)
{
    if (failRemovalUnder && path.startsWith(*failRemovalUnder) && QFileInfo::exists(path)) {
        return QStringLiteral("Operation not permitted");
    }
    return ModelStorage::system()->removeTree(path);
}

QStringList FakeModelStorage::createdFiles() const
{
    std::lock_guard lock(m_mutex);
    return m_created;
}

} // namespace velka::test
