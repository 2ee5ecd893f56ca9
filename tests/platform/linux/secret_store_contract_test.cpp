// One contract for every SecretStore: the in-memory fake and the Secret Service through libsecret.
// The libsecret half runs inside a D-Bus session with an unlocked gnome-keyring and skips elsewhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "platform/linux/secret_store_libsecret.hpp"
#include "support/fake_secret_store.hpp"

namespace tovik {
namespace {

// Never the program's own service: a developer's real keys must not be touched by a test run. Each test
// process has a service of its own, as CTest runs the cases side by side against one keyring.
std::string contract_service() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("tovik-contract-test.") + info->test_suite_name() + "." + info->name() + "." +
         std::to_string(::getpid());
}

template <typename Store>
class SecretStoreContractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = contract_service();
    store_ = std::make_unique<Store>();
    auto probe = store_->read(service_, "probe");
    if (!probe) {
      // The keyring-session run sets this, so a broken session fails instead of passing silently.
      if (std::getenv("TOVIK_REQUIRE_SECRET_SERVICE")) FAIL() << app_error_fmt(probe.error());
      GTEST_SKIP() << "no Secret Service reachable: " << app_error_fmt(probe.error());
    }
    for (std::string_view account : {"alpha", "beta", "gamma"}) (void)store_->remove(service_, account);
  }
  void TearDown() override {
    if (!store_) return;
    for (std::string_view account : {"alpha", "beta", "gamma"}) (void)store_->remove(service_, account);
  }
  std::unique_ptr<SecretStore> store_;
  std::string service_;
};

using StoreTypes = ::testing::Types<FakeSecretStore, LinuxSecretStore>;
TYPED_TEST_SUITE(SecretStoreContractTest, StoreTypes);

TYPED_TEST(SecretStoreContractTest, MissingEntryIsNothingNotAnError) {
  auto read = this->store_->read(this->service_, "alpha");
  ASSERT_TRUE(read.has_value()) << app_error_fmt(read.error());
  EXPECT_FALSE(read->has_value());
  auto removed = this->store_->remove(this->service_, "alpha");
  ASSERT_TRUE(removed.has_value());
  EXPECT_FALSE(*removed);
}

TYPED_TEST(SecretStoreContractTest, WritesReadBackExactBytesAndOverwrite) {
  const std::string secrets[] = {" sk-with spaces ", "caf\xc3\xa9-\xf0\x9f\x99\x82", std::string("a\0b", 3),
                                 std::string(2560, 'k')};
  for (const std::string& secret : secrets) {
    SCOPED_TRACE(secret.size());
    ASSERT_TRUE(this->store_->write(this->service_, "alpha", "alpha.tovik", secret).has_value());
    auto read = this->store_->read(this->service_, "alpha");
    ASSERT_TRUE(read.has_value());
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(**read, secret);
  }
}

TYPED_TEST(SecretStoreContractTest, EntriesAreKeptApartByAccountAndService) {
  ASSERT_TRUE(this->store_->write(this->service_, "alpha", "alpha.tovik", "one").has_value());
  ASSERT_TRUE(this->store_->write(this->service_, "beta", "beta.tovik", "two").has_value());
  EXPECT_EQ(this->store_->read(this->service_, "alpha")->value_or(""), "one");
  EXPECT_EQ(this->store_->read(this->service_, "beta")->value_or(""), "two");
  EXPECT_FALSE(this->store_->read("tovik-contract-other", "alpha")->has_value());
  EXPECT_FALSE(this->store_->read(this->service_, "Alpha")->has_value());  // case is kept

  auto removed = this->store_->remove(this->service_, "alpha");
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(*removed);
  EXPECT_FALSE(this->store_->read(this->service_, "alpha")->has_value());
  EXPECT_EQ(this->store_->read(this->service_, "beta")->value_or(""), "two");
}

TYPED_TEST(SecretStoreContractTest, NulInANameIsRefusedRatherThanCutShort) {
  ASSERT_TRUE(this->store_->write(this->service_, "gamma", "gamma.tovik", "real").has_value());
  const std::string cut("gamma\0x", 7);
  auto written = this->store_->write(this->service_, cut, "x", "intruder");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), ErrorKind::keyring);
  EXPECT_FALSE(this->store_->read(this->service_, cut).has_value());
  EXPECT_FALSE(this->store_->remove(this->service_, cut).has_value());
  EXPECT_EQ(this->store_->read(this->service_, "gamma")->value_or(""), "real");
}

}  // namespace
}  // namespace tovik
