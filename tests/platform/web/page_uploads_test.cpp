// The host side of the page's streamed uploads: exact-size framing over a socket, the cap, one-use
// handles, the byte budget and the lifetime, and how a call names its upload.
#include "platform/web/page_uploads.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace tovik {
namespace {

std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 131 + seed);
  return out;
}

// Sends `sent` over a fresh socket from a thread of its own (closing its end after it, as the web
// process does) while the store reads an upload announced as `declared` bytes.
std::expected<std::string, std::string> upload(PageUploads& store, const std::vector<std::uint8_t>& sent,
                                               std::uint64_t declared) {
  int ends[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  std::thread writer([fd = ends[1], &sent] {
    std::size_t done = 0;
    while (done < sent.size()) {
      const ssize_t n = ::send(fd, sent.data() + done, sent.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;  // the reader refused the rest
      done += static_cast<std::size_t>(n);
    }
    close(fd);
  });
  auto handle = store.receive(ends[0], declared);
  close(ends[0]);
  writer.join();
  return handle;
}

std::vector<std::uint8_t> bytes_of(const Json& value) {
  return static_cast<const std::vector<std::uint8_t>&>(value.get_binary());
}

TEST(PageUploadsTest, AnUploadIsClaimedOnceByItsHandleWithEveryByte) {
  PageUploads store;
  const auto sent = pattern(3 << 20, 7);
  auto handle = upload(store, sent, sent.size());
  ASSERT_TRUE(handle.has_value()) << handle.error();
  EXPECT_EQ(handle->size(), 64u);  // 256 random bits
  auto empty = upload(store, {}, 0);
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_NE(*empty, *handle);
  EXPECT_EQ(store.held_bytes(), sent.size());

  EXPECT_FALSE(store.claim("0123").has_value());    // a wrong handle gets nothing
  EXPECT_FALSE(store.claim(std::string(64, '0')));  // nor does a guess of the right form
  auto claimed = store.claim(*handle);
  ASSERT_TRUE(claimed.has_value());
  ASSERT_TRUE(claimed->is_binary());
  EXPECT_FALSE(byte_list_over_cap(*claimed));
  EXPECT_TRUE(bytes_of(*claimed) == sent);
  EXPECT_FALSE(store.claim(*handle).has_value());  // used up
  EXPECT_EQ(store.held_bytes(), 0u);
  auto none = store.claim(*empty);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(byte_list_length(*none), 0u);
  EXPECT_EQ(store.held_count(), 0u);
}

TEST(PageUploadsTest, AStreamOfAnotherLengthThanAnnouncedIsRefused) {
  struct Case {
    const char* name;
    std::size_t sent;
    std::uint64_t declared;
    const char* error;
  };
  const Case cases[] = {
      {"truncated", 1000, 4096, "the upload ended early"},
      {"nothing sent", 0, 10, "the upload ended early"},
      {"longer", 4097, 4096, "the upload ran past its size"},
      {"bytes for an empty upload", 1, 0, "the upload ran past its size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageUploads store;
    auto handle = upload(store, pattern(c.sent, 1), c.declared);
    ASSERT_FALSE(handle.has_value());
    EXPECT_EQ(handle.error(), c.error);
    EXPECT_EQ(store.held_count(), 0u);
    EXPECT_EQ(store.held_bytes(), 0u);
  }
}

TEST(PageUploadsTest, AnUploadOverTheCapIsNotReadAndStandsForItsLength) {
  PageUploads store;  // the export cap
  // Announced one byte over the cap; the stream is cut without being read.
  auto over = upload(store, pattern(1 << 20, 3), kMaxExportBytes + 1);
  ASSERT_TRUE(over.has_value()) << over.error();
  EXPECT_EQ(store.held_bytes(), 0u);
  auto claimed = store.claim(*over);
  ASSERT_TRUE(claimed.has_value());
  EXPECT_TRUE(byte_list_over_cap(*claimed));
  EXPECT_EQ(byte_list_length(*claimed), 268'435'457u);
  EXPECT_TRUE(claimed->get_binary().empty());

  // Exactly the cap is stored (a small cap keeps the test light).
  PageUploads small(PageUploadLimits{.cap = 16, .budget = 64});
  auto at_cap = upload(small, pattern(16, 5), 16);
  ASSERT_TRUE(at_cap.has_value()) << at_cap.error();
  EXPECT_FALSE(byte_list_over_cap(*small.claim(*at_cap)));
}

TEST(PageUploadsTest, HeldBytesStayWithinTheBudgetAndUnclaimedUploadsGo) {
  PageUploads store(
      PageUploadLimits{.cap = 8, .budget = 20, .max_held = 3, .lifetime = std::chrono::seconds(60)});
  auto a = upload(store, pattern(8, 1), 8);
  auto b = upload(store, pattern(8, 2), 8);
  auto c = upload(store, pattern(8, 3), 8);  // 24 > 20: the oldest unclaimed upload makes room
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(store.held_count(), 2u);
  EXPECT_EQ(store.held_bytes(), 16u);
  EXPECT_FALSE(store.claim(*a).has_value());
  EXPECT_TRUE(bytes_of(*store.claim(*b)) == pattern(8, 2));

  // At most max_held handles, over-cap ones included (they hold no bytes).
  auto d = upload(store, {}, 100);
  auto e = upload(store, {}, 100);
  ASSERT_TRUE(d && e);
  EXPECT_EQ(store.held_count(), 3u);
  auto f = upload(store, {}, 100);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(store.held_count(), 3u);
  EXPECT_FALSE(store.claim(*c).has_value());

  // Never claimed: dropped once the lifetime is over.
  store.drop_expired(PageUploads::Clock::now() + std::chrono::seconds(30));
  EXPECT_EQ(store.held_count(), 3u);
  store.drop_expired(PageUploads::Clock::now() + std::chrono::seconds(61));
  EXPECT_EQ(store.held_count(), 0u);
  EXPECT_FALSE(store.claim(*f).has_value());
}

TEST(PageUploadsTest, ACallNamesItsUploadOnceInPlaceOfTheByteList) {
  PageUploads store;
  auto handle = upload(store, pattern(5000, 9), 5000);
  ASSERT_TRUE(handle.has_value()) << handle.error();
  auto make_call = [](const Json& streamed) {
    return Json{{"key", "k"},
                {"cmd", "slides_export_write"},
                {"payload", {{"args", {{"path", "/x/deck.pptx"}}}}},
                {"streamed", streamed}};
  };

  Json plain = Json{{"cmd", "get_settings"}, {"payload", Json::object()}};
  const Json before = plain;
  EXPECT_TRUE(resolve_streamed_bytes(plain, store).has_value());
  EXPECT_EQ(plain, before);

  Json wrong = make_call(std::string(64, 'a'));
  EXPECT_EQ(resolve_streamed_bytes(wrong, store).error(), kStreamedBytesGoneText);
  EXPECT_EQ(resolve_streamed_bytes(wrong, store).has_value(), true);  // the member is gone with the claim
  Json not_text = make_call(7);
  EXPECT_EQ(resolve_streamed_bytes(not_text, store).error(), "malformed call");

  Json call = make_call(*handle);
  ASSERT_TRUE(resolve_streamed_bytes(call, store).has_value());
  EXPECT_FALSE(call.contains("streamed"));
  EXPECT_EQ(call["payload"]["args"]["path"], "/x/deck.pptx");
  EXPECT_TRUE(bytes_of(call["payload"]["args"]["bytes"]) == pattern(5000, 9));

  Json again = make_call(*handle);
  EXPECT_EQ(resolve_streamed_bytes(again, store).error(), kStreamedBytesGoneText);

  // A call without its argument record spends the handle and is refused.
  auto other = upload(store, pattern(4, 1), 4);
  ASSERT_TRUE(other.has_value());
  Json no_args = Json{{"cmd", "slides_export_write"}, {"payload", Json::object()}, {"streamed", *other}};
  EXPECT_EQ(resolve_streamed_bytes(no_args, store).error(), "malformed call");
  EXPECT_FALSE(store.claim(*other).has_value());
}

}  // namespace
}  // namespace tovik
