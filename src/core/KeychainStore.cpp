#include "core/KeychainStore.h"

#include <QMutexLocker>
#include <QStringDecoder>

#include <utility>

namespace velka {

KeychainError::KeychainError(Kind kind, int status, QString message)
    : Error(std::move(message), QStringLiteral("KeychainError")), m_kind(kind), m_status(status)
{
}

KeychainError KeychainError::unexpectedStatus(int status)
{
    return KeychainError(Kind::unexpectedStatus, status, QStringLiteral("Keychain error (%1).").arg(status));
}

KeychainError KeychainError::invalidData()
{
    return KeychainError(Kind::invalidData, 0, QStringLiteral("Keychain returned invalid data."));
}

KeychainStore::~KeychainStore() = default;

namespace {

class UnavailableKeychainStore final : public KeychainStore {
public:
    std::optional<QString> readPassword(const QString&, const QString&) override { fail(); }
    void upsertPassword(const QString&, const QString&, const QString&) override { fail(); }
    void deletePassword(const QString&, const QString&) override { fail(); }

private:
    [[noreturn]] static void fail() { throw KeychainError::unexpectedStatus(KeychainStatus::notAvailable); }
};

QMutex& sharedMutex()
{
    static QMutex mutex;
    return mutex;
}

std::shared_ptr<KeychainStore>& sharedSlot()
{
    static std::shared_ptr<KeychainStore> store = std::make_shared<UnavailableKeychainStore>();
    return store;
}

QString itemKey(const QString& service, const QString& account)
{
    // A separator that cannot occur in either name keeps ("a", "b:c") apart from ("a:b", "c").
    return service + QChar(u'\0') + account;
}

} // namespace

std::shared_ptr<KeychainStore> KeychainStore::shared()
{
    QMutexLocker lock(&sharedMutex());
    return sharedSlot();
}

void KeychainStore::installShared(std::shared_ptr<KeychainStore> store)
{
    QMutexLocker lock(&sharedMutex());
    sharedSlot() = store ? std::move(store) : std::make_shared<UnavailableKeychainStore>();
}

std::optional<QString> InMemoryKeychainStore::readPassword(const QString& service, const QString& account)
{
    QMutexLocker lock(&m_mutex);
    throwIfFailing();
    const auto it = m_items.constFind(itemKey(service, account));
    if (it == m_items.cend()) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(*it);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

void InMemoryKeychainStore::upsertPassword(const QString& value, const QString& service, const QString& account)
{
    QMutexLocker lock(&m_mutex);
    throwIfFailing();
    m_items.insert(itemKey(service, account), value.toUtf8());
}

void InMemoryKeychainStore::deletePassword(const QString& service, const QString& account)
{
    QMutexLocker lock(&m_mutex);
    throwIfFailing();
    m_items.remove(itemKey(service, account));
}

void InMemoryKeychainStore::setFailureStatus(std::optional<int> status)
{
    QMutexLocker lock(&m_mutex);
    m_failureStatus = status;
}

void InMemoryKeychainStore::setRawValue(const QByteArray& bytes, const QString& service, const QString& account)
{
    QMutexLocker lock(&m_mutex);
    m_items.insert(itemKey(service, account), bytes);
}

std::optional<QByteArray> InMemoryKeychainStore::rawValue(const QString& service, const QString& account) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_items.constFind(itemKey(service, account));
    if (it == m_items.cend()) {
        return std::nullopt;
    }
    return *it;
}

int InMemoryKeychainStore::itemCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_items.size());
}

void InMemoryKeychainStore::throwIfFailing() const
{
    if (m_failureStatus) {
        throw KeychainError::unexpectedStatus(*m_failureStatus);
    }
}

} // namespace velka
