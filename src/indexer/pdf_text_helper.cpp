// One document through a helper: the request with the descriptor beside it, then the frames of the
// answer read under the time and text limits, with the cancellation looked at between reads.
#include "indexer/pdf_text_helper.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/fs.hpp"
#include "core/log.hpp"
#include "indexer/detail/pdf_text_protocol.hpp"
#include "indexer/helper_process.hpp"
#include "indexer/normalize.hpp"

namespace tovik {
namespace {

namespace proto = pdf_text_protocol;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTarget = "tovik_lib::indexer::parsers";
// How often a wait for the helper looks at the cancellation.
constexpr std::chrono::milliseconds kCancelCheck{100};
constexpr std::size_t kReadBlock = 65536;

// Sends the request frame with the document's descriptor beside its first byte.
bool send_request(int socket, int document, const std::string& bytes) {
  alignas(::cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  ::iovec part{const_cast<char*>(bytes.data()), bytes.size()};
  ::msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ::cmsghdr* rights = CMSG_FIRSTHDR(&message);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(rights), &document, sizeof(int));
  ::ssize_t sent = 0;
  do {
    sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent <= 0) return false;
  std::size_t done = static_cast<std::size_t>(sent);
  while (done < bytes.size()) {
    const ::ssize_t more = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (more < 0 && errno == EINTR) continue;
    if (more <= 0) return false;
    done += static_cast<std::size_t>(more);
  }
  return true;
}

// How one exchange with a helper ended.
struct Exchange {
  Result<PdfHelperResult> result = PdfHelperResult{};
  bool stale = false;     // the helper was gone before it took the request: a fresh one may try
  bool reusable = false;  // the helper finished cleanly and may read the next document
};

// Reads the helper's answer to one request, frame by frame.
class AnswerReader {
 public:
  AnswerReader(HelperProcess& helper, const std::filesystem::path& path, PdfEngine engine,
               const ParseOptions& options)
      : helper_(helper),
        path_(path),
        file_text_(path_to_utf8(path)),
        engine_label_(engine == PdfEngine::pdfium ? "PDFium" : "poppler"),
        options_(options),
        start_(Clock::now()),
        last_progress_(start_) {}

  Exchange read() {
    while (true) {
      if (auto ended = take_frames()) return std::move(*ended);
      if (options_.cancel && options_.cancel->is_cancelled()) return failed(AppError::cancelled());
      const auto now = Clock::now();
      const auto page_deadline = last_progress_ + options_.limits.page_time;
      const auto document_deadline = start_ + options_.limits.document_time;
      if (now >= page_deadline) {
        return failed(too_long("page " + std::to_string(next_page_) + " gave no text within " +
                               describe_duration(options_.limits.page_time)));
      }
      if (now >= document_deadline) {
        return failed(too_long("the whole document took more than " +
                               describe_duration(options_.limits.document_time)));
      }
      const auto wait = std::min({page_deadline - now, document_deadline - now,
                                  std::chrono::duration_cast<Clock::duration>(kCancelCheck)});
      ::pollfd ready{helper_.socket(), POLLIN, 0};
      const int timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
      if (::poll(&ready, 1, timeout) <= 0) continue;  // a time-out or a signal: look at the clocks again
      const std::size_t had = buffer_.size();
      buffer_.resize(had + kReadBlock);
      const ::ssize_t got = ::recv(helper_.socket(), buffer_.data() + had, kReadBlock, 0);
      buffer_.resize(had + static_cast<std::size_t>(std::max<::ssize_t>(got, 0)));
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) return ended_early();
    }
  }

 private:
  // Handles every whole frame in the buffer; an exchange when the answer is over.
  std::optional<Exchange> take_frames() {
    while (buffer_.size() - consumed_ >= proto::kHeaderSize) {
      const char* head = buffer_.data() + consumed_;
      const auto kind = static_cast<proto::FrameKind>(head[0]);
      const std::uint32_t length = proto::get_u32(head + 1);
      if (auto refused = check_length(kind, length, head)) return refused;
      if (buffer_.size() - consumed_ < proto::kHeaderSize + length) break;
      const std::string_view payload(head + proto::kHeaderSize, length);
      consumed_ += proto::kHeaderSize + length;
      if (auto ended = handle(kind, payload)) return ended;
    }
    // Drop what was handled once it is most of the buffer, so a long answer does not pile up.
    if (consumed_ > 0 && consumed_ * 2 >= buffer_.size()) {
      buffer_.erase(0, consumed_);
      consumed_ = 0;
    }
    return std::nullopt;
  }

  // Judges a frame by its header, before its payload is waited for: a page larger than a page may give
  // is refused without being read.
  std::optional<Exchange> check_length(proto::FrameKind kind, std::uint32_t length, const char* head) {
    switch (kind) {
      case proto::FrameKind::accepted:
        if (length == 0) return std::nullopt;
        break;
      case proto::FrameKind::skipped_page:
        if (length == 4) return std::nullopt;
        break;
      case proto::FrameKind::diagnostic:
        if (length <= proto::kMaxDiagnostic) return std::nullopt;
        break;
      case proto::FrameKind::end:
        if (length >= 1 && length <= proto::kMaxEndMessage) return std::nullopt;
        break;
      case proto::FrameKind::page: {
        if (length < 4) break;
        const std::uint64_t text = length - 4;
        if (text > options_.limits.page_text_bytes) {
          // The page number is the payload's first four bytes, when they are here yet.
          const bool numbered = buffer_.size() - consumed_ >= proto::kHeaderSize + 4;
          const std::string page =
              numbered ? "page " + std::to_string(proto::get_u32(head + proto::kHeaderSize)) : "a page";
          return failed(page_text_limit_error(file_text_, page, options_.limits.page_text_bytes));
        }
        if (text_bytes_ + text > options_.limits.text_bytes) {
          return failed(text_limit_error(path_, options_.limits.text_bytes));
        }
        return std::nullopt;
      }
      case proto::FrameKind::request:
        break;
    }
    return unreadable();
  }

