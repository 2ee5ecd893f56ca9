// tovik-pdf-text: the PDF text helper. The program reads PDF text in this separate process (kept in the
// modules folder beside it) so that a document that takes a reader minutes, or crashes it, costs only
// this process: the program kills it when a page takes too long, when the text passes its limits, or
// when the run is cancelled. A helper serves one document after another over the socket on descriptor 3
// (detail/pdf_text_protocol.hpp), and ends when the program closes that socket, when it is idle too long,
// or when it is killed. Only this program links poppler.
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstring>
#include <exception>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "indexer/detail/pdf_text_protocol.hpp"
#include "indexer/pdfium_binding.hpp"
#include "indexer/pdfium_pages.hpp"
#include "indexer/poppler_pages.hpp"

namespace tovik {
namespace {

namespace proto = pdf_text_protocol;

// A helper nobody asks for anything within this time ends; the program starts another when it needs one.
// The program may give another time (in milliseconds) as the first argument.
constexpr int kIdleMilliseconds = 30'000;
constexpr int kLongestIdleMilliseconds = 3'600'000;
int g_idle_milliseconds = kIdleMilliseconds;

#if !defined(__SANITIZE_ADDRESS__)
// Address space for one helper: a hostile document makes the reader fail an allocation, not the machine
// swap. (Sanitizer builds reserve terabytes of shadow memory and run without it.)
constexpr rlim_t kAddressSpace = rlim_t{4} << 30;
#endif

// Writes the whole frame, or ends the helper: a socket that takes no more means the program is gone or
// has given up on this document.
void send(proto::FrameKind kind, std::string_view payload) {
  const std::string bytes = proto::frame(kind, payload);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ::ssize_t wrote = ::send(proto::kSocketFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) ::_exit(0);
    done += static_cast<std::size_t>(wrote);
  }
}

void send_page(proto::FrameKind kind, int page, std::string_view text) {
  std::string payload;
  payload.reserve(4 + text.size());
  proto::put_u32(payload, static_cast<std::uint32_t>(page));
  payload.append(text);
  send(kind, payload);
}

void send_end(proto::EndStatus status, std::string_view message) {
  std::string payload(1, static_cast<char>(status));
  payload.append(message.substr(0, proto::kMaxEndMessage - 1));
  send(proto::FrameKind::end, payload);
}

void send_diagnostic(std::string_view message) {
  send(proto::FrameKind::diagnostic, message.substr(0, proto::kMaxDiagnostic));
}

// Ends the helper the moment the program closes its end of the socket, even in the middle of a page: the
// main thread may be inside the reader for minutes and would notice only at its next write.
void end_on_hangup() {
  std::thread([] {
    ::pollfd watch{proto::kSocketFd, POLLRDHUP, 0};
    while (true) {
      if (::poll(&watch, 1, -1) < 0 && errno == EINTR) continue;
      if (watch.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) ::_exit(0);
    }
  }).detach();
}

bool read_exact(char* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ::ssize_t got = ::recv(proto::kSocketFd, into + done, size - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

struct Request {
  proto::Engine engine = proto::Engine::poppler;
  std::string libraries;  // PDFium's candidate files, each followed by a NUL
  int document = -1;
};

// The next request with its document's descriptor; nothing when the program is gone, when it sent
// something else, or when none came within the idle time.
std::optional<Request> receive_request() {
  ::pollfd wait{proto::kSocketFd, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&wait, 1, g_idle_milliseconds);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return std::nullopt;

  char header[proto::kHeaderSize];
  alignas(::cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  ::iovec part{header, sizeof header};
  ::msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ::ssize_t got = 0;
  do {
    got = ::recvmsg(proto::kSocketFd, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return std::nullopt;
  Request request;
  for (::cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int))) {
      std::memcpy(&request.document, CMSG_DATA(c), sizeof(int));
    }
  }
  if (request.document < 0) return std::nullopt;
  if (!read_exact(header + got, sizeof header - static_cast<std::size_t>(got))) return std::nullopt;
  const std::uint32_t length = proto::get_u32(header + 1);
  if (header[0] != static_cast<char>(proto::FrameKind::request) || length < 1 ||
      length > proto::kMaxRequest) {
    return std::nullopt;
  }
  std::string payload(length, '\0');
  if (!read_exact(payload.data(), payload.size())) return std::nullopt;
  request.engine = static_cast<proto::Engine>(payload[0]);
  request.libraries = payload.substr(1);
  return request;
}

// A read-only view of the whole document, unmapped with the object.
class MappedFile {
 public:
  MappedFile(int fd, std::size_t size) : size_(size) {
    if (size_ > 0) data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ~MappedFile() {
    if (data_ != MAP_FAILED && data_ != nullptr) ::munmap(data_, size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  const char* data() const { return data_ == MAP_FAILED ? nullptr : static_cast<const char*>(data_); }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

void read_with_poppler(int fd, std::uint64_t size) {
  if (size == 0) return send_end(proto::EndStatus::cannot_open, "the file is empty");
  if (size > static_cast<std::uint64_t>(INT_MAX)) {
    return send_end(proto::EndStatus::cannot_open,
                    "the file is larger than 2 GiB, more than the PDF reader takes");
  }
  const MappedFile mapped(fd, static_cast<std::size_t>(size));
  if (mapped.data() == nullptr) return send_end(proto::EndStatus::cannot_open, std::strerror(errno));
  // poppler's complaints about a damaged file become diagnostics of the document being read.
  const PopplerRead read = read_poppler_pages(
      mapped.data(), static_cast<std::size_t>(size),
      [](int page, std::string text) { send_page(proto::FrameKind::page, page, text); },
      [](const std::string& message) { send_diagnostic(message); });
  switch (read) {
    case PopplerRead::done:
      return send_end(proto::EndStatus::done, "");
    case PopplerRead::cannot_open:
      return send_end(proto::EndStatus::cannot_open, "");
    case PopplerRead::locked:
      return send_end(proto::EndStatus::locked, "");
  }
}

// The first of the candidate files (each followed by a NUL) that binds, bound and initialised once per
// helper; or the reason each one failed, as "file NUL reason NUL" pairs in order.
std::expected<PdfiumApi, std::string> bound_pdfium(const std::string& libraries) {
  static std::map<std::string, std::expected<PdfiumApi, std::string>> bound;
  if (auto known = bound.find(libraries); known != bound.end()) return known->second;
  std::string failures;
  std::expected<PdfiumApi, std::string> result = std::unexpected(std::string());
  for (std::size_t at = 0; at < libraries.size();) {
    const std::size_t end = std::min(libraries.find('\0', at), libraries.size());
    const std::string file = libraries.substr(at, end - at);
    at = end + 1;
    auto api = bind_pdfium_library(file);
    if (api) {
      api->FPDF_InitLibrary();
      send_diagnostic("PDFium loaded from " + file);
      result = *api;
      break;
    }
    failures += file + '\0' + api.error() + '\0';
  }
  if (!result) result = std::unexpected(std::move(failures));
  return bound.emplace(libraries, std::move(result)).first->second;
}

void read_with_pdfium(int fd, std::uint64_t size, const std::string& libraries) {
  const auto api = bound_pdfium(libraries);
  if (!api) return send_end(proto::EndStatus::pdfium_unavailable, api.error());
  const PdfiumPageSink sink{[](int page, std::string text) { send_page(proto::FrameKind::page, page, text); },
                            [](int page) { send_page(proto::FrameKind::skipped_page, page, {}); }};
  if (auto failure = read_pdfium_pages(*api, fd, size, sink)) {
    return send_end(proto::EndStatus::pdfium_load_failed, *failure);
  }
  send_end(proto::EndStatus::done, "");
}

// Serves one request; false when the helper must not be used again.
bool serve(const Request& request) {
  send(proto::FrameKind::accepted, {});
  struct ::stat info {};
  if (::fstat(request.document, &info) != 0 || !S_ISREG(info.st_mode)) {
    send_end(proto::EndStatus::cannot_open, "not a regular file");
    return true;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  try {
    if (request.engine == proto::Engine::pdfium) {
      read_with_pdfium(request.document, size, request.libraries);
    } else {
      read_with_poppler(request.document, size);
    }
    return true;
  } catch (const std::exception& e) {
    send_end(proto::EndStatus::exception, e.what());
  } catch (...) {
    send_end(proto::EndStatus::exception, "");
  }
  return false;
}

// The idle time the program asked for, when it asked for one that makes sense.
void read_arguments(int argc, char** argv) {
  if (argc < 2) return;
  const std::string_view text(argv[1]);
  int milliseconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
  if (error == std::errc() && end == text.data() + text.size() && milliseconds > 0 &&
      milliseconds <= kLongestIdleMilliseconds) {
    g_idle_milliseconds = milliseconds;
  }
}

void limit_resources() {
  const ::rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
#if !defined(__SANITIZE_ADDRESS__)
  const ::rlimit address_space{kAddressSpace, kAddressSpace};
  ::setrlimit(RLIMIT_AS, &address_space);
#endif
}

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) {
  namespace proto = tovik::pdf_text_protocol;
  tovik::read_arguments(argc, argv);
  std::signal(SIGPIPE, SIG_IGN);
  // Nothing the program had open but the socket is this helper's business.
  ::close_range(proto::kSocketFd + 1, ~0U, 0);
  struct ::stat socket_info {};
  if (::fstat(proto::kSocketFd, &socket_info) != 0 || !S_ISSOCK(socket_info.st_mode)) return 2;
  tovik::limit_resources();
  tovik::end_on_hangup();
  while (auto request = tovik::receive_request()) {
    const bool reusable = tovik::serve(*request);
    ::close(request->document);
    if (!reusable) break;
  }
  return 0;
}
