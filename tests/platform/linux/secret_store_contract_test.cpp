// One contract for every SecretStore: the in-memory fake and the Secret Service through libsecret.
// The libsecret half runs inside a D-Bus session with an unlocked gnome-keyring and skips elsewhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/linux/secret_store_libsecret.hpp"
#include "support/fake_secret_store.hpp"

namespace tovik {
namespace {

// Never the program's own service: a developer's real keys must not be touched by a test run.
constexpr std::string_view kService = "tovik-contract-test";

template <typename Store>
class SecretStoreContractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_unique<Store>();
    auto probe = store_->read(kService, "probe");
    if (!probe) {
      // The keyring-session run sets this, so a broken session fails instead of passing silently.
      if (std::getenv("TOVIK_REQUIRE_SECRET_SERVICE")) FAIL() << app_error_fmt(probe.error());
      GTEST_SKIP() << "no Secret Service reachable: " << app_error_fmt(probe.error());
    }
    for (std::string_view account : {"alpha", "beta", "gamma"}) (void)store_->remove(kService, account);
  }
  void TearDown() override {
    if (!store_) return;
    for (std::string_view account : {"alpha", "beta", "gamma"}) (void)store_->remove(kService, account);
  }
  std::unique_ptr<SecretStore> store_;
};

using StoreTypes = ::testing::Types<FakeSecretStore, LinuxSecretStore>;
TYPED_TEST_SUITE(SecretStoreContractTest, StoreTypes);

TYPED_TEST(SecretStoreContractTest, MissingEntryIsNothingNotAnError) {
  auto read = this->store_->read(kService, "alpha");
  ASSERT_TRUE(read.has_value()) << app_error_fmt(read.error());
  EXPECT_FALSE(read->has_value());
  auto removed = this->store_->remove(kService, "alpha");
  ASSERT_TRUE(removed.has_value());
  EXPECT_FALSE(*removed);
}

TYPED_TEST(SecretStoreContractTest, WritesReadBackExactBytesAndOverwrite) {
  const std::string secrets[] = {" sk-with spaces ", "caf\xc3\xa9-\xf0\x9f\x99\x82", std::string("a\0b", 3),
                                 std::string(2560, 'k')};
  for (const std::string& secret : secrets) {
    SCOPED_TRACE(secret.size());
    ASSERT_TRUE(this->store_->write(kService, "alpha", "alpha.tovik", secret).has_value());
    auto read = this->store_->read(kService, "alpha");
    ASSERT_TRUE(read.has_value());
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(**read, secret);
  }
}

TYPED_TEST(SecretStoreContractTest, EntriesAreKeptApartByAccountAndService) {
  ASSERT_TRUE(this->store_->write(kService, "alpha", "alpha.tovik", "one").has_value());
  ASSERT_TRUE(this->store_->write(kService, "beta", "beta.tovik", "two").has_value());
  EXPECT_EQ(this->store_->read(kService, "alpha")->value_or(""), "one");
  EXPECT_EQ(this->store_->read(kService, "beta")->value_or(""), "two");
  EXPECT_FALSE(this->store_->read("tovik-contract-other", "alpha")->has_value());
  EXPECT_FALSE(this->store_->read(kService, "Alpha")->has_value());  // case is kept

  auto removed = this->store_->remove(kService, "alpha");
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(*removed);
  EXPECT_FALSE(this->store_->read(kService, "alpha")->has_value());
  EXPECT_EQ(this->store_->read(kService, "beta")->value_or(""), "two");
}

TYPED_TEST(SecretStoreContractTest, NulInANameIsRefusedRatherThanCutShort) {
  ASSERT_TRUE(this->store_->write(kService, "gamma", "gamma.tovik", "real").has_value());
  const std::string cut("gamma\0x", 7);
  auto written = this->store_->write(kService, cut, "x", "intruder");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), ErrorKind::keyring);
  EXPECT_FALSE(this->store_->read(kService, cut).has_value());
  EXPECT_FALSE(this->store_->remove(kService, cut).has_value());
  EXPECT_EQ(this->store_->read(kService, "gamma")->value_or(""), "real");
}

}  // namespace
}  // namespace tovik
