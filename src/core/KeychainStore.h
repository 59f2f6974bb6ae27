#pragma once

// Secrets (provider API keys, the backend session) live in the user's keychain, never in the
// preferences or in files. KeychainStore is the interface over it: generic-password items
// addressed by a service name and an account name, read as text, written (updated or added) and
// deleted with synchronous calls. The Linux implementation talks to the Secret Service
// (platform/linux/keychain); InMemoryKeychainStore serves tests and previews.
//
// A missing item is never an error: reading gives no value, deleting succeeds.

#include "core/runtime/Error.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

namespace velka {

// The address of one keychain item.
struct APIKeyStore {
    QString service;
    QString account;

    friend bool operator==(const APIKeyStore&, const APIKeyStore&) = default;
};

// Status numbers carried by KeychainError. They keep the values the keychain statuses have
// elsewhere so that one number means one thing in logs and telemetry whatever the backend.
namespace KeychainStatus {
inline constexpr int success = 0;
inline constexpr int userCanceled = -128;          // the user dismissed an unlock prompt
inline constexpr int notAvailable = -25291;        // no keychain service is running
inline constexpr int authFailed = -25293;          // access refused
inline constexpr int duplicateItem = -25299;
inline constexpr int itemNotFound = -25300;
inline constexpr int interactionNotAllowed = -25308; // the keychain is locked
inline constexpr int internalComponent = -2070;    // any other failure of the service
} // namespace KeychainStatus

class KeychainError : public Error {
public:
    enum class Kind { unexpectedStatus, invalidData };

    // "Keychain error (<status>)."
    static KeychainError unexpectedStatus(int status);
    // "Keychain returned invalid data."
    static KeychainError invalidData();

    Kind kind() const noexcept { return m_kind; }
    int status() const noexcept { return m_status; }

private:
    KeychainError(Kind kind, int status, QString message);
    Kind m_kind;
    int m_status;
};

class KeychainStore {
public:
    // The service names of the application's items.
    static QString appService() { return QStringLiteral("com.velka.Velka"); }
    static QString backendService() { return QStringLiteral("com.velka.backend"); }

    virtual ~KeychainStore();

    // The item's value as UTF-8 text; no value when there is no such item or its bytes are not
    // valid UTF-8. Throws KeychainError.
    virtual std::optional<QString> readPassword(const QString& service, const QString& account) = 0;
    // After success the item exists with exactly this value (an empty text is a value).
    virtual void upsertPassword(const QString& value, const QString& service, const QString& account) = 0;
    // After success no such item exists.
    virtual void deletePassword(const QString& service, const QString& account) = 0;

    std::optional<QString> readPassword(const APIKeyStore& address) { return readPassword(address.service, address.account); }
    void upsertPassword(const QString& value, const APIKeyStore& address) { upsertPassword(value, address.service, address.account); }
    void deletePassword(const APIKeyStore& address) { deletePassword(address.service, address.account); }

    // The process-wide store the application installs at start-up. Until one is installed every
    // call fails with status notAvailable, so a secret is never silently dropped.
    static std::shared_ptr<KeychainStore> shared();
    static void installShared(std::shared_ptr<KeychainStore> store);
};

// Items kept in memory, with switches to simulate a refusing keychain.
class InMemoryKeychainStore final : public KeychainStore {
public:
    std::optional<QString> readPassword(const QString& service, const QString& account) override;
    void upsertPassword(const QString& value, const QString& service, const QString& account) override;
    void deletePassword(const QString& service, const QString& account) override;
    using KeychainStore::deletePassword;
    using KeychainStore::readPassword;
    using KeychainStore::upsertPassword;

    // Every following call fails with this status until cleared with std::nullopt.
    void setFailureStatus(std::optional<int> status);
    // Stores raw bytes, e.g. to model an item written by another program.
    void setRawValue(const QByteArray& bytes, const QString& service, const QString& account);
    std::optional<QByteArray> rawValue(const QString& service, const QString& account) const;
    int itemCount() const;

private:
    void throwIfFailing() const;

    mutable QMutex m_mutex;
    QHash<QString, QByteArray> m_items;
    std::optional<int> m_failureStatus;
};

} // namespace velka
