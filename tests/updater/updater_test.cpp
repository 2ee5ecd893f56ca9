// The updater against a loopback manifest server: building from its configuration, checking, and
// installing into a temporary install folder only when the package's signature verifies.
#include "updater/updater.hpp"

#include <gtest/gtest.h>

#include "support/fake_http_server.hpp"
#include "updater/signed_release.hpp"
#include "updater/tar_writer.hpp"

namespace tovik {
namespace {

using test::InstallFolder;
using test::manifest_json;
using test::SigningKey;

// The control bytes show that the program is carried as raw data, not as text. A hex escape takes
// in every hex digit that follows it, so the space after \x02 is needed: without it the "b" of
// "bytes" would become part of the escape.
constexpr std::string_view kNewProgram = "new program \x01\x02 bytes";
// The release: the program, the PDF text module and the web-process extension beside it.
const std::string kPackage =
    test::tar_archive({{"veldaquist", std::string(kNewProgram), '0', 0755},
                       {"modules/", "", '5', 0755},
                       {"modules/tovik-pdf-text", "new module", '0', 0755},
                       {"webkit-extensions/", "", '5', 0755},
                       {"webkit-extensions/libtovik_page_bytes.so", "new extension", '0', 0644}});

// Server, key and install folder are new for each test but shared by the cases of a loop. That is
// why the loops register their replies again and measure requests as a difference.
class UpdaterTest : public ::testing::Test {
 protected:
  // An empty list means "use the fixture's server", so this helper cannot express a configuration
  // without endpoints. CannotBeBuiltWithoutEndpointsOrKey writes its configurations out for that
  // reason.
  UpdaterPackageConfig config(std::vector<std::string> endpoints = {}) const {
    if (endpoints.empty()) endpoints.push_back(server_.url() + "/latest.json");
    return UpdaterPackageConfig{std::move(endpoints), key_.public_base64()};
  }
  // Uses EXPECT because gtest's ASSERT macros only compile in functions that return void. Callers
  // rely on the fixture's configuration being accepted.
  Updater build(std::string_view current = "0.1.0") const {
    auto updater = Updater::build(config(), current);
    EXPECT_TRUE(updater.has_value()) << (updater ? "" : app_error_fmt(updater.error()));
    return std::move(*updater);
  }
  // Registers the manifest only. A test that goes on to install must also register
  // /pkg/veldaquist, through serve_package or directly.
  void offer(std::string_view version, const std::optional<Json>& notes, std::string_view signature) {
    server_.on(
        "GET", "/latest.json",
        FakeReply::json(200, manifest_json(version, notes, server_.url() + "/pkg/veldaquist", signature)));
  }
  void serve_package(std::string bytes) {
    server_.on("GET", "/pkg/veldaquist", FakeReply{200, "application/octet-stream", std::move(bytes)});
  }
  // Each comparison adds 0 or 1. The total covers every request since the fixture was made, so a
  // test with several cases has to subtract the count taken before its own case.
  std::size_t package_requests() const {
    std::size_t n = 0;
    for (const RecordedRequest& request : server_.requests()) n += request.path == "/pkg/veldaquist";
    return n;
  }

