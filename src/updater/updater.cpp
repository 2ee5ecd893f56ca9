// The updater's operations. Signatures are checked with libsodium's Ed25519 over the package exactly as
// downloaded; the package is never written to the install folder, unpacked or started before that.
#include "updater/updater.hpp"

#include <sodium.h>

#include "core/log.hpp"
#include "core/program_folders.hpp"
#include "updater/program_file.hpp"
#include "updater/update_package.hpp"

namespace tovik {
namespace {

// Carries an update from the configured endpoints to a restarted program. Building the updater
// turns the text settings into a decoded key and a parsed version, which the later calls rely on.
// A check yields a manifest or nothing; the caller hands that manifest back for installing, where
// the package is fetched into memory, verified, read as views into those bytes and written out.
// Both replies are read through one capped reader, which bounds how much of a body is gathered.
constexpr std::string_view kLogTarget = "tovik_lib::updater";

AppError updater_error(std::string text) {
  return AppError::other(std::move(text));
}

// Decodes standard Base64 (white space ignored) into exactly `size` bytes.
std::optional<std::string> decode_base64(std::string_view text, std::size_t size) {
  std::string out(size + 1, '\0');
  std::size_t written = 0;
  const char* end = nullptr;
  const int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                                   text.size(), " \t\r\n", &written, &end, sodium_base64_VARIANT_ORIGINAL);
  // Given an end pointer, libsodium stops at the first character it cannot decode and still
  // reports success, so the comparison with the text's end is what refuses trailing characters.
  // The length test refuses a valid but short text, such as 31 bytes where a 32-byte key is
  // expected.
  if (rc != 0 || end != text.data() + text.size() || written != size) return std::nullopt;
  out.resize(size);
  return out;
}

// The body of a reply, refused once it grows past `cap` bytes.
Result<std::string> read_capped(HttpStream& stream, std::size_t cap, std::string_view what) {
  std::string body;
  while (true) {
    auto chunk = stream.next_chunk();
    if (!chunk) return fail(updater_error(app_error_fmt(chunk.error())));
    if (!*chunk) return body;
    // Tested before appending, so the body never grows past the cap, and a body of exactly cap
    // bytes passes. With a cap of 1048576 and 1048000 bytes read, a chunk of 576 is taken and one
    // of 577 refused.
    if (body.size() + (*chunk)->size() > cap) {
      return fail(updater_error(std::string(what) + " is larger than " + std::to_string(cap) + " bytes"));
    }
    body += **chunk;
  }
}

}  // namespace

Result<Updater> Updater::build(const UpdaterPackageConfig& config, std::string_view current_version,
                               HttpLimits limits) {
  if (config.endpoints.empty()) return fail(updater_error("Updater does not have any endpoints set."));
  for (const std::string& endpoint : config.endpoints) {
    if (!is_allowed_update_url(endpoint)) {
      return fail(updater_error("update endpoint must be an https address: " + redact_url_queries(endpoint)));
    }
  }
  if (config.pubkey.empty()) return fail(updater_error("Updater does not have a public key set."));
  // Has to succeed before other libsodium calls. It returns 1 when the library is already
  // initialised, so only a negative result is a failure and building repeatedly works.
  if (sodium_init() < 0) return fail(updater_error("the signature library could not be initialised"));
  auto key = decode_base64(config.pubkey, crypto_sign_PUBLICKEYBYTES);
  if (!key) return fail(updater_error("the updater's public key is not a Base64 Ed25519 public key"));
  auto current = parse_version(current_version);
  if (!current)
    return fail(updater_error("the program's version is not a version: " + std::string(current_version)));
  return Updater(config.endpoints, std::move(*key), std::move(*current), limits);
}

Result<std::optional<UpdateManifest>> Updater::check() const {
  AppError last = updater_error("no update endpoint answered");
  for (const std::string& endpoint : endpoints_) {
    auto answer = check_endpoint(endpoint);
    // Finding nothing newer is also an answer and ends the loop: if the first endpoint replies
    // 204, a second one offering a newer version is not asked.
    if (answer) return answer;
    log_warn(kLogTarget, "update endpoint failed", {{"error", app_error_fmt(answer.error())}});
    last = std::move(answer).error();
  }
  return fail(std::move(last));
}

