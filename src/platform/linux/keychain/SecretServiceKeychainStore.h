#pragma once

// The keychain on Linux: items of the Secret Service (GNOME Keyring, KWallet) in the default
// collection, addressed by the attributes "service" and "account". Calls are synchronous D-Bus
// round trips; values read or written are cached per item so that repeated reads do not go back
// to the service (changes made by other programs while the application runs are not seen).
// Failures of the service are reported as KeychainError with a KeychainStatus number.

#include "core/KeychainStore.h"
#include "core/runtime/Logging.h"

#include <QHash>
#include <QMutex>

VELKA_DECLARE_LOG(lcKeychain)

namespace velka {

class SecretServiceKeychainStore final : public KeychainStore {
public:
    SecretServiceKeychainStore();
    ~SecretServiceKeychainStore() override;

    std::optional<QString> readPassword(const QString& service, const QString& account) override;
    void upsertPassword(const QString& value, const QString& service, const QString& account) override;
    void deletePassword(const QString& service, const QString& account) override;
    using KeychainStore::deletePassword;
    using KeychainStore::readPassword;
    using KeychainStore::upsertPassword;

    // The schema name the items carry ("xdg:schema").
    static const char* schemaName();

private:
    QMutex m_mutex;
    // Per item: the decoded value, or no value for an item known to be absent (or unreadable
    // as text).
    QHash<QString, std::optional<QString>> m_cache;
};

} // namespace velka
