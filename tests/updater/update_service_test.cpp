// The two update operations as the commands answer them: the check's record and the install's messages.
#include "updater/update_service.hpp"

#include <gtest/gtest.h>

#include "support/fake_http_server.hpp"
#include "updater/signed_release.hpp"
#include "updater/tar_writer.hpp"

namespace tovik {
namespace {

using test::InstallFolder;
using test::manifest_json;
using test::SigningKey;

// In a tar entry '5' marks a folder and '0' a regular file. The program's content is the text that
// InstallReplacesTheProgramWhenAllIsWell reads back from the install folder.
const std::string kPackage = test::tar_archive({{"veldaquist", "release 0.2.0", '0', 0755},
                                                {"modules/", "", '5', 0755},
                                                {"webkit-extensions/", "", '5', 0755}});

// gtest builds a new fixture for each TEST_F, so server, key and install folder start fresh per
// test. The cases looped over inside one test share them.
class UpdateServiceTest : public ::testing::Test {
 protected:
  // Pairs the server's manifest address with the public half of key_, so a package signed by key_
  // verifies and one signed by a different key is refused.
  UpdaterPackageConfig config() const { return {{server_.url() + "/latest.json"}, key_.public_base64()}; }
  // Only the manifest is registered here. It points at /pkg, which a test must register itself
  // before an install can download it.
  void offer(std::string_view version, const std::optional<Json>& notes, std::string_view signature) {
    server_.on("GET", "/latest.json",
               FakeReply::json(200, manifest_json(version, notes, server_.url() + "/pkg", signature)));
  }

  FakeHttpServer server_;
  SigningKey key_;
  InstallFolder folder_;
};

TEST_F(UpdateServiceTest, CheckAnswersItsRecordInEveryCase) {
  struct Case {
    std::string name;
    std::optional<FakeReply> manifest;  // nothing: use the empty shipped configuration
    std::string want;
  };
  // The record comes from the manifest alone. The signature "s" could never verify, yet the 0.2.0
  // cases still report an available update, because the signature matters only once an install
  // begins.
  const Case cases[] = {
      {"shipped", std::nullopt,
       R"({"available":false,"current_version":"0.1.0","new_version":null,"notes":null,)"
       R"("error":"updater unavailable: Updater does not have any endpoints set."})"},
      {"check fails", FakeReply::text(503, ""),
       R"({"available":false,"current_version":"0.1.0","new_version":null,"notes":null,)"
       R"("error":"Update endpoint answered with status: 503 Service Unavailable"})"},
      {"no newer version", FakeReply::json(200, manifest_json("0.1.0", Json("x"), "https://e/p", "s")),
       R"({"available":false,"current_version":"0.1.0","new_version":null,"notes":null,"error":null})"},
      {"update with notes", FakeReply::json(200, manifest_json("0.2.0", Json("Faster."), "https://e/p", "s")),
       R"({"available":true,"current_version":"0.1.0","new_version":"0.2.0","notes":"Faster.","error":null})"},
      {"update without notes", FakeReply::json(200, manifest_json("0.2.0", std::nullopt, "https://e/p", "s")),
       R"({"available":true,"current_version":"0.1.0","new_version":"0.2.0","notes":null,"error":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterPackageConfig used;
    if (c.manifest) {
      // Each case registers the same path again and relies on the newest reply being the one
      // served.
      server_.on("GET", "/latest.json", *c.manifest);
      used = config();
    }
    // Comparing the whole text also fixes the member order and the explicit nulls, so a member
    // left out instead of sent as null fails here.
    EXPECT_EQ(to_json_text(update_info_to_json(check_for_updates(used, "0.1.0"))), c.want);
  }
}

// The prefix names the step that stopped the install: "updater unavailable: ", "update check: " or
// "install: ". Finding no newer version has a message of its own without a prefix. The check's
// record above carries the same endpoint error without "update check: ".
TEST_F(UpdateServiceTest, InstallFailsWithTheStepThatFailed) {
  SigningKey other_key;
  struct Case {
    std::string name;
    std::optional<FakeReply> manifest;
    std::string want;
  };
  // The bad signature is well formed and made over the right bytes, but by other_key, so that case
  // passes the check and the download and stops at verification.
  const Case cases[] = {
      {"shipped", std::nullopt, "updater unavailable: Updater does not have any endpoints set."},
      {"check fails", FakeReply::text(500, ""),
       "update check: Update endpoint answered with status: 500 Internal Server Error"},
      {"no newer version", FakeReply::json(200, manifest_json("0.0.1", std::nullopt, "https://e/p", "s")),
       "no update available"},
      {"bad signature",
       FakeReply::json(
           200, manifest_json("0.2.0", std::nullopt, server_.url() + "/pkg", other_key.sign(kPackage))),
       "install: signature verification failed: the package was not signed by the update key"},
  };
  server_.on("GET", "/pkg", FakeReply{200, "application/octet-stream", std::string(kPackage)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterPackageConfig used;
    if (c.manifest) {
      server_.on("GET", "/latest.json", *c.manifest);
      used = config();
    }
    auto installed = install_update(used, "0.1.0", folder_.target());
    // Fatal on purpose: the next lines read the error, which a successful install would not hold.
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().kind(), ErrorKind::other);
    EXPECT_EQ(app_error_fmt(installed.error()), c.want);
    // The folder is shared by the cases, so a program replaced in one of them would also show in
    // those after it.
    EXPECT_EQ(folder_.program_bytes(), InstallFolder::kOldProgram);
    EXPECT_TRUE(folder_.restarted().empty());
  }
}

// The one path where every step succeeds: the manifest offers 0.2.0 over 0.1.0, key_ signed
// exactly the bytes served at /pkg, and the result is a replaced program and a single restart.
TEST_F(UpdateServiceTest, InstallReplacesTheProgramWhenAllIsWell) {
  offer("0.2.0", Json("notes"), key_.sign(kPackage));
  server_.on("GET", "/pkg", FakeReply{200, "application/octet-stream", std::string(kPackage)});
  auto installed = install_update(config(), "0.1.0", folder_.target());
  ASSERT_TRUE(installed.has_value()) << app_error_fmt(installed.error());
  EXPECT_EQ(folder_.program_bytes(), "release 0.2.0");
  EXPECT_EQ(folder_.restarted().size(), 1u);
}

}  // namespace
}  // namespace tovik