Result<std::optional<UpdateManifest>> Updater::check_endpoint(const std::string& endpoint) const {
  HttpRequest request;
  request.url = endpoint;
  request.headers.push_back({"accept", "application/json"});
  auto stream = client_.send(request, HttpMode::buffered);
  if (!stream) return fail(updater_error(app_error_fmt(stream.error())));
  const int status = (*stream)->status();
  // Tested before the body is read, since a 204 carries none and the manifest parser would have
  // nothing to parse.
  if (status == 204) return std::nullopt;  // the service's way of saying there is nothing newer
  if (!http_success(status)) {
    return fail(updater_error("Update endpoint answered with status: " + http_status_text(status)));
  }
  auto body = read_capped(**stream, kMaxManifestBytes, "the update manifest");
  if (!body) return fail(std::move(body).error());
  auto manifest = parse_update_manifest(*body);
  if (!manifest) return fail(updater_error("invalid update manifest: " + manifest.error()));
  const auto offered = parse_version(manifest->version);  // checked by parse_update_manifest
  // Running 1.4.0, an offer of 1.4.0 compares as 0 and gives nothing, while 1.5.0 compares above 0
  // and is returned.
  if (!offered || compare_versions(*offered, current_) <= 0) return std::nullopt;
  return std::optional<UpdateManifest>(std::move(*manifest));
}

Result<std::string> Updater::download(const std::string& url) const {
  HttpRequest request;
  request.url = url;
  auto stream = client_.send(request, HttpMode::streamed);
  if (!stream) return fail(updater_error(app_error_fmt(stream.error())));
  const int status = (*stream)->status();
  if (!http_success(status)) {
    return fail(updater_error("Download request failed with status: " + http_status_text(status)));
  }
  return read_capped(**stream, kMaxPackageBytes, "the update package");
}

Status Updater::download_and_install(const UpdateManifest& update, const InstallTarget& target) const {
  // The manifest may not come from parse_update_manifest; its address is checked again before any request.
  if (!is_allowed_update_url(update.url))
    return fail(updater_error("the update package address must be https"));
  // Decoded before the download, so a malformed signature costs no transfer. The exact length
  // matters because the verify call below takes a bare pointer and reads crypto_sign_BYTES from
  // it.
  auto signature = decode_base64(update.signature, crypto_sign_BYTES);
  if (!signature) return fail(updater_error("the update signature is not a Base64 Ed25519 signature"));
  auto package = download(update.url);
  if (!package) return fail(std::move(package).error());
  if (package->empty()) return fail(updater_error("the update package is empty"));
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                  reinterpret_cast<const unsigned char*>(package->data()), package->size(),
                                  reinterpret_cast<const unsigned char*>(public_key_.data())) != 0) {
    log_warn(kLogTarget, "update package refused: bad signature", {{"version", update.version}});
    return fail(updater_error("signature verification failed: the package was not signed by the update key"));
  }
  std::filesystem::path program = target.program;
  if (program.empty()) {
    auto running = running_program();
    if (!running) return fail(updater_error(app_error_fmt(running.error())));
    program = std::move(*running);
  }
  // The contents hold views into the package's bytes, so package must stay alive and unchanged
  // until the install returns. The archive has to name its program as the installed file is named.
  auto contents = read_update_package(*package, program.filename().string());
  if (!contents) return fail(std::move(contents).error());
  if (auto installed = install_update_package(program, *contents); !installed) {
    return fail(updater_error(app_error_fmt(installed.error())));
  }
  log_info(kLogTarget, "update installed, restarting", {{"version", update.version}});
  const std::function<Status(const std::filesystem::path&)> restart =
      target.restart ? target.restart : restart_program;
  // By now the new release is in place, so a failure here means it was installed but not started.
  // With restart_program a success never returns; the line after is reached only when a supplied
  // restart function returns success.
  if (auto restarted = restart(program); !restarted)
    return fail(updater_error(app_error_fmt(restarted.error())));
  return {};
}

}  // namespace tovik
