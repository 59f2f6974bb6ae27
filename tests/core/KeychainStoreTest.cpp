#include "core/KeychainStore.h"

#include <gtest/gtest.h>

using namespace velka;

TEST(KeychainErrorText, ShowsTheStatusInDecimal)
{
    EXPECT_EQ(KeychainError::unexpectedStatus(-25308).message(), "Keychain error (-25308).");
    EXPECT_EQ(KeychainError::unexpectedStatus(7).message(), "Keychain error (7).");
    EXPECT_EQ(KeychainError::unexpectedStatus(-25308).status(), -25308);
    EXPECT_EQ(KeychainError::invalidData().message(), "Keychain returned invalid data.");
    EXPECT_EQ(KeychainError::invalidData().kind(), KeychainError::Kind::invalidData);
}

TEST(InMemoryKeychain, ReadUpsertDeleteKeepOneItemPerAddress)
{
    InMemoryKeychainStore store;
    const APIKeyStore openAI{KeychainStore::appService(), "openai.apiKey"};
    const APIKeyStore token{KeychainStore::backendService(), "accessToken"};

    EXPECT_EQ(store.readPassword(openAI), std::nullopt);
    EXPECT_NO_THROW(store.deletePassword(openAI)); // deleting what is not there succeeds

    store.upsertPassword("sk-first", openAI);
    store.upsertPassword("sk-second", openAI);
    EXPECT_EQ(store.readPassword(openAI), QString("sk-second"));
    EXPECT_EQ(store.itemCount(), 1);

    // Same account under another service, and names that would collide if simply joined.
    store.upsertPassword("t", token);
    store.upsertPassword("x", "a", "b:c");
    store.upsertPassword("y", "a:b", "c");
    EXPECT_EQ(store.readPassword("a", "b:c"), QString("x"));
    EXPECT_EQ(store.readPassword("a:b", "c"), QString("y"));

    // An empty value is a value, not an absent item.
    store.upsertPassword("", openAI);
    ASSERT_TRUE(store.readPassword(openAI).has_value());
    EXPECT_TRUE(store.readPassword(openAI)->isEmpty());

    store.deletePassword(openAI);
    EXPECT_EQ(store.readPassword(openAI), std::nullopt);
    EXPECT_EQ(store.readPassword(token), QString("t"));
}

TEST(InMemoryKeychain, InvalidUtf8ReadsAsNoValueAndRefusalFailsEveryCall)
{
    InMemoryKeychainStore store;
    store.setRawValue(QByteArray("\xff\xfe\x80", 3), "s", "a");
    EXPECT_EQ(store.readPassword("s", "a"), std::nullopt);

    store.setFailureStatus(KeychainStatus::interactionNotAllowed);
    const std::function<void()> calls[] = {
        [&] { store.readPassword("s", "a"); },
        [&] { store.upsertPassword("v", "s", "a"); },
        [&] { store.deletePassword("s", "a"); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "expected a keychain error";
        } catch (const KeychainError& error) {
            EXPECT_EQ(error.kind(), KeychainError::Kind::unexpectedStatus);
            EXPECT_EQ(error.message(), "Keychain error (-25308).");
        }
    }
    store.setFailureStatus(std::nullopt);
    EXPECT_EQ(store.rawValue("s", "a"), QByteArray("\xff\xfe\x80", 3)); // nothing changed while refusing
}

TEST(SharedKeychain, FailsLoudlyUntilAStoreIsInstalled)
{
    KeychainStore::installShared(nullptr);
    try {
        KeychainStore::shared()->upsertPassword("secret", "s", "a");
        ADD_FAILURE() << "a write without a keychain must not look like success";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.status(), KeychainStatus::notAvailable);
    }
    auto store = std::make_shared<InMemoryKeychainStore>();
    KeychainStore::installShared(store);
    KeychainStore::shared()->upsertPassword("secret", "s", "a");
    EXPECT_EQ(store->readPassword("s", "a"), QString("secret"));
    KeychainStore::installShared(nullptr);
}
