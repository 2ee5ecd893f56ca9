// Which addresses may leave the program through the system's default handler.
#include "platform/opener.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Runs is_external_link over a table that pairs each address with the expected verdict, with no
// handler ever started.
TEST(OpenerTest, OnlyWebMailAndTelephoneAddressesAreExternalLinks) {
  struct Case {
    std::string_view url;
    bool want;
  };
  // The scheme is matched without regard to case, so HTTP: passes. A known scheme is not enough:
  // http: and mailto: with nothing after them fail, and so does https:/ with a single slash.
  const Case cases[] = {
      {"https://example.org/keys", true},
      {"HTTP://example.org", true},
      {"mailto:someone@example.org", true},
      {"tel:+441234567", true},
      {"http:", false},
      {"https:/relative", false},
      {"mailto:", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"tovik://localhost/index.html", false},
      {"/just/a/path", false},
      {"", false},
      {":nothing", false},
      {"smb://server/share", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_external_link(c.url), c.want);
  }
}

}  // namespace
}  // namespace tovik