  FakeHttpServer server_;
  SigningKey key_;
  InstallFolder folder_;
};

TEST_F(UpdaterTest, CannotBeBuiltWithoutEndpointsOrKey) {
  struct Case {
    std::string name;
    UpdaterPackageConfig config;
    std::string want;
  };
  const std::string endpoint = server_.url() + "/latest.json";
  // The first case lacks both endpoints and key and expects the endpoint message, so that
  // complaint comes first. Eight Base64 characters hold at most six bytes, while an Ed25519 public
  // key has 32, so the short key fails on length and "not a key!" on its characters. In the last
  // case the query is replaced by <redacted>, which keeps a token in an endpoint address out of
  // error texts.
  const Case cases[] = {
      {"shipped", {{}, ""}, "Updater does not have any endpoints set."},
      {"no endpoints", {{}, key_.public_base64()}, "Updater does not have any endpoints set."},
      {"no key", {{endpoint}, ""}, "Updater does not have a public key set."},
      {"key not base64",
       {{endpoint}, "not a key!"},
       "the updater's public key is not a Base64 Ed25519 public key"},
      {"key too short",
       {{endpoint}, "c2hvcnQ="},
       "the updater's public key is not a Base64 Ed25519 public key"},
      {"plain http elsewhere",
       {{"http://updates.example.org/latest.json?token=abc"}, key_.public_base64()},
       "update endpoint must be an https address: http://updates.example.org/latest.json?<redacted>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto updater = Updater::build(c.config, "0.1.0");
    ASSERT_FALSE(updater.has_value());
    EXPECT_EQ(updater.error().kind(), ErrorKind::other);
    EXPECT_EQ(app_error_fmt(updater.error()), c.want);
  }
  // All the refusals come from build() itself, before any endpoint is contacted.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdaterTest, OffersOnlyANewerVersion) {
  struct Case {
    std::string offered;
    bool update;
  };
  // The running version is 0.1.0 and only a strictly greater one counts. The pre-release
  // 0.1.0-rc.1 sorts below 0.1.0 and is not offered, while a leading "v" does not stop v1.0.0 from
  // being read as newer.
  const Case cases[] = {
      {"0.1.0", false}, {"0.0.9", false}, {"0.1.0-rc.1", false}, {"0.1.1", true}, {"v1.0.0", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    offer(c.offered, Json("notes"), key_.sign(kPackage));
    auto update = build().check();
    // There are two levels: the outer value says that the check worked, the inner one that it
    // found an update. An old version is therefore a successful check with an empty inner value,
    // not an error.
    ASSERT_TRUE(update.has_value()) << app_error_fmt(update.error());
    EXPECT_EQ(update->has_value(), c.update);
  }
}

TEST_F(UpdaterTest, UpdateCarriesVersionAndNotesOrNone) {
  offer("0.2.0", Json("Faster indexing.\nNew themes."), key_.sign(kPackage));
  auto with_notes = build().check();
  // The && stops at a failed check, so the inner value is looked at only when the outer one
  // exists.
  ASSERT_TRUE(with_notes.has_value() && with_notes->has_value());
  EXPECT_EQ((*with_notes)->version, "0.2.0");
  EXPECT_EQ((*with_notes)->notes, "Faster indexing.\nNew themes.");

  // Replaces the manifest registered above. A manifest without notes must give nullopt rather than
  // an empty string, so that callers can tell the two apart.
  offer("0.2.0", std::nullopt, key_.sign(kPackage));
  auto without_notes = build().check();
  ASSERT_TRUE(without_notes.has_value() && without_notes->has_value());
  EXPECT_EQ((*without_notes)->notes, std::nullopt);
}

// A 204 reply has no body to parse. It has to end as a successful check without an update, not as
// an "invalid update manifest" error.
TEST_F(UpdaterTest, NoContentMeansNoUpdate) {
  server_.on("GET", "/latest.json", FakeReply{204, "application/json", ""});
  auto update = build().check();
  ASSERT_TRUE(update.has_value());
  EXPECT_FALSE(update->has_value());
}

TEST_F(UpdaterTest, CheckFailuresCarryTheirText) {
  struct Case {
    std::string name;
    FakeReply reply;
    std::string want;
  };
  const Case cases[] = {
      {"error status", FakeReply::text(500, "down"),
       "Update endpoint answered with status: 500 Internal Server Error"},
      {"not json", FakeReply::json(200, "<html>"), "invalid update manifest: "},
      {"no version", FakeReply::json(200, R"({"url":"https://e/p","signature":"s"})"),
       "invalid update manifest: missing `version`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.on("GET", "/latest.json", c.reply);
    auto update = build().check();
    ASSERT_FALSE(update.has_value());
    EXPECT_EQ(update.error().kind(), ErrorKind::other);
    // rfind with position 0 can match only at the start, so this tests for a prefix. The "not
    // json" case needs that, because its expected text stops where the detail of the parse error
    // begins.
    EXPECT_EQ(app_error_fmt(update.error()).rfind(c.want, 0), 0u) << app_error_fmt(update.error());
  }
}

TEST_F(UpdaterTest, TriesTheNextEndpointWhenOneFails) {
  offer("0.2.0", std::nullopt, key_.sign(kPackage));
  // Plain http is accepted here because the address is loopback; the same scheme on another host
  // is refused by build().
  const std::string refused = "http://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/latest.json";
  // The failing endpoint comes first, so an update can be found only if check() goes on to the
  // second one.
  auto updater = Updater::build(config({refused, server_.url() + "/latest.json"}), "0.1.0");
  ASSERT_TRUE(updater.has_value());
  auto update = updater->check();
  ASSERT_TRUE(update.has_value()) << app_error_fmt(update.error());
  EXPECT_TRUE(update->has_value());

  // With no endpoint left to try, the connection failure itself is returned, under the "http: "
  // prefix and not as a status message.
  auto only_refused = Updater::build(config({refused}), "0.1.0");
  ASSERT_TRUE(only_refused.has_value());
  auto failed = only_refused->check();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(app_error_fmt(failed.error()).rfind("http: ", 0), 0u) << app_error_fmt(failed.error());
}

TEST_F(UpdaterTest, GoodSignatureInstallsAndRestarts) {
  offer("0.2.0", std::nullopt, key_.sign(kPackage));
  serve_package(std::string(kPackage));
  Updater updater = build();
  auto update = updater.check();
  ASSERT_TRUE(update.has_value() && update->has_value());

  // The first * opens the result of the check, the second the optional update inside it; the
  // assertion above has established both.
  auto installed = updater.download_and_install(**update, folder_.target());
  ASSERT_TRUE(installed.has_value()) << app_error_fmt(installed.error());
  EXPECT_EQ(folder_.program_bytes(), kNewProgram);
  EXPECT_EQ(read_file_bytes(folder_.program().parent_path() / "modules" / "tovik-pdf-text"), "new module");
  // An exact list of what the folder holds: a temporary file or a backup of the old program left
  // beside the new one would fail here.
  EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"modules", "veldaquist", "webkit-extensions"}));
  // The archive gives the program mode 0755. If the owner's execute bit were lost on the way, the
  // bytes would still match but the program could not be started.
  EXPECT_NE(std::filesystem::status(folder_.program()).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);
  EXPECT_EQ(folder_.restarted(), std::vector<std::filesystem::path>{folder_.program()});
}

TEST_F(UpdaterTest, PackageThatFailsItsSignatureIsNeverInstalled) {
  SigningKey other_key;
  std::string tampered(kPackage);
  // Flips the lowest bit of the last byte. The length stays the same, so the change shows only in
  // the content that the signature covers.
  tampered.back() ^= 1;
  struct Case {
    std::string name;
    std::string signature;
    std::string served;
    std::string want;
    // False only for the signature that is not Base64: it is refused before the package is
    // requested, so a manifest that cannot verify costs no download.
    bool downloaded;
  };
  const std::string wrong = "signature verification failed: the package was not signed by the update key";
  // The first three cases carry well-formed signatures that do not match the served bytes and the
  // key. The fourth is signed correctly, so it passes verification and is stopped by the archive
  // check instead: a valid signature alone is not enough to install.
  const Case cases[] = {
      {"signed by another key", other_key.sign(kPackage), std::string(kPackage), wrong, true},
      {"bytes changed after signing", key_.sign(kPackage), tampered, wrong, true},
      {"package cut short", key_.sign(kPackage), kPackage.substr(0, 5), wrong, true},
      {"signed, but not an archive", key_.sign(kNewProgram), std::string(kNewProgram),
       "the update package is not a tar archive", true},
      {"signature not base64", "***", std::string(kPackage),
       "the update signature is not a Base64 Ed25519 signature", false},
      {"empty package", key_.sign(""), "", "the update package is empty", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offer("0.2.0", std::nullopt, c.signature);
    serve_package(c.served);
    // Earlier cases have already added requests: the second case starts at 1 and must end at 2.
    const std::size_t before = package_requests();
    Updater updater = build();
    auto update = updater.check();
    ASSERT_TRUE(update.has_value() && update->has_value());

    auto installed = updater.download_and_install(**update, folder_.target());
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(app_error_fmt(installed.error()), c.want);
    // An exact difference, so a repeated download of a refused package would fail too.
    EXPECT_EQ(package_requests() - before, c.downloaded ? 1u : 0u);
    EXPECT_EQ(folder_.program_bytes(), InstallFolder::kOldProgram);
    // The old program must be the only entry: nothing may be unpacked beside it, not even the
    // modules folder, when a package is refused.
    EXPECT_EQ(folder_.entries(), std::vector<std::string>{"veldaquist"});
    EXPECT_TRUE(folder_.restarted().empty());
  }
}

// The check succeeds and only the download fails. The error gives the status and not the reply's
// body "gone", and the old program stays in place.
TEST_F(UpdaterTest, FailedDownloadReportsItsStatus) {
  offer("0.2.0", std::nullopt, key_.sign(kPackage));
  server_.on("GET", "/pkg/veldaquist", FakeReply::text(404, "gone"));
  Updater updater = build();
  auto update = updater.check();
  ASSERT_TRUE(update.has_value() && update->has_value());
  auto installed = updater.download_and_install(**update, folder_.target());
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(app_error_fmt(installed.error()), "Download request failed with status: 404 Not Found");
  EXPECT_EQ(folder_.program_bytes(), InstallFolder::kOldProgram);
}

TEST_F(UpdaterTest, RefusesAPackageAddressOutsideHttps) {
  // Built by hand, without check(), so download_and_install has to judge the address itself. The
  // signature is a good one, which leaves the address as the only reason to refuse.
  UpdateManifest update{"0.2.0", std::nullopt, "http://updates.example.org/pkg", key_.sign(kPackage)};
  auto installed = build().download_and_install(update, folder_.target());
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(app_error_fmt(installed.error()), "the update package address must be https");
  EXPECT_EQ(folder_.program_bytes(), InstallFolder::kOldProgram);
}

}  // namespace
}  // namespace tovik
