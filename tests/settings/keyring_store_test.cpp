// API keys in the secret store: entry names, limits, UTF-8 checks and the missing-key outcome.
#include "settings/keyring_store.hpp"

#include <gtest/gtest.h>

#include "support/fake_secret_store.hpp"

namespace tovik {
namespace {

// Exercises storing, reading and removing provider API keys against a fake secret store. A key
// goes in through store_api_key, which checks provider and key first and then writes one entry
// under service "tovik" with the provider as user. The readers differ in how they report trouble:
// read_api_key turns absence into an error, get_api_key into an empty optional, and
// has_api_key_stored folds absence, bad bytes and store failures into false. The fake records
// calls and can be armed to fail its next one, which lets the tests tell a refusal before the
// store from a failure inside it.
TEST(KeyringStoreTest, StoresUnderServiceTovikWithTheProviderAsUserAndLabel) {
  FakeSecretStore store;
  ASSERT_TRUE(store_api_key(store, "OpenAI", " sk-1 ").has_value());
  EXPECT_EQ(store.label_of("tovik", "OpenAI"), "OpenAI.tovik");
  auto key = read_api_key(store, "OpenAI");
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, " sk-1 ");                          // stored exactly, surrounding spaces included
  EXPECT_FALSE(has_api_key_stored(store, "openai"));  // case is kept
  ASSERT_TRUE(store_api_key(store, "OpenAI", "sk-2").has_value());
  // A second store under the same provider overwrites the first, so the entry count below stays at
  // one.
  EXPECT_EQ(*read_api_key(store, "OpenAI"), "sk-2");
  EXPECT_EQ(store.size(), 1u);
}

TEST(KeyringStoreTest, MissingKeyIsMissingApiKeyForReadAndNothingForGet) {
  FakeSecretStore store;
  auto key = read_api_key(store, "anthropic");
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error(), AppError::missing_api_key("anthropic"));
  auto got = get_api_key(store, "anthropic");
  // The outer value says the lookup worked and the inner optional says nothing was there; a caller
  // must test both.
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->has_value());
  EXPECT_TRUE(remove_api_key(store, "anthropic").has_value());  // absent counts as removed
}

TEST(KeyringStoreTest, EnforcesLimitsBeforeAnyStoreCall) {
  struct Case {
    std::string provider;
    std::string key;
    std::string_view want;  // empty: accepted
  };
  // 1280 ASCII characters are 1280 UTF-16 units of two bytes, exactly the 2560 limit; one more "k"
  // makes 2562 and is refused.
  const std::string units_1280(1280, 'k');
  // 640 emoji also fill 1280 units. Counting characters instead of units would see 640 here and
  // let the longer variant through.
  std::string astral_1280;
  for (int i = 0; i < 640; ++i) astral_1280 += "\xf0\x9f\x99\x82";  // two UTF-16 units each
  // The explicit length 7 keeps the NUL byte inside the provider name; without it the string would
  // end at "open" and be accepted.
  const Case cases[] = {
      {"openai", units_1280, ""},
      {"openai", astral_1280, ""},
      {"openai", units_1280 + "k",
       "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars"},
      {"openai", astral_1280 + "k", "password encoded as UTF-16"},
      {std::string(513, 'p'), "k", ""},
      {std::string(514, 'p'), "k", "Attribute 'user' is longer than platform limit of 513 chars"},
      {std::string("open\0ai", 7), "k", "Attribute user is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider.size());
    // A fresh store per case keeps calls() free of the accepted cases' writes.
    FakeSecretStore store;
    auto stored = store_api_key(store, c.provider, c.key);
    if (c.want.empty()) {
      EXPECT_TRUE(stored.has_value());
      continue;
    }
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error().kind(), ErrorKind::keyring);
    // Position 0 means the text begins with the prefix.
    EXPECT_EQ(app_error_fmt(stored.error()).find("keyring error: "), 0u);
    EXPECT_NE(app_error_fmt(stored.error()).find(c.want), std::string::npos) << app_error_fmt(stored.error());
    EXPECT_TRUE(store.calls().empty());
  }
}

TEST(KeyringStoreTest, UndecodableEntryIsAKeyringErrorAndNotPresent) {
  FakeSecretStore store;
  // put_raw plants bytes that are not valid UTF-8, so the failure comes from reading and not from
  // the checks in store_api_key.
  store.put_raw("tovik", "openai", "\xff\xfe");
  auto key = read_api_key(store, "openai");
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error(), AppError::keyring("Data is not UTF-8 encoded"));
  EXPECT_FALSE(has_api_key_stored(store, "openai"));
}

TEST(KeyringStoreTest, StoreFailuresPassThroughAndChangeNothing) {
  FakeSecretStore store;
  ASSERT_TRUE(store_api_key(store, "groq", "old").has_value());
  // The armed failure is used up by one call: the store below fails, and the later read reaches
  // the old value.
  store.fail_next(AppError::keyring("Couldn't access platform secure storage: no bus"));
  auto stored = store_api_key(store, "groq", "new");
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error().kind(), ErrorKind::keyring);
  // The message must not carry the key that was being stored, since error texts can end up in
  // front of people or in logs.
  EXPECT_EQ(app_error_fmt(stored.error()).find("new"), std::string::npos);
  EXPECT_EQ(*read_api_key(store, "groq"), "old");
  store.fail_next(AppError::keyring("broken"));
  EXPECT_FALSE(has_api_key_stored(store, "groq"));
  store.fail_next(AppError::keyring("broken"));
  // Unlike an absent entry, a failing store is an error for removal, and the key is still present
  // afterwards.
  EXPECT_FALSE(remove_api_key(store, "groq").has_value());
  EXPECT_TRUE(has_api_key_stored(store, "groq"));
}

}  // namespace
}  // namespace tovik