  std::optional<Exchange> handle(proto::FrameKind kind, std::string_view payload) {
    switch (kind) {
      case proto::FrameKind::accepted:
        accepted_ = true;
        last_progress_ = Clock::now();
        return std::nullopt;
      case proto::FrameKind::page: {
        const std::int64_t page = proto::get_u32(payload.data());
        text_bytes_ += payload.size() - 4;
        std::string text = normalize_text(payload.substr(4));
        if (!text.empty()) result_.sections.push_back(ParsedSection{std::move(text), page});
        progressed(page);
        return std::nullopt;
      }
      case proto::FrameKind::skipped_page: {
        const std::int64_t page = proto::get_u32(payload.data());
        log_debug(kTarget, "PDFium failed to read page text; skipping page",
                  {{"file", file_text_}, {"page", std::to_string(page)}, {"error", "no text page"}});
        progressed(page);
        return std::nullopt;
      }
      case proto::FrameKind::diagnostic:
        log_debug(kTarget, engine_label_, {{"file", file_text_}, {"message", std::string(payload)}});
        return std::nullopt;
      case proto::FrameKind::end:
        return finished(static_cast<proto::EndStatus>(payload[0]), std::string(payload.substr(1)));
      case proto::FrameKind::request:
        break;
    }
    return unreadable();
  }

  void progressed(std::int64_t page) {
    last_progress_ = Clock::now();
    next_page_ = page + 1;
  }

  Exchange finished(proto::EndStatus status, std::string message) {
    using Status = PdfHelperResult::Status;
    Exchange out;
    out.reusable = true;
    switch (status) {
      case proto::EndStatus::done:
        result_.status = Status::done;
        break;
      case proto::EndStatus::cannot_open:
        result_.status = Status::cannot_open;
        break;
      case proto::EndStatus::locked:
        result_.status = Status::locked;
        break;
      case proto::EndStatus::pdfium_unavailable:
        result_.status = Status::pdfium_unavailable;
        break;
      case proto::EndStatus::pdfium_load_failed:
        result_.status = Status::pdfium_load_failed;
        break;
      case proto::EndStatus::exception:
      default:
        result_.status = Status::abnormal;
        out.reusable = false;
        break;
    }
    result_.message = std::move(message);
    out.result = std::move(result_);
    return out;
  }

  // The helper closed its socket: before taking the request it had simply ended (its idle time ran
  // out); after, it crashed on this document.
  Exchange ended_early() {
    Exchange out;
    if (!accepted_) {
      out.stale = true;
      return out;
    }
    result_.status = PdfHelperResult::Status::abnormal;
    result_.message = "the PDF text helper ended unexpectedly (" + helper_.reap() + ")";
    result_.sections.clear();
    out.result = std::move(result_);
    return out;
  }

  Exchange unreadable() {
    Exchange out;
    result_.status = PdfHelperResult::Status::abnormal;
    result_.message = "the PDF text helper sent an unreadable answer";
    result_.sections.clear();
    out.result = std::move(result_);
    return out;
  }

  AppError too_long(const std::string& detail) const { return time_limit_error(file_text_, detail); }

  Exchange failed(AppError error) const {
    Exchange out;
    out.result = fail(std::move(error));
    return out;
  }

  HelperProcess& helper_;
  const std::filesystem::path& path_;
  const std::string file_text_;
  const std::string engine_label_;
  const ParseOptions& options_;
  const Clock::time_point start_;
  Clock::time_point last_progress_;
  std::int64_t next_page_ = 1;
  std::uint64_t text_bytes_ = 0;
  bool accepted_ = false;
  std::string buffer_;
  std::size_t consumed_ = 0;
  PdfHelperResult result_;
};

}  // namespace

Result<PdfHelperResult> read_pdf_with_helper(HelperPool& helpers, const DocumentFile& file,
                                             const std::filesystem::path& path, PdfEngine engine,
                                             const std::vector<std::string>& pdfium_files,
                                             const ParseOptions& options) {
  std::string payload(
      1, static_cast<char>(engine == PdfEngine::pdfium ? proto::Engine::pdfium : proto::Engine::poppler));
  if (engine == PdfEngine::pdfium) {
    for (const std::string& library : pdfium_files) payload += library + '\0';
  }
  if (payload.size() > proto::kMaxRequest) {
    return PdfHelperResult{PdfHelperResult::Status::pdfium_unavailable,
                           {},
                           std::string("PDFium") + '\0' + "the library's paths are too long" + '\0'};
  }
  const std::string request = proto::frame(proto::FrameKind::request, payload);
  // A helper taken from the pool may have ended while idle; a second, freshly started one may not.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (options.cancel && options.cancel->is_cancelled()) return fail(AppError::cancelled());
    auto helper = helpers.take();
    if (!helper) {
      return PdfHelperResult{PdfHelperResult::Status::no_helper,
                             {},
                             "the PDF text helper could not be started: " + helper.error()};
    }
    ++helper->uses;
    Exchange exchange;
    if (!send_request(helper->socket(), file.fd(), request)) {
      exchange.stale = true;
    } else {
      exchange = AnswerReader(*helper, path, engine, options).read();
    }
    if (exchange.stale) continue;  // the helper is ended as it goes
    if (exchange.reusable) helpers.give_back(std::move(*helper));
    return std::move(exchange.result);
  }
  return PdfHelperResult{
      PdfHelperResult::Status::abnormal, {}, "the PDF text helper ended before it took the document"};
}

}  // namespace tovik
